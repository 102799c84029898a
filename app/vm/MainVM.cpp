/*
 * Holds the main screen's state on top of the app object. didMount picks the tab that matches the
 * current route and starts the version check, whose reply arrives later through a callback guarded
 * by a weak pointer. Setters store their value and call notifyListener so the view redraws. The
 * settings popover actions first close the popover and then act on the app's config, its
 * notification switch or its login state.
 */
#include "app/vm/MainVM.h"

#include "app/AppLog.h"
#include "app/core/ZelApp.h"

namespace zel {

namespace {

// A no-break space, used in the version lines so they do not wrap at that gap.
const QChar kNbsp(0x00A0);

} // namespace

MainVM::MainVM(ZelApp& app)
    : m_app(app) {}

MainVM::~MainVM() {
    *m_alive = false;
}

void MainVM::didMount() {
    // An empty path selects nothing. Otherwise the first tab whose routePath equals it becomes
    // current, which also records it in the history. If no tab matches, currentMenus stays empty.
    const QString path = m_app.route().currentPath;
    if (!path.isEmpty()) {
        for (const Menus& menus : menusList()) {
            if (menus.routePath == path) {
                setCurrentMenus(menus);
                break;
            }
        }
    }
    // Runs whether or not a tab matched.
    checkVersion();
}

QList<Menus> MainVM::menusList() const {
    return m_app.menus().menusList();
}

void MainVM::setCurrentMenus(const Menus& menus) {
    m_currentMenus = menus;
    // Each route path is appended at most once, in the order first visited, and nothing here
    // removes entries.
    if (!m_historyRoutePaths.contains(menus.routePath)) {
        m_historyRoutePaths.append(menus.routePath);
    }
    notifyListener();
}

void MainVM::selectMenus(const Menus& menus) {
    setCurrentMenus(menus);
    // A tab with onPress runs it instead of popping the left route stack back to its root.
    if (menus.onPress) {
        menus.onPress();
    } else {
        m_app.routeLeft().popToRoot();
    }
}

void MainVM::setSettingSelected(bool selected) {
    m_settingSelected = selected;
    notifyListener();
}

void MainVM::setHasNewVersion(bool value) {
    m_hasNewVersion = value;
    notifyListener();
}

void MainVM::setShowNewVersion(bool show) {
    m_showNewVersion = show;
    notifyListener();
}

void MainVM::setShowMeInfo(bool show) {
    m_showMeInfo = show;
    notifyListener();
}

QString MainVM::appVersion() const {
    return m_app.config().appVersion;
}

void MainVM::checkVersion() {
    // The callback holds only a weak_ptr to the flag. Once this object and its m_alive member are
    // destroyed, lock() yields null and the reply is dropped without touching this.
    std::weak_ptr<bool> alive = m_alive;
    m_app.apiClient().get(
            QStringLiteral("common/appversion/web/") + APIClient::seg(appVersion()),
            [this, alive](APIResult<Json> result) {
                if (!alive.lock()) {
                    return;
                }
                // A failed request is only logged and counts as no new version.
                if (!result) {
                    qCInfo(zelApp).noquote() << "版本检查失败->" << result.error();
                    setHasNewVersion(false);
                    return;
                }
                const Json& data = result.value();
                qCInfo(zelApp).noquote() << "data--->" << QString::fromStdString(data.dump());
                // The reply counts only if it is an object with a non-empty string "app_version".
                // Anything else, such as an array or {"app_version":""}, clears hasNewVersion and
                // keeps the previous lastVersionInfo.
                const auto version = data.is_object() ? data.find("app_version") : data.end();
                if (data.is_object() && version != data.end() && version->is_string() &&
                    !version->get<std::string>().empty()) {
                    VersionInfo info;
                    info.appVersion = QString::fromStdString(version->get<std::string>());
                    const auto desc = data.find("update_desc");
                    // "update_desc" is optional; if it is missing or not a string, updateDesc
                    // stays empty.
                    if (desc != data.end() && desc->is_string()) {
                        info.updateDesc = QString::fromStdString(desc->get<std::string>());
                    }
                    m_lastVersionInfo = info;
                    // Any difference counts as newer.
                    setHasNewVersion(info.appVersion != appVersion());
                    return;
                }
                setHasNewVersion(false);
            });
}

QString MainVM::darkModeTitle() const {
    const bool dark = m_app.config().themeMode() == ThemeMode::dark;
    return (dark ? QStringLiteral("关闭") : QStringLiteral("打开")) + QStringLiteral("黑暗模式");
}

QString MainVM::versionTitle() const {
    return QStringLiteral("检查版本") + kNbsp + QStringLiteral("v") + appVersion() +
           QLatin1Char(' ');
}

// The item names the opposite of the current state: with notifications closed it offers "打开".
QString MainVM::notificationTitle() const {
    return (m_app.notificationIsClose() ? QStringLiteral("打开") : QStringLiteral("关闭")) +
           QStringLiteral("桌面通知");
}

void MainVM::toggleDarkMode() {
    setSettingSelected(false);
    VekConfig& config = m_app.config();
    config.setThemeMode(config.themeMode() == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark);
}

void MainVM::versionClicked() {
    setSettingSelected(false);
    if (m_hasNewVersion) {
        setShowNewVersion(true);
        return;
    }
    if (Toaster* toaster = m_app.seams().toaster) {
        toaster->success(QStringLiteral("已经是最新版本"));
    }
}

void MainVM::toggleNotification() {
    setSettingSelected(false);
    // The title depends on the app's flag rather than on a field here, so the redraw is requested
    // explicitly after the flip.
    m_app.setNotificationIsClose(!m_app.notificationIsClose());
    notifyListener();
}

void MainVM::logout() {
    setSettingSelected(false);
    m_app.logout();
}

QString MainVM::versionCompareLine() const {
    // Before any successful check the target is empty, e.g. "当前版本: 1.2.0" followed by two no-break
    // spaces and "目标版本: " with nothing after it.
    const QString target = m_lastVersionInfo ? m_lastVersionInfo->appVersion : QString();
    return QStringLiteral("当前版本: ") + appVersion() + QLatin1Char(' ') + kNbsp + kNbsp +
           QStringLiteral("目标版本: ") + target;
}

} // namespace zel
