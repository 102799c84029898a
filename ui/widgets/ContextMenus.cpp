/*
 * Implements a themed pop-up menu that, once shown, is a child of the top-level window rather than
 * of its owner. showAt sizes the menu with menuSize, positions it with place, puts a ClickMask
 * over the window, reparents the menu above that mask, and animates a CornerScaleEffect up to full
 * size. m_hover holds the entry under the pointer; it drives painting and is reset whenever the
 * entries change or the menu opens or closes. A left release on an entry goes through trigger,
 * which hides the menu before running that entry's action.
 */
#include "ui/widgets/ContextMenus.h"

#include "ui/theme/Motion.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ClickMask.h"

#include <QFontMetrics>
#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace zel {

namespace {

// Used both as the animation's start value and as the scale set before the animation starts, so no
// frame is drawn at full size first.
constexpr qreal kStartScale = 0.5;

QFont itemFont() {
    return Theme::font(14);
}

// Draws the menu scaled about one of its corners.
class CornerScaleEffect : public QGraphicsEffect {
public:
    // origin is in the widget's own coordinates, which include the shadow margin around the menu.
    CornerScaleEffect(QPointF origin, QObject* parent)
        : QGraphicsEffect(parent)
        , m_origin(origin) {}

    void setScale(qreal scale) {
        m_scale = scale;
        update();
    }

protected:
    // At scale 1 the source is drawn directly, without a pixmap copy; otherwise the painter is
    // moved so that origin stays fixed while everything else shrinks towards it. For example, with
    // origin (12,12) and scale 0.5, the point (112,52) is drawn at (62,32).
    void draw(QPainter* painter) override {
        if (qFuzzyCompare(m_scale, 1.0)) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->translate(m_origin);
        painter->scale(m_scale, m_scale);
        painter->translate(-m_origin);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    QPointF m_origin;
    qreal m_scale = 1.0;
};

} // namespace

// Starts hidden until showAt. The translucent background lets the shadow margin show what lies
// beneath it, and mouse tracking lets mouseMoveEvent update the hover with no button held.
ContextMenus::ContextMenus(QWidget* owner, std::function<void(ContextMenus*)> onContext)
    : QWidget(owner)
    , m_owner(owner) {
    setObjectName(QStringLiteral("zel-contextmenus"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    QWidget::hide();
    if (owner) {
        // Once shown the menu lives in the window; it still goes with its owner.
        connect(owner, &QObject::destroyed, this, [this] {
            hideMenu();
            deleteLater();
        });
    }
    // onContext runs last, so it receives a menu that is already hidden and connected to its
    // owner; an empty function is skipped.
    if (onContext) {
        onContext(this);
    }
}

// The mask's parent is the window, not the menu, so Qt does not delete it along with the menu. The
// QPointer is null if the window has already deleted the mask, and deleting null does nothing.
ContextMenus::~ContextMenus() {
    delete m_mask.data();
}

void ContextMenus::setMenus(QList<ContextMenusData> menus) {
    m_menus = std::move(menus);
    // An old hover index could point past the end of the new list.
    m_hover = -1;
    update();
}

// The width is the widest title plus kPadding and 10 px on each side, and at least kMinWidth; the
// height is the entries plus 6 px above and below, the same 6 px that itemRect uses. For example,
// three entries with a 150 px title give max(120, 150+20+20) = 190 by 3*40+12 = 132.
QSize ContextMenus::menuSize() const {
    const QFontMetrics fm(itemFont());
    int width = kMinWidth;
    for (const ContextMenusData& item : m_menus) {
        width = qMax(width, fm.horizontalAdvance(item.title) + 2 * kPadding + 2 * 10);
    }
    return QSize(width, int(m_menus.size()) * kItemHeight + 2 * 6);
}

// Example: in an 800x600 window, with the pointer at (700,550) and a 190x132 menu, the room on the
// right is 100, which is not more than 190, so x = 510; the room below is 50, not more than 132,
// so y = 418 and the menu opens upward.
ContextMenus::Placement ContextMenus::place(QSize window, QPoint pointer, QSize menu) {
    Placement placement;
    const int x = window.width() - pointer.x() <= menu.width() ? pointer.x() - menu.width()
                                                               : pointer.x() + 5;
    int y = pointer.y();
    if (window.height() - pointer.y() <= menu.height()) {
        y = pointer.y() - menu.height();
        placement.upward = true;
    }
    // A menu larger than the room on both sides stays inside the window.
    placement.rect = QRect(QPoint(qMax(0, x), qMax(0, y)), menu);
    return placement;
}

void ContextMenus::showAt(QWidget* from, const QPoint& pointer) {
    // The window comes from the owner when there is one, else from from; with no window or no
    // entries nothing happens.
    QWidget* window = m_owner ? m_owner->window() : (from ? from->window() : nullptr);
    if (!window || m_menus.isEmpty()) {
        return;
    }
    // Both the menu and the mask are children of the window, so the pointer is mapped into window
    // coordinates.
    const QPoint at = from ? from->mapTo(window, pointer) : pointer;
    const Placement placement = place(window->size(), at, menuSize());
    m_upward = placement.upward;
    m_hover = -1;

    // The mask is created once and reused on later openings; the final true makes a wheel turn
    // close the menu as well.
    if (!m_mask) {
        // A click beside the menu closes it; so does scrolling, as scrolling
        // the list under it would.
        m_mask = new ClickMask(
                window, QStringLiteral("zel-contextmenus-mask"), [this] { hideMenu(); }, true);
    }
    // The window can differ from the last opening, so the mask is reparented and resized to cover
    // all of it each time. The mask is raised here and the menu afterwards, so the menu sits above
    // it.
    m_mask->setParent(window);
    m_mask->setGeometry(window->rect());
    m_mask->show();
    m_mask->raise();

    // setParent hides a widget, so it is called only when needed and QWidget::show follows.
    if (parentWidget() != window) {
        setParent(window);
    }
    // The widget extends kShadow px beyond the menu on every side so the shadow can be painted;
    // menuRect removes this margin again.
    setGeometry(placement.rect.adjusted(-kShadow, -kShadow, kShadow, kShadow));
    QWidget::show();
    raise();

    // The menu grows from its top-left corner, or from its bottom-left corner when it opens
    // upward. With a rect height of 132 that origin is (12,144).
    const QPointF origin = m_upward ? QPointF(kShadow, kShadow + placement.rect.height())
                                    : QPointF(kShadow, kShadow);
    // A new effect is made on every opening so its origin matches the current placement.
    auto* effect = new CornerScaleEffect(origin, this);
    setGraphicsEffect(effect); // replaces (and deletes) the previous one
    // Two thirds of the theme's scaleIn duration: 300 ms gives 200 ms. Zero or less shows the menu
    // at full size with no animation.
    const int ms = Motion::current().scaleIn * 2 / 3;
    if (ms <= 0) {
        effect->setScale(1.0);
        return;
    }
    // Parented to the effect, so a running animation goes with it when the effect is replaced;
    // DeleteWhenStopped frees it once it ends.
    auto* anim = new QVariantAnimation(effect);
    anim->setStartValue(kStartScale);
    anim->setEndValue(1.0);
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant& v) { effect->setScale(v.toReal()); });
    effect->setScale(kStartScale);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// The mask is hidden too, so clicks reach the window again; the method may also be called while
// the menu is already hidden.
void ContextMenus::hideMenu() {
    if (m_mask) {
        m_mask->hide();
    }
    QWidget::hide();
    m_hover = -1;
}

bool ContextMenus::isShow() const {
    return isVisible();
}

QRect ContextMenus::menuRect() const {
    return geometry().adjusted(kShadow, kShadow, -kShadow, -kShadow);
}

// The top of entry i is kShadow+6+i*kItemHeight, so entry 2 starts at 12+6+80 = 98. An index out
// of range gives an empty rect.
QRect ContextMenus::itemRect(int index) const {
    if (index < 0 || index >= m_menus.size()) {
        return {};
    }
    return QRect(kShadow, kShadow + 6 + index * kItemHeight, width() - 2 * kShadow, kItemHeight);
}

// Points in the padding, in the shadow or outside the menu give -1.
int ContextMenus::itemAt(const QPoint& pos) const {
    for (int i = 0; i < m_menus.size(); ++i) {
        if (itemRect(i).contains(pos)) {
            return i;
        }
    }
    return -1;
}

void ContextMenus::trigger(int index) {
    if (index < 0 || index >= m_menus.size()) {
        return;
    }
    // The action is copied before it runs, so it stays alive even if it replaces the entries with
    // setMenus; running it after hideMenu lets it open something else without the menu still on
    // top.
    const std::function<void()> action = m_menus.at(index).onClick;
    hideMenu();
    if (action) {
        action();
    }
}

void ContextMenus::mouseMoveEvent(QMouseEvent* event) {
    const int hover = itemAt(event->position().toPoint());
    if (hover != m_hover) {
        m_hover = hover;
        update();
    }
}

void ContextMenus::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (m_hover != -1) {
        m_hover = -1;
        update();
    }
}

void ContextMenus::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left release chooses an entry; a release away from every entry gives -1, which
    // trigger ignores.
    if (event->button() != Qt::LeftButton) {
        return;
    }
    trigger(itemAt(event->position().toPoint()));
}

