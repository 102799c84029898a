#pragma once

#include <QAbstractButton>
#include <QColor>

namespace zel {

// A flat button showing a line icon, with a round or rounded hover ground.
// The icon follows the theme unless a colour is set.
class IconButton : public QAbstractButton {
    Q_OBJECT

public:
    IconButton(const QString& icon, int box, int iconSize, QWidget* parent = nullptr);

    void setIconName(const QString& icon);
    QString iconName() const { return m_icon; }
    void setColor(const QColor& color);
    void setRound(bool round) { m_round = round; }
    QSize sizeHint() const override { return QSize(m_box, m_box); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_icon;
    int m_box;
    int m_iconSize;
    QColor m_color;
    bool m_round = true;
    bool m_hover = false;
};

} // namespace zel
