#pragma once

#include <QImage>
#include <QWidget>

namespace zel {

// A picture by address, cut to a rounded square (radius as a fraction of the
// side: 0.5 is a circle). Shows a neutral placeholder until it has loaded.
class AvatarView : public QWidget {
    Q_OBJECT

public:
    explicit AvatarView(int size, qreal radius = 0.5, QWidget* parent = nullptr);

    void setUrl(const QString& url);
    QString url() const { return m_url; }
    bool loaded() const { return !m_image.isNull(); }
    QSize sizeHint() const override { return QSize(m_size, m_size); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_size;
    qreal m_radius;
    QString m_url;
    QImage m_image;
};

} // namespace zel
