/*
 * Self-painted red pill with a capped count, or a fixed dot; it lets mouse events through to what
 * lies below and stays hidden until a positive count is set.
 */
#include "ui/widgets/Badge.h"

#include "ui/theme/Theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace zel {

Badge::Badge(Kind kind, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    if (kind == Kind::Dot) {
        setFixedSize(sizeHint());
    }
    hide();
}

QString Badge::text(int count) {
    // Examples: 0 or negative gives "", 7 gives "7", 120 gives "99+".
    if (count <= 0) {
        return {};
    }
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

// A count pill resizes to its text each time; the dot keeps the 8x8 size set in the constructor.
void Badge::setCount(int count) {
    m_count = count;
    if (m_kind == Kind::Count) {
        setFixedSize(sizeHint());
    }
    setVisible(count > 0);
    update();
}

void Badge::setMuted(bool muted) {
    m_muted = muted;
    update();
}

QSize Badge::sizeHint() const {
    if (m_kind == Kind::Dot) {
        return QSize(8, 8);
    }
    const QFontMetrics fm(Theme::font(11, QFont::Medium));
    // Text width plus 10 px padding, never under 16, so a single digit makes a 16x16 circle.
    const int w = qMax(16, fm.horizontalAdvance(text(m_count)) + 10);
    return QSize(w, 16);
}

void Badge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ground = m_muted ? QColor(200, 200, 200) : Theme::instance().palette().danger;
    p.setPen(Qt::NoPen);
    p.setBrush(ground);
    const QRectF r = QRectF(rect());
    // A radius of half the height makes both ends fully round.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    if (m_kind == Kind::Count) {
        p.setPen(Qt::white);
        p.setFont(Theme::font(11, QFont::Medium));
        p.drawText(r, Qt::AlignCenter, text(m_count));
    }
}

} // namespace zel
