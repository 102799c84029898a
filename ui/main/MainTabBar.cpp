/*
 * Draws the main screen's tab column and its buttons. MainTabBar puts the avatar at the top, one
 * MainTabItem per menu below it in 62-pixel steps, and the SettingsButton 30 pixels above the
 * bottom edge. redraw() discards every item and builds them again from MainVM, which also
 * refreshes the selection, the badges, the settings button's open state and its new-version dot.
 * Clicks go back to the view model: the avatar sets showMeInfo, a tab selects its menus, and the
 * settings button toggles the popover. SettingsButton animates its progress property between bars
 * and a cross.
 */
#include "ui/main/MainTabBar.h"

#include "app/vm/MainVM.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Motion.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/AvatarView.h"
#include "ui/widgets/Badge.h"

#include <QPainter>
#include <QPropertyAnimation>

namespace zel {

namespace {

constexpr int kBox = 32;
constexpr int kIcon = 24;
constexpr int kAvatar = 50;
constexpr int kAvatarTop = 30;
constexpr int kAvatarGap = 18;
constexpr int kTabGap = 30;
constexpr int kSettingsBottom = 30;

// "chat.selected" draws "chat" in the accent colour.
QString iconName(const QString& key) {
    // chopped(9) removes the nine characters of ".selected", so "chat.selected" becomes "chat" and
    // "chat" stays as it is.
    return key.endsWith(QLatin1String(".selected")) ? key.chopped(9) : key;
}

} // namespace

MainTabItem::MainTabItem(const Menus& menus, bool selected, QWidget* parent)
    : QAbstractButton(parent)
    , m_menus(menus)
    , m_selected(selected)
    , m_badge(new Badge(Badge::Kind::Count, parent)) {
    setObjectName(QStringLiteral("zel-tab-") + menus.id);
    setFixedSize(kBox, kBox);
    setToolTip(menus.title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // A sibling, so it may reach beyond the box.
    m_badge->setCount(menus.badge.value_or(0));
}

Badge* MainTabItem::badge() const {
    return m_badge;
}

MainTabItem::~MainTabItem() {
    // The badge is not a child of this item, so the item deletes it itself. A badge already
    // destroyed gives null, and deleting null does nothing.
    delete m_badge.data();
}

void MainTabItem::placeBadge() {
    if (!m_badge) {
        return;
    }
    // Centred on the box's upper right corner.
    const QPoint corner = geometry().topRight() + QPoint(1, 0);
    m_badge->move(corner.x() - m_badge->width() / 2, corner.y() - m_badge->height() / 2 + 2);
    m_badge->raise();
}

void MainTabItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemePalette& pal = Theme::instance().palette();
    const QString key = iconKey();
    // The accent comes from the key, not from m_selected, so the menus' selectedIcon decides
    // whether a selected tab draws in the accent colour.
    const bool accent = key.endsWith(QLatin1String(".selected"));
    if (m_selected) {
        QColor ground = pal.accent;
        // The selected background is a translucent accent, stronger in dark mode (alpha 60 against
        // 28).
        ground.setAlpha(Theme::instance().isDark() ? 60 : 28);
        p.setPen(Qt::NoPen);
        p.setBrush(ground);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    } else if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.hover);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QColor color = accent ? pal.accent : pal.icon;
    p.drawPixmap((kBox - kIcon) / 2, (kBox - kIcon) / 2,
                 Icons::pixmap(iconName(key), color, QSize(kIcon, kIcon)));
}

