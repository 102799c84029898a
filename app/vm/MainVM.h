#pragma once

#include "app/core/MenusManager.h"
#include "app/core/ProviderListener.h"

#include <QStringList>
#include <memory>
#include <optional>

namespace zel {

class ZelApp;

// What the version check found.
struct VersionInfo {
    QString appVersion;
    QString updateDesc;
};

// The main screen's state: the selected tab, the tab pages visited so far,
// the settings popover with its items, the version check, the own profile.
// Every setter stores the value and redraws.
class MainVM : public ProviderListener {
public:
    explicit MainVM(ZelApp& app);
    ~MainVM() override;

    // Selects the tab of the route manager's current path and checks the
    // version.
    void didMount() override;

    QList<Menus> menusList() const;
    const std::optional<Menus>& currentMenus() const { return m_currentMenus; }
    // Also remembers the tab's page (historyRoutePaths never shrinks).
    void setCurrentMenus(const Menus& menus);
    const QStringList& historyRoutePaths() const { return m_historyRoutePaths; }
    // A click on a tab: select it, then its onPress, or close what was pushed
    // over the left page.
    void selectMenus(const Menus& menus);

    bool settingSelected() const { return m_settingSelected; }
    void setSettingSelected(bool selected);
    bool hasNewVersion() const { return m_hasNewVersion; }
    void setHasNewVersion(bool value);
    const std::optional<VersionInfo>& lastVersionInfo() const { return m_lastVersionInfo; }
    bool showNewVersion() const { return m_showNewVersion; }
    void setShowNewVersion(bool show);
    bool showMeInfo() const { return m_showMeInfo; }
    void setShowMeInfo(bool show);

    // GET "common/appversion/web/" + version.
    void checkVersion();
    // The running version.
    QString appVersion() const;

    // Settings popover items; each action closes the popover first.
    QString darkModeTitle() const;
    QString versionTitle() const;
    QString notificationTitle() const;
    static QString logoutTitle() { return QStringLiteral("退出登录"); }
    void toggleDarkMode();
    void versionClicked();
    void toggleNotification();
    void logout();

    // The version dialog's lines.
    QString versionCompareLine() const;

private:
    ZelApp& m_app;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::optional<Menus> m_currentMenus;
    QStringList m_historyRoutePaths;
    bool m_settingSelected = false;
    bool m_hasNewVersion = false;
    std::optional<VersionInfo> m_lastVersionInfo;
    bool m_showNewVersion = false;
    bool m_showMeInfo = false;
};

} // namespace zel
