/*
 * A square button that paints itself at a fixed size: it fills a hover or pressed background while
 * the pointer is over it or the button is held down, then draws the named icon centred inside.
 * enterEvent and leaveEvent keep m_hover up to date, and each setter repaints at once.
 */
#include "ui/widgets/IconButton.h"

#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"

#include <QPainter>

namespace zel {

IconButton::IconButton(const QString& icon, int box, int iconSize, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_box(box)
    , m_iconSize(iconSize) {
    setFixedSize(box, box);
    setCursor(Qt::PointingHandCursor);
    // The button never takes keyboard focus, either from a click or from Tab.
    setFocusPolicy(Qt::NoFocus);
}

void IconButton::setIconName(const QString& icon) {
    m_icon = icon;
    update();
}

void IconButton::setColor(const QColor& color) {
    m_color = color;
    update();
}

void IconButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemePalette& pal = Theme::instance().palette();
    if (m_hover || isDown()) {
        p.setPen(Qt::NoPen);
        // Pressed takes precedence over hover. A radius of half the box makes a circle; otherwise
        // the corners are 6 px.
        p.setBrush(isDown() ? pal.pressed : pal.hover);
        const qreal radius = m_round ? m_box / 2.0 : 6.0;
        p.drawRoundedRect(QRectF(rect()), radius, radius);
    }
    const QColor color = m_color.isValid() ? m_color : pal.icon;
    const QPixmap pm = Icons::pixmap(m_icon, color, QSize(m_iconSize, m_iconSize));
    // Centred with integer halves: a 20 px icon in a 32 px box is drawn at (6,6).
    p.drawPixmap((width() - m_iconSize) / 2, (height() - m_iconSize) / 2, pm);
}

} // namespace zel
