/*
 * A fixed-size widget that draws a faint full ring and a 100° arc with round caps. The arc moves
 * on by 6° at each 16 ms timer tick, and the timer runs only while the widget is shown.
 */
#include "ui/widgets/Spinner.h"

#include "ui/theme/Theme.h"

#include <QPainter>
#include <QTimer>

namespace zel {

Spinner::Spinner(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
    , m_timer(new QTimer(this)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
    // 16 ms is about 60 frames a second, so one full turn takes 60 ticks, about 0.96 s.
    m_timer->setInterval(16);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 6) % 360;
        update();
    });
}

void Spinner::setColor(const QColor& color) {
    m_color = color;
    update();
}

bool Spinner::spinning() const {
    return m_timer->isActive();
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer->stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color.isValid() ? m_color : Theme::instance().palette().accent;
    // The pen is a tenth of the size and at least 2 px; the rect is inset by the pen width so the
    // stroke stays inside the widget.
    const qreal pen = qMax(2.0, m_size / 10.0);
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = color;
    track.setAlpha(45);
    p.setPen(QPen(track, pen));
    p.drawEllipse(r);
    p.setPen(QPen(color, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in sixteenths of a degree and positive angles turn counter-clockwise, so as
    // m_angle grows the arc moves clockwise.
    p.drawArc(r, -m_angle * 16, 100 * 16);
}

} // namespace zel
