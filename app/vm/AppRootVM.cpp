/*
 * Backs the root screen: it chooses between the login and main screens and keeps a login hook that
 * restarts the app. On the first main-screen build it registers the conversation listener, the
 * friend-application endpoint, the tab menus and their routes. The menu builders read chatBadge
 * and m_contactsBadge whenever menus refresh. The conversation listener, the endpoint method and
 * the friend-application count reply all trigger that refresh. m_alive guards the asynchronous
 * count reply against a destroyed view model.
 */
#include "app/vm/AppRootVM.h"

#include "app/AppLog.h"
#include "app/core/ZelApp.h"
#include "sdk/ZelSDK.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/managers/ConversationManager.h"

namespace zel {

AppRootVM::AppRootVM(ZelApp& app)
    : m_app(app) {}

AppRootVM::~AppRootVM() {
    *m_alive = false;
    // Removes the login hook, whose lambda captures this, before the members go away.
    unmount();
    // A token of 0 means installMain never ran, so there is no listener to remove.
    if (m_conversationListener != 0) {
        m_app.sdk().conversationManager().removeConversationListener(m_conversationListener);
    }
}

AppRootVM::Root AppRootVM::root() const {
    if (!m_app.isLogined() || m_loginRequested) {
        // The login page is chosen only when a module has registered the login route; otherwise
        // the root reports NoLoginModule.
        if (!m_app.endpointManager().get(QString::fromLatin1(EndpointID::routePrefix) +
                                         QStringLiteral("/login"))) {
            return Root::NoLoginModule;
        }
        return Root::Login;
    }
    return Root::Main;
}

void AppRootVM::mount() {
    // A nonzero token means the hook is already registered, so repeated mount calls add only one
    // hook.
    if (m_loginHook != 0) {
        return;
    }
    m_loginHook = m_app.endpoints().addOnLogin([this] {
        qCInfo(zelApp) << "登录成功！";
        // The session is rebuilt from the event loop with the stored record.
        // Desktop notifications need no permission step on the desktop
        // platforms served here.
        m_app.restart();
    });
}

void AppRootVM::unmount() {
    if (m_loginHook != 0) {
        m_app.endpoints().removeOnLogin(m_loginHook);
        m_loginHook = 0;
    }
}

int AppRootVM::chatBadge() const {
    int total = 0;
    ZelSDK& sdk = m_app.sdk();
    for (const RecentConversationPtr& conversation : sdk.conversationManager().conversations()) {
        if (!conversation) {
            continue;
        }
        const ChannelInfoPtr info = sdk.channelManager().getChannelInfo(conversation->channel);
        // Muted channels are left out, and a channel with no info counts as unmuted: unread 3 in
        // an unmuted channel plus 5 in a muted one gives 3.
        if (info && info->mute) {
            continue;
        }
        // A negative unread count adds nothing.
        total += qMax(0, conversation->unread);
    }
    return total;
}

void AppRootVM::installMain(RouteManager::Builder chatPage, RouteManager::Builder contactsPage) {
    // Runs once per view model; later calls ignore the builders passed to them.
    if (m_mainInstalled) {
        return;
    }
    m_mainInstalled = true;
    ZelApp& app = m_app;
    // Captures the app rather than this; the destructor removes the listener through the stored
    // token.
    m_conversationListener = app.sdk().conversationManager().addConversationListener(
            [&app](const RecentConversationPtr&, ConversationAction) { app.menus().refresh(); });
    app.endpointManager().setMethod(
            QString::fromLatin1(friendApplyChangeSid),
            [&app](const std::any&) -> std::any {
                app.menus().refresh();
                return {};
            },
            {QString::fromLatin1(EndpointCategory::friendApplyDataChange), 0});

    app.menus().registerMenus(
            QString::fromLatin1(chatMenusId),
            [this](const std::any&) -> std::optional<Menus> {
                Menus menus(QString::fromLatin1(chatMenusId), QStringLiteral("/"),
                            QStringLiteral("会话"), QStringLiteral("chat"),
                            QStringLiteral("chat.selected"));
                menus.badge = chatBadge();
                return menus;
            },
            1000);

    // The count is requested only with a login record; without one, or when the request fails, the
    // contacts badge stays 0.
    if (app.loginInfo().isLogined()) {
        std::weak_ptr<bool> alive = m_alive;
        app.getFriendApplysUnreadCount([this, alive](Result<int> result) {
            // Checked before using this, because the reply can arrive after the view model is
            // destroyed.
            if (!alive.lock() || !result) {
                return; // the badge stays at 0
            }
            m_contactsBadge = result.value();
            m_app.menus().refresh();
        });
    }
    app.menus().registerMenus(
            QString::fromLatin1(contactsMenusId),
            [this](const std::any&) -> std::optional<Menus> {
                Menus menus(QString::fromLatin1(contactsMenusId), QStringLiteral("/contacts"),
                            QStringLiteral("通讯录"), QStringLiteral("contacts"),
                            QStringLiteral("contacts.selected"));
                menus.badge = m_contactsBadge;
                return menus;
            },
            2000);

    // Route registrations are looked up as endpoints under the route prefix followed by the path.
    const auto routeSid = [](const QString& path) {
        return QString::fromLatin1(EndpointID::routePrefix) + path;
    };
    if (!app.endpointManager().get(routeSid(QStringLiteral("/")))) {
        app.route().registerRoute(QStringLiteral("/"), std::move(chatPage));
    }
    if (!app.endpointManager().get(routeSid(QStringLiteral("/contacts")))) {
        app.route().registerRoute(QStringLiteral("/contacts"), std::move(contactsPage));
    }
}

} // namespace zel
