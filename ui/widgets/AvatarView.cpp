/*
 * Square avatar that fetches its picture by address through ImageLoader, crops it to fill a
 * rounded square and draws a user icon on a soft accent ground until an image arrives. It emits
 * clicked on a left release inside.
 */
#include "ui/widgets/AvatarView.h"

#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ImageLoader.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zel {

AvatarView::AvatarView(int size, qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_radius(radius) {
    setFixedSize(size, size);
}

void AvatarView::setUrl(const QString& url) {
    // The same address does nothing, so no reload and no flicker.
    if (url == m_url) {
        return;
    }
    m_url = url;
    m_image = QImage();
    update();
    // The result is kept only while its address is still current: after setUrl(a) then setUrl(b),
    // a late image for a is dropped.
    ImageLoader::instance().load(url, this, [this, url](const QImage& image) {
        if (url == m_url) {
            m_image = image;
            update();
        }
    });
}

void AvatarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = QRectF(rect());
    // Fraction of the side: 40 px at 0.5 gives radius 20, a circle.
    const qreal radius = m_size * m_radius;
    QPainterPath clip;
    clip.addRoundedRect(r, radius, radius);
    p.setClipPath(clip);
    if (!m_image.isNull()) {
        // Scaled to cover the square in physical pixels, then the centre is cut out: 40 px at
        // ratio 2 with a 200x100 image scales to 160x80 and takes 80x80 from x 40.
        const QImage scaled =
                m_image.scaled(size() * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding,
                               Qt::SmoothTransformation);
        const QRectF src((scaled.width() - width() * devicePixelRatioF()) / 2,
                         (scaled.height() - height() * devicePixelRatioF()) / 2,
                         width() * devicePixelRatioF(), height() * devicePixelRatioF());
        p.drawImage(r, scaled, src);
        return;
    }
    const ThemePalette& pal = Theme::instance().palette();
    p.fillRect(r, pal.accentSoft);
    // Icon at three fifths of the side: 40 gives 24, offset 8 on each axis.
    const int icon = m_size * 3 / 5;
    const QPixmap pm = Icons::pixmap(QStringLiteral("user"), pal.accent, QSize(icon, icon));
    p.drawPixmap((m_size - icon) / 2, (m_size - icon) / 2, pm);
}

void AvatarView::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release inside counts, so dragging out before releasing cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace zel
