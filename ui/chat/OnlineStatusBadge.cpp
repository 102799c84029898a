/*
 * Works out where an online mark sits on an avatar and paints it there: a ringed dot when the tip
 * is absent or empty, or a rounded pill sized to the tip text. rectFor fixes the geometry and
 * paintIn draws into any rectangle. The static paint combines the two for callers with their own
 * painter, while the widget form sizes itself through sizeHint and rings its mark with the theme
 * background.
 */
#include "ui/chat/OnlineStatusBadge.h"

#include "ui/theme/Theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace zel {

namespace {

constexpr int kDot = 12; // with its ring
constexpr int kPillHeight = 16;
const QColor kGreen(0x2E, 0xB8, 0x5C);
const QColor kPaleGreen(0xE3, 0xF7, 0xE9);

QFont pillFont() {
    return Theme::font(10, QFont::Medium);
}

} // namespace

OnlineStatusBadge::OnlineStatusBadge(QWidget* parent)
    : QWidget(parent) {
    // Clicks pass through to whatever lies below, and the corners outside the dot or pill stay
    // unpainted.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

void OnlineStatusBadge::setTip(std::optional<QString> tip) {
    m_tip = std::move(tip);
    // The widget resizes to the new mark's size before repainting.
    setFixedSize(sizeHint());
    update();
}

QSize OnlineStatusBadge::sizeHint() const {
    // Only the size is used, so a zero avatar rectangle is enough.
    return rectFor(QRect(0, 0, 0, 0), m_tip).size();
}

// For QRect(0,0,48,48), right() and bottom() are 47, so the dot is 12x12 at (38,38) and overhangs
// the avatar by 2 px. A pill of width w starts at x=53-w, y=36.
QRect OnlineStatusBadge::rectFor(const QRect& avatar, const std::optional<QString>& tip) {
    if (!tip || tip->isEmpty()) {
        return QRect(avatar.right() - kDot + 3, avatar.bottom() - kDot + 3, kDot, kDot);
    }
    const int w = QFontMetrics(pillFont()).horizontalAdvance(*tip) + 10;
    return QRect(avatar.right() - w + 6, avatar.bottom() - kPillHeight + 5, w, kPillHeight);
}

void OnlineStatusBadge::paint(QPainter& painter, const QRect& avatar,
                              const std::optional<QString>& tip, const QColor& ring) {
    paintIn(painter, rectFor(avatar, tip), tip, ring);
}

void OnlineStatusBadge::paintIn(QPainter& painter, const QRectF& r,
                                const std::optional<QString>& tip, const QColor& ring) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ring, 2));
    if (!tip || tip->isEmpty()) {
        painter.setBrush(kGreen);
        // Insetting by 1 keeps the 2 px pen inside r.
        painter.drawEllipse(r.adjusted(1, 1, -1, -1));
    } else {
        painter.setBrush(kPaleGreen);
        // A radius of half the height makes both ends of the pill semicircles.
        painter.drawRoundedRect(r.adjusted(1, 1, -1, -1), r.height() / 2, r.height() / 2);
        painter.setPen(kGreen);
        painter.setFont(pillFont());
        painter.drawText(r, Qt::AlignCenter, *tip);
    }
    painter.restore();
}

void OnlineStatusBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintIn(p, QRectF(rect()), m_tip, Theme::instance().palette().background);
}

} // namespace zel
