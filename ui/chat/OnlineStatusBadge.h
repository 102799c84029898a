#pragma once

#include <QString>
#include <QWidget>
#include <optional>

namespace zel {

// The online mark on an avatar: a green dot while online, or a pale green
// pill with how long ago the person went offline ("刚刚", "5分钟").
class OnlineStatusBadge : public QWidget {
    Q_OBJECT

public:
    explicit OnlineStatusBadge(QWidget* parent = nullptr);

    // None: a plain dot.
    void setTip(std::optional<QString> tip);
    const std::optional<QString>& tip() const { return m_tip; }

    // Where the mark goes on an avatar of that rectangle.
    static QRect rectFor(const QRect& avatar, const std::optional<QString>& tip);
    // Paints the mark at the avatar's lower right corner; ring is the colour
    // of the ground around it.
    static void paint(QPainter& painter, const QRect& avatar, const std::optional<QString>& tip,
                      const QColor& ring);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static void paintIn(QPainter& painter, const QRectF& rect, const std::optional<QString>& tip,
                        const QColor& ring);

    std::optional<QString> m_tip;
};

} // namespace zel
