#pragma once

#include "app/core/EndpointCommon.h"
#include "app/core/RouteManager.h"
#include "sdk/ListenerList.h"

#include <QString>
#include <memory>

namespace zel {

class ZelApp;

// The decisions of the root screen: login page or main screen, the login
// hook that restarts the session, and what the main screen needs registered
// when it is first built (tab badges, the tabs, the tab routes).
class AppRootVM {
public:
    enum class Root { Login, Main, NoLoginModule };

    static constexpr auto chatMenusId = "chat";
    static constexpr auto contactsMenusId = "contacts";
    static constexpr auto friendApplyChangeSid = "menus.friendapply.change";
    static constexpr auto noLoginModuleText = "没有登录模块！";

    explicit AppRootVM(ZelApp& app);
    ~AppRootVM();
    AppRootVM(const AppRootVM&) = delete;
    AppRootVM& operator=(const AppRootVM&) = delete;

    // The login page without a login record (or when asked for), else the
    // main screen.
    Root root() const;
    void setLoginRequested(bool requested) { m_loginRequested = requested; }

    // While the root is shown: the login hook ("登录成功！", restart).
    void mount();
    void unmount();

    // The first build of the main screen: the conversation listener that
    // redraws the tabs, the friend-application endpoint, the tabs and their
    // badges, and the tab routes. A tab route that a module registered
    // already is kept; otherwise the given builder serves it.
    void installMain(RouteManager::Builder chatPage, RouteManager::Builder contactsPage);
    bool mainInstalled() const { return m_mainInstalled; }

    // Badges: unread messages of unmuted conversations; unread friend
    // applications (read once, when the main screen is first built).
    int chatBadge() const;
    int contactsBadge() const { return m_contactsBadge; }

private:
    ZelApp& m_app;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_loginRequested = false;
    bool m_mainInstalled = false;
    int m_contactsBadge = 0;
    EndpointCommon::Token m_loginHook = 0;
    ListenerToken m_conversationListener = 0;
};

} // namespace zel
