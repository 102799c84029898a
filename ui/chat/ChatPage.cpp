/*
 * Lays out a header bar, with a painted title and an add button, over a ConversationList that
 * fills the rest of the page. Both are driven by a ChatVM held in a Provider. The add button only
 * flips the view model's showAddPopover flag. The callback given to mount reloads the list and
 * calls syncPopover, which creates or tears down the ChatMenusPopover and a window-wide ClickMask
 * to match that flag. Both are children of the top-level window rather than of this page, so they
 * can lie over other widgets, and resizeEvent repositions them.
 */
#include "ui/chat/ChatPage.h"

#include "app/core/ZelApp.h"
#include "ui/chat/ChatMenusPopover.h"
#include "ui/chat/ConversationList.h"
#include "ui/theme/Motion.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ClickMask.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/ScaleEffect.h"

#include <QMouseEvent>
#include <QPainter>

namespace zel {

namespace {

constexpr int kPadX = 20;
constexpr int kAddBox = 36;

} // namespace

ChatPage::ChatPage(ZelApp& app, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_provider([&app] { return std::make_unique<ChatVM>(app); }) {
    setObjectName(QStringLiteral("zel-chatpage"));
    // The model already exists before mount, so the list can be built on it here.
    m_list = new ConversationList(m_provider.model(), this);
    m_addButton = new IconButton(QStringLiteral("plus"), kAddBox, 28, this);
    m_addButton->setObjectName(QStringLiteral("zel-chat-add"));
    m_addButton->setCursor(Qt::PointingHandCursor);
    connect(m_addButton, &QAbstractButton::clicked, this,
            [this] { vm().setShowAddPopover(!vm().showAddPopover()); });
    connect(&Theme::instance(), &Theme::changed, this, [this] { update(); });
    // The list is (re)built by the first Connected status after this.
    m_provider.mount([this] { redraw(); });
}

ChatPage::~ChatPage() {
    // The popover and mask are parented to the window, not to this page, so they would not go with
    // it. QPointer yields null if they are already gone.
    delete m_popover.data();
    delete m_popoverMask.data();
    // The list holds on to the model; it goes before the model does.
    delete m_list;
    m_list = nullptr;
    m_provider.unmount();
}

void ChatPage::redraw() {
    if (m_list) {
        m_list->reload();
    }
    syncPopover();
}

void ChatPage::syncPopover() {
    const bool open = vm().showAddPopover();
    if (open && !m_popover) {
        QWidget* win = window();
        if (!win) {
            return;
        }
        // Catches clicks beside the open popover.
        m_popoverMask = new ClickMask(win, QStringLiteral("zel-chatmenus-mask"),
                                      [this] { vm().setShowAddPopover(false); });
        m_popoverMask->show();
        m_popoverMask->raise();
        m_popover = new ChatMenusPopover(
                vm().chatMenus(), [this] { vm().setShowAddPopover(false); }, win);
        placePopover();
        m_popover->show();
        m_popover->raise();
        ScaleEffect::scaleIn(m_popover, Motion::current().scaleIn, 0.8);
    } else if (!open && m_popover) {
        // Uses hide and deleteLater rather than delete, because this may run from inside the
        // popover's own trigger or the mask's click handler.
        for (QWidget* w : {static_cast<QWidget*>(m_popover), m_popoverMask.data()}) {
            if (w) {
                w->hide();
                w->deleteLater();
            }
        }
        m_popover = nullptr;
        m_popoverMask = nullptr;
    }
}

void ChatPage::placePopover() {
    if (!m_popover) {
        return;
    }
    // Below the button, right edges aligned.
    QWidget* win = m_popover->parentWidget();
    const QPoint corner =
            m_addButton->mapTo(win, QPoint(m_addButton->width(), m_addButton->height()));
    // Shifting by kShadow lines up the visible box, not its transparent margin. The box's right
    // edge falls on the button's right edge, and its top sits 2 px below the button's bottom.
    m_popover->move(corner.x() - m_popover->width() + ChatMenusPopover::kShadow,
                    corner.y() + 2 - ChatMenusPopover::kShadow);
}

void ChatPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The button sits 4 px nearer the right edge than the title's padding, and is centred in the
    // header: (95 - 36) / 2 = 29.
    m_addButton->move(width() - kPadX - kAddBox + 4, (kHeaderHeight - kAddBox) / 2);
    m_list->setGeometry(0, kHeaderHeight, width(), qMax(0, height() - kHeaderHeight));
    if (m_popoverMask) {
        // The mask covers the whole window, so it must follow the window's size.
        m_popoverMask->setGeometry(m_popoverMask->parentWidget()->rect());
    }
    placePopover();
}

void ChatPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ThemePalette& pal = Theme::instance().palette();
    p.fillRect(QRect(0, 0, width(), kHeaderHeight), pal.background);
    p.setPen(pal.text);
    p.setFont(Theme::font(24, QFont::Medium));
    p.drawText(QRect(kPadX, 0, width() - 2 * kPadX - kAddBox, kHeaderHeight),
               Qt::AlignVCenter | Qt::AlignLeft, QString::fromUtf8(title));
}

} // namespace zel