void ContextMenus::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemePalette& pal = Theme::instance().palette();
    const QRectF menu = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);

    // A soft shadow: rings that fade outwards.
    p.setPen(Qt::NoPen);
    // The rings run from the outermost (i = 12) inwards in steps of 2, shifted 2 px down, and grow
    // more opaque as they shrink: i=12 gets 0.22*2/12 ≈ 0.037 of the shadow alpha, and i=2 gets
    // the full 0.22.
    for (int i = kShadow; i > 0; i -= 2) {
        QColor c = pal.shadow;
        c.setAlphaF(c.alphaF() * 0.22f * float(kShadow - i + 2) / float(kShadow));
        p.setBrush(c);
        p.drawRoundedRect(menu.adjusted(-i / 2.0, -i / 2.0 + 2, i / 2.0, i / 2.0 + 2),
                          kRadius + i / 2.0, kRadius + i / 2.0);
    }
    QPainterPath shape;
    shape.addRoundedRect(menu, kRadius, kRadius);
    p.fillPath(shape, pal.popover);
    // The clip keeps the square hover fills inside the rounded corners.
    p.setClipPath(shape);

    p.setFont(itemFont());
    // The light theme uses a fixed grey for hover instead of the palette's colour.
    const QColor hover = Theme::instance().isDark() ? pal.hover : QColor(0xEE, 0xEE, 0xEE);
    for (int i = 0; i < m_menus.size(); ++i) {
        const QRect r = itemRect(i);
        if (i == m_hover) {
            p.fillRect(r, hover);
        }
        p.setPen(pal.popoverText);
        p.drawText(r.adjusted(kPadding + 6, 0, -kPadding, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   m_menus.at(i).title);
    }
}

} // namespace zel
