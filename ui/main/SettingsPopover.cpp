/*
 * Builds the settings popover: a column of SettingsItem rows (dark mode, version, notifications,
 * logout) on a card with a soft shadow. Each row's click calls the matching MainVM action.
 * rebuild() deletes the rows and makes them again from the view model's current titles, the
 * theme's dark flag and the new-version state, then fixes the popover's size. A 10-pixel
 * transparent margin on every side holds the shadow.
 */
#include "ui/main/SettingsPopover.h"

#include "app/vm/MainVM.h"
#include "ui/theme/Icons.h"
#include "ui/theme/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace zel {

namespace {

constexpr int kShadow = 10;
constexpr int kWidth = 200;

} // namespace

SettingsItem::SettingsItem(const QString& icon, const QString& text, bool dot, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_dot(dot) {
    setText(text);
    setFixedHeight(SettingsPopover::kItemHeight);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

QSize SettingsItem::sizeHint() const {
    return QSize(kWidth, SettingsPopover::kItemHeight);
}

void SettingsItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemePalette& pal = Theme::instance().palette();
    if (underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(pal.hover);
        // The hover background is inset 4 pixels on the sides and 2 pixels top and bottom, so
        // adjacent rows' highlights do not touch.
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 6, 6);
    }
    p.drawPixmap(18, (height() - 16) / 2, Icons::pixmap(m_icon, pal.popoverText, QSize(16, 16)));
    p.setPen(pal.popoverText);
    p.setFont(Theme::font(14));
    const QRect textRect(44, 0, width() - 60, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    if (m_dot) {
        // The dot starts 2 pixels after the measured end of the text, so it follows titles of any
        // length.
        const int x = 44 + p.fontMetrics().horizontalAdvance(text()) + 2;
        p.setPen(Qt::NoPen);
        p.setBrush(pal.danger);
        p.drawEllipse(QRectF(x, height() / 2.0 - 10, 7, 7));
    }
}

SettingsPopover::SettingsPopover(MainVM& vm, QWidget* parent)
    : QWidget(parent)
    , m_vm(vm) {
    setObjectName(QStringLiteral("zel-settings-popover"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(this);
    // The layout margins match the shadow, plus 6 pixels of padding at the top and bottom of the
    // card.
    column->setContentsMargins(kShadow, kShadow + 6, kShadow, kShadow + 6);
    column->setSpacing(0);
    rebuild();
}

void SettingsPopover::rebuild() {
    // The old rows are deleted at once. A deleted widget leaves its layout, so the new rows are
    // added to an empty column.
    qDeleteAll(m_items);
    m_items.clear();
    const bool dark = Theme::instance().isDark();
    struct Row {
        QString icon;
        QString text;
        bool dot;
        std::function<void()> action;
    };
    MainVM* vm = &m_vm;
    const QList<Row> rows = {
            {dark ? QStringLiteral("sun") : QStringLiteral("moon"), m_vm.darkModeTitle(), false,
             [vm] { vm->toggleDarkMode(); }},
            {QStringLiteral("version"), m_vm.versionTitle(), m_vm.hasNewVersion(),
             [vm] { vm->versionClicked(); }},
            {QStringLiteral("notification"), m_vm.notificationTitle(), false,
             [vm] { vm->toggleNotification(); }},
            {QStringLiteral("logout"), MainVM::logoutTitle(), false, [vm] { vm->logout(); }},
    };
    auto* column = static_cast<QVBoxLayout*>(layout());
    for (const Row& row : rows) {
        auto* item = new SettingsItem(row.icon, row.text, row.dot, this);
        connect(item, &QAbstractButton::clicked, this, row.action);
        column->addWidget(item);
        m_items.append(item);
    }
    // With four rows the popover is 200 + 20 = 220 wide and 4 * kItemHeight + 20 + 12 high, the 12
    // being the 6-pixel top and bottom padding.
    setFixedSize(kWidth + 2 * kShadow, rows.size() * kItemHeight + 2 * kShadow + 12);
}

void SettingsPopover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemePalette& pal = Theme::instance().palette();
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    p.setPen(Qt::NoPen);
    for (int i = kShadow; i > 0; --i) {
        QColor s = pal.shadow;
        // The rings go from i 10 down to 1, with opacity factor 0.2 * (1 - i / 10): the outermost
        // ring is invisible and the innermost gets 0.18. Overlapping rings build a soft edge,
        // shifted 2 pixels down.
        s.setAlphaF(s.alphaF() * 0.2f * (1.0f - float(i) / kShadow));
        p.setBrush(s);
        p.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), 8 + i, 8 + i);
    }
    p.setBrush(pal.popover);
    p.drawRoundedRect(card, 8, 8);
}

} // namespace zel