SettingsButton::SettingsButton(QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(QStringLiteral("zel-tab-settings"));
    setFixedSize(kBox, kBox);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void SettingsButton::setOpen(bool open) {
    if (open == m_open) {
        return;
    }
    m_open = open;
    const int ms = Motion::current().scaleIn;
    // With motion turned off, the button jumps straight to bars or to the cross.
    if (ms <= 0) {
        setProgress(open ? 1 : 0);
        return;
    }
    auto* anim = new QPropertyAnimation(this, "progress", this);
    // The animation starts from the current progress, so reversing halfway continues from where it
    // is. Its duration is two thirds of the scale-in time, for example 200 ms for 300.
    anim->setStartValue(m_progress);
    anim->setEndValue(open ? 1.0 : 0.0);
    anim->setDuration(ms * 2 / 3);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void SettingsButton::setDot(bool dot) {
    m_dot = dot;
    update();
}

void SettingsButton::setProgress(qreal progress) {
    m_progress = progress;
    update();
}

void SettingsButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemePalette& pal = Theme::instance().palette();
    if (underMouse() || m_open) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.hover);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    const QColor color = m_open ? pal.accent : pal.icon;
    p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = QRectF(rect()).center();
    const qreal half = 8.0;
    const qreal t = m_progress;
    // The outer bars move to the middle and turn by 45 degrees in opposite
    // directions; the middle bar fades away.
    for (int sign : {-1, 1}) {
        p.save();
        // At t 0 the outer bars sit 6 pixels above and below the centre, flat. At t 1 both are at
        // the centre, turned by -45 and +45 degrees, and form the cross. At t 0.5 they are 3
        // pixels off the centre and turned by 22.5 degrees.
        p.translate(c.x(), c.y() + sign * 6.0 * (1 - t));
        p.rotate(sign * 45.0 * t);
        p.drawLine(QPointF(-half, 0), QPointF(half, 0));
        p.restore();
    }
    QColor middle = color;
    // The middle bar's alpha is 1 - t, so it has vanished when the cross is complete.
    middle.setAlphaF(float(1.0 - t));
    p.setPen(QPen(middle, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(c.x() - half, c.y()), QPointF(c.x() + half, c.y()));
    if (m_dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.danger);
        // The dot is an 8-pixel circle in the button's top-right corner.
        p.drawEllipse(QRectF(width() - 8, 0, 8, 8));
    }
}

MainTabBar::MainTabBar(MainVM& vm, QString avatarURL, QWidget* parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_avatar(new AvatarView(kAvatar, 0.4, this))
    , m_settings(new SettingsButton(this)) {
    setObjectName(QStringLiteral("zel-tabbar"));
    setFixedWidth(kWidth);
    m_avatar->setObjectName(QStringLiteral("zel-tab-avatar"));
    m_avatar->setCursor(Qt::PointingHandCursor);
    m_avatar->setUrl(avatarURL);
    connect(m_avatar, &AvatarView::clicked, this, [this] { m_vm.setShowMeInfo(true); });
    connect(m_settings, &QAbstractButton::clicked, this,
            [this] { m_vm.setSettingSelected(!m_vm.settingSelected()); });
    redraw();
}

void MainTabBar::redraw() {
    for (MainTabItem* item : m_items) {
        // Badges are siblings in the column, so they are hidden along with their items. Deletion
        // is deferred because redraw can run from a tab's own click handler.
        item->hide();
        if (item->badge()) {
            item->badge()->hide();
        }
        item->deleteLater();
    }
    m_items.clear();
    const QString currentId = m_vm.currentMenus() ? m_vm.currentMenus()->id : QString();
    for (const Menus& menus : m_vm.menusList()) {
        auto* item = new MainTabItem(menus, menus.id == currentId, this);
        // Each lambda holds its own copy of the menus, so the lambda stays valid after m_items is
        // rebuilt.
        connect(item, &QAbstractButton::clicked, this, [this, menus] { m_vm.selectMenus(menus); });
        item->show();
        m_items.append(item);
    }
    m_settings->setOpen(m_vm.settingSelected());
    m_settings->setDot(m_vm.hasNewVersion());
    place();
    update();
}

void MainTabBar::place() {
    m_avatar->move((width() - kAvatar) / 2, kAvatarTop);
    // Tabs start at 30 + 50 + 18 = 98 and step by 32 + 30 = 62, so they sit at 98, 160, 222, and
    // so on.
    int y = kAvatarTop + kAvatar + kAvatarGap;
    for (MainTabItem* item : m_items) {
        item->move((width() - kBox) / 2, y);
        item->placeBadge();
        y += kBox + kTabGap;
    }
    // The settings button is anchored to the bottom, which is why place() runs again on every
    // resize.
    m_settings->move((width() - kBox) / 2, height() - kSettingsBottom - kBox);
}

void MainTabBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void MainTabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::instance().palette().secondary);
}

} // namespace zel
