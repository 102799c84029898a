/*
 * A painted popup list of chat menu entries, each row a 16 px recoloured icon and a title, drawn
 * inside a rounded, shadowed box. The widget's fixed size follows from the entry count. itemRect
 * gives each row's rectangle, and both hit testing and painting use it, so the highlighted row and
 * the clicked row always agree. Mouse moves track the hovered row, and a left-button release over
 * a row calls trigger, which runs the close callback before the entry's own action.
 */
#include "ui/chat/ChatMenusPopover.h"

#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zel {

namespace {

// Gap between the box's top or bottom edge and the first or last row, inside the shadow margin.
constexpr int kPadY = 6;

// Entries name their icon with a "_dark" variant for the dark theme; the
// line icons here are recoloured instead, so the plain name is enough.
QPixmap entryIcon(const QString& name, const QColor& color) {
    QString plain = name;
    if (plain.endsWith(QLatin1String("_dark"))) {
        plain.chop(5);
    }
    QString dashed = plain;
    dashed.replace(QLatin1Char('_'), QLatin1Char('-'));
    // Tries the name as given, then with underscores turned into dashes. For example,
    // "chat_add_dark" is tried as "chat_add" and then "chat-add". If neither exists, it falls back
    // to the "chat" icon.
    for (const QString& candidate : {plain, dashed}) {
        if (Icons::exists(candidate)) {
            return Icons::pixmap(candidate, color, QSize(16, 16));
        }
    }
    return Icons::pixmap(QStringLiteral("chat"), color, QSize(16, 16));
}

} // namespace

ChatMenusPopover::ChatMenusPopover(QList<ChatMenus> menus, std::function<void()> onClose,
                                   QWidget* parent)
    : QWidget(parent)
    , m_menus(std::move(menus))
    , m_onClose(std::move(onClose)) {
    setObjectName(QStringLiteral("zel-chatmenus-popover"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // The size depends only on the menus taken here, which never change afterwards, so it is fixed
    // once.
    setFixedSize(sizeHint());
}

QSize ChatMenusPopover::sizeHint() const {
    // For example, three entries give 168 + 20 = 188 px wide and 3 * 40 + 12 + 20 = 152 px high.
    return QSize(kWidth + 2 * kShadow, int(m_menus.size()) * kItemHeight + 2 * kPadY + 2 * kShadow);
}

QRect ChatMenusPopover::itemRect(int index) const {
    if (index < 0 || index >= m_menus.size()) {
        return {};
    }
    // Rows start below the shadow margin and the top padding, so row 1 spans y 56 to 95 (10 + 6 +
    // 40 = 56, height 40). An out-of-range index gives an empty rect, which contains no point.
    return QRect(kShadow, kShadow + kPadY + index * kItemHeight, kWidth, kItemHeight);
}

int ChatMenusPopover::itemAt(const QPoint& pos) const {
    for (int i = 0; i < m_menus.size(); ++i) {
        if (itemRect(i).contains(pos)) {
            return i;
        }
    }
    // Points in the padding, in the shadow margin or outside the box all give -1.
    return -1;
}

void ChatMenusPopover::trigger(int index) {
    if (index < 0 || index >= m_menus.size()) {
        return;
    }
    // The action and the close callback are copied into locals because the close callback may
    // destroy this popover, and m_menus and m_onClose with it. An index of -1, such as a release
    // in the padding, does nothing and leaves the popover open.
    const std::function<void()> action = m_menus.at(index).onClick;
    if (m_onClose) {
        const auto close = m_onClose;
        close(); // may delete this popover
    }
    if (action) {
        action();
    }
}

void ChatMenusPopover::mouseMoveEvent(QMouseEvent* event) {
    const int hover = itemAt(event->position().toPoint());
    if (hover != m_hover) {
        m_hover = hover;
        update();
    }
}

void ChatMenusPopover::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // No further move events arrive once the pointer has left, so the highlight has to be cleared
    // here.
    m_hover = -1;
    update();
}

void ChatMenusPopover::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        trigger(itemAt(event->position().toPoint()));
    }
}

void ChatMenusPopover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemePalette& pal = Theme::instance().palette();
    const QRectF box = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    p.setPen(Qt::NoPen);
    // The shadow is a stack of rounded rects from widest to narrowest, each shifted 2 px down,
    // with alpha growing as they shrink. With kShadow 10 the steps are i = 10, 8, 6, 4, 2, scaling
    // the palette's shadow alpha by 0.04, 0.08, 0.12, 0.16 and 0.2.
    for (int i = kShadow; i > 0; i -= 2) {
        QColor c = pal.shadow;
        c.setAlphaF(c.alphaF() * 0.2f * float(kShadow - i + 2) / float(kShadow));
        p.setBrush(c);
        p.drawRoundedRect(box.adjusted(-i / 2.0, -i / 2.0 + 2, i / 2.0, i / 2.0 + 2), 10 + i / 2.0,
                          10 + i / 2.0);
    }
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    p.fillPath(shape, pal.popover);
    // Clipping to the rounded shape keeps the hover fill of the first and last rows inside the
    // corners.
    p.setClipPath(shape);
    p.setFont(Theme::font(14));
    for (int i = 0; i < m_menus.size(); ++i) {
        const QRect r = itemRect(i);
        if (i == m_hover) {
            p.fillRect(r, pal.hover);
        }
        // The icon sits 16 px from the row's left and is centred vertically. The text starts 44 px
        // in and stops 12 px before the right edge.
        p.drawPixmap(r.left() + 16, r.top() + (r.height() - 16) / 2,
                     entryIcon(m_menus.at(i).icon, pal.popoverText));
        p.setPen(pal.popoverText);
        p.drawText(r.adjusted(44, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   m_menus.at(i).title);
    }
}

} // namespace zel
