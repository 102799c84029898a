/*
 * Runs one login session. The constructor points the API client at the stored or built-in server
 * origin and gives it the login token. startup() then loads the login record and theme, installs
 * the messaging-address provider, starts the main flow once logged in, listens for connection
 * status and begins fetching remote configuration. A connection status either logs out or rotates
 * the addresses; logout clears the record and, through restart, hands rebuilding to the owner's
 * handler on a later event-loop turn. Other methods build avatar URLs, forward section and menu
 * registrations, and keep friend applications in storage under a per-user key.
 */
#include "app/core/ZelApp.h"

#include "app/AppLog.h"
#include "app/core/StorageService.h"
#include "app/datasource/ConversationProvider.h"
#include "app/datasource/DataSource.h"
#include "app/services/DefaultEmojiService.h"
#include "sdk/ZelSDK.h"
#include "sdk/connect/ConnectManager.h"
#include "sdk/managers/ChannelManager.h"
#include <QDateTime>
#include <QTimer>
#include <algorithm>

namespace zel {

namespace {

// Instance returned by shared(); set only through setShared and cleared by the destructor of the
// instance it points to.
ZelApp* g_shared = nullptr;

// Saved as "1" when notifications are off and empty otherwise; startup() treats anything but "1"
// as on.
constexpr auto notificationIsCloseKey = "NotificationIsClose";
// Holds a millisecond timestamp used as the v= version in avatar URLs.
constexpr auto channelAvatarTagKey = "channelAvatarTag";
// Optional override of the server origin; a blank or whitespace-only value falls back to the build
// default.
constexpr auto serverOriginKey = "server/origin";
// ReasonCode of a refused CONNECT whose token is not accepted.
constexpr int reasonAuthFail = 2;

} // namespace

// Members are built in declaration order, so m_remoteConfig can use *m_apiClient, and m_route,
// m_menus and m_sectionManager can use m_endpointManager, only because those are declared earlier.
ZelApp::ZelApp(ZelSDK& sdk, StorageService& storage, const QString& sid)
    : m_sdk(sdk)
    , m_storage(storage)
    , m_apiClient(std::make_unique<APIClient>())
    , m_loginInfo(storage, sid)
    , m_config(storage, [this]() { notifyListener(); })
    , m_remoteConfig(*m_apiClient)
    , m_route(m_endpointManager, [this](std::any view) { restContent(std::move(view)); })
    , m_menus(m_endpointManager)
    , m_sectionManager(m_endpointManager)
    , m_typingManager([this]() { return m_loginInfo.uid; })
    , m_dataSource(std::make_unique<DataSource>())
    , m_endpoints(*this) {
    QString origin = serverOrigin(storage);
    while (origin.endsWith(QLatin1Char('/'))) {
        origin.chop(1);
    }
    m_apiClient->config.apiURL = origin + QStringLiteral("/v1/");
    // Read at every request, so a login counts from the next one on.
    m_apiClient->config.tokenCallback = [this]() { return m_loginInfo.token; };
}

ZelApp::~ZelApp() {
    // Another session may already have been published; the global is cleared only while it still
    // points here.
    if (g_shared == this) {
        g_shared = nullptr;
    }
    m_remoteConfig.stop();
    // A token of 0 means startup() never registered the status listener.
    if (m_statusListener != 0) {
        m_sdk.connectManager().removeConnectStatusListener(m_statusListener);
    }
    // The callbacks installed for this session point into it.
    m_sdk.config().provider = SDKProvider();
}

ZelApp* ZelApp::shared() {
    return g_shared;
}

void ZelApp::setShared(ZelApp* app) {
    g_shared = app;
}

QString ZelApp::defaultServerOrigin() {
    return QStringLiteral(ZEL_SERVER_ORIGIN);
}

QString ZelApp::serverOrigin(StorageService& storage) {
    const QString stored =
            storage.getItem(QString::fromLatin1(serverOriginKey)).value_or(QString()).trimmed();
    return stored.isEmpty() ? defaultServerOrigin() : stored;
}

DefaultEmojiService& ZelApp::emojiService() {
    return DefaultEmojiService::shared();
}

void ZelApp::setConversationProvider(std::unique_ptr<ConversationProvider> provider) {
    m_conversationProvider = std::move(provider);
}

void ZelApp::setNotificationIsClose(bool value) {
    m_notificationIsClose = value;
    m_storage.setItem(QString::fromLatin1(notificationIsCloseKey),
                      value ? QStringLiteral("1") : QString());
}

void ZelApp::startup() {
    // Loaded first: the login check and connectIM below read uid and token from this record.
    m_loginInfo.load();
    // Only a stored "1" selects dark, and any other value keeps light; setThemeMode also rewrites
    // the key and notifies listeners.
    if (m_storage.getItem(QString::fromLatin1(VekConfig::themeModeKey)) == QStringLiteral("1")) {
        m_config.setThemeMode(ThemeMode::dark);
    }

    // The SDK asks for an address on each connect: cached addresses are used directly, otherwise
    // they are fetched from the common data source.
    m_sdk.config().provider.connectAddrCallback = [this](std::function<void(const QString&)> next) {
        auto proceed = [this, next]() {
            if (wsaddrs.isEmpty()) {
                return; // no address: no connection is attempted
            }
            qCInfo(zelApp).noquote() << "connectAddrs--->" << wsaddrs.join(QLatin1Char(','));
            // Marks that the head address was handed out, which lets handleConnectStatus rotate it
            // on the next disconnect.
            addrUsed = true;
            if (next) {
                next(wsaddrs.first());
            }
        };
        if (!wsaddrs.isEmpty()) {
            proceed();
            return;
        }
        // Without the common data source no fetch is possible, and next is never called.
        CommonDataSource* common = m_dataSource->commonDataSource();
        if (!common) {
            return;
        }
        common->imConnectAddrs([this, proceed](APIResult<QStringList> result) {
            if (!result) {
                qCWarning(zelApp).noquote() << "连接地址获取失败！->" << result.error();
                // Without an address the core never hears back and would stay
                // offline until the next login; ask again after the usual
                // reconnect delay while a connection is still wanted.
                QTimer::singleShot(m_sdk.config().reconnectDelay, &m_eventContext, [this]() {
                    const ConnectManager& connection = m_sdk.connectManager();
                    // Connects again only if a connection is still wanted and nothing else has
                    // reconnected meanwhile.
                    if (connection.needReconnect() &&
                        connection.status() == ConnectStatus::Disconnect) {
                        m_sdk.connect();
                    }
                });
                return;
            }
            // Another fetch may have filled the list while this one was in flight; keeping that
            // list preserves its rotation order.
            if (wsaddrs.isEmpty()) {
                wsaddrs = result.value();
            }
            proceed();
        });
    };

    // Later logins start the main flow through this hook; a session that is already logged in
    // starts it now.
    m_endpoints.addOnLogin([this]() { startMain(); });
    if (m_loginInfo.isLogined()) {
        startMain();
    }

    // The token is kept so the destructor can remove the listener.
    m_statusListener = m_sdk.connectManager().addConnectStatusListener(
            [this](ConnectStatus status, int reasonCode) {
                handleConnectStatus(static_cast<int>(status), reasonCode);
            });

    m_notificationIsClose =
            m_storage.getItem(QString::fromLatin1(notificationIsCloseKey)) == QStringLiteral("1");
    m_remoteConfig.startRequestConfig();
}

void ZelApp::handleConnectStatus(int status, int reasonCode) {
    if (status == static_cast<int>(ConnectStatus::ConnectKick)) {
        qCInfo(zelApp) << "被踢--->" << reasonCode;
        logout();
        return;
    }
    // Checked for every status, not only for Disconnect.
    if (reasonCode == reasonAuthFail) {
        logout();
        return;
    }
    // With addresses [a, b, c] and a in use, a disconnect rotates them to [b, c, a] so the next
    // connect tries b. Clearing addrUsed stops another disconnect from rotating again before the
    // new head is handed out.
    if (status == static_cast<int>(ConnectStatus::Disconnect) && addrUsed && wsaddrs.size() > 1) {
        wsaddrs.append(wsaddrs.takeFirst());
        addrUsed = false;
        qCInfo(zelApp).noquote() << "连接失败！切换地址->" << wsaddrs.join(QLatin1Char(','));
    }
}

void ZelApp::startMain() {
    connectIM();
    m_dataSource->contactsSync();
}

void ZelApp::connectIM() {
    // uid and token are copied from the login record at every connect, so a fresh login reaches
    // the connection.
    m_sdk.config().uid = m_loginInfo.uid;
    m_sdk.config().token = m_loginInfo.token;
    m_sdk.connect();
}

void ZelApp::restContent(std::any view) {
    content = std::move(view);
    notifyListener();
}

void ZelApp::logout() {
    m_loginInfo.logout();
    restart();
}

void ZelApp::restart() {
    // Deferred with m_eventContext as context: the caller finishes first, and the task is dropped
    // if the session is destroyed before it runs.
    QTimer::singleShot(0, &m_eventContext, [this]() {
        if (m_restartHandler) {
            // Calls a copy so the callable stays alive even if the handler destroys this session
            // and m_restartHandler with it.
            const auto handler = m_restartHandler;
            handler();
        }
    });
}

void ZelApp::changeChannelAvatarTag() {
    // A new timestamp changes the v= value of every avatar URL built afterwards, so cached images
    // are fetched again.
    m_storage.setItem(QString::fromLatin1(channelAvatarTagKey),
                      QString::number(QDateTime::currentMSecsSinceEpoch()));
}

QString ZelApp::getChannelAvatarTag() {
    return m_storage.getItem(QString::fromLatin1(channelAvatarTagKey)).value_or(QString());
}

QString ZelApp::avatarChannel(const std::optional<Channel>& channel) {
    if (!channel) {
        return {};
    }
    QString tag = getChannelAvatarTag();
    if (tag.isEmpty()) {
        tag = QStringLiteral("0");
    }
    if (const ChannelInfoPtr info = m_sdk.channelManager().getChannelInfo(*channel);
        info && !info->logo.isEmpty()) {
        // Adds the version with & when the logo already has a query: with tag 17, "a.png" gives
        // "a.png?v=17" and "a.png?s=1" gives "a.png?s=1&v=17".
        const QString logo = info->logo +
                             (info->logo.contains(QLatin1Char('?')) ? QStringLiteral("&v=")
                                                                    : QStringLiteral("?v=")) +
                             tag;
        return CommonDataSource::imageURL(m_apiClient->config.apiURL, logo);
    }
    // Without a logo, persons and groups use the server's avatar endpoint; any other channel type
    // gets an empty string.
    const QString base = m_apiClient->config.apiURL;
    const QString id = APIClient::seg(channel->channelID);
    if (channel->channelType == ChannelTypePerson) {
        return base + QStringLiteral("users/") + id + QStringLiteral("/avatar?v=") + tag;
    }
    if (channel->channelType == ChannelTypeGroup) {
        return base + QStringLiteral("groups/") + id + QStringLiteral("/avatar?v=") + tag;
    }
    return {};
}

void ZelApp::channelSettingRegister(const QString& sid, SectionManager::Builder builder, int sort) {
    m_sectionManager.registerSection(QString::fromLatin1(EndpointCategory::channelSetting), sid,
                                     std::move(builder), sort);
}

QList<Section> ZelApp::channelSettings(const std::any& param) {
    return m_sectionManager.sections(QString::fromLatin1(EndpointCategory::channelSetting), param);
}

void ZelApp::channelManageRegister(const QString& sid, SectionManager::Builder builder) {
    m_sectionManager.registerSection(QString::fromLatin1(EndpointCategory::channelManage), sid,
                                     std::move(builder), 0);
}

QList<Section> ZelApp::channelManages(const std::any& param) {
    return m_sectionManager.sections(QString::fromLatin1(EndpointCategory::channelManage), param);
}

void ZelApp::userInfoRegister(const QString& sid, SectionManager::Builder builder) {
    m_sectionManager.registerSection(QString::fromLatin1(EndpointCategory::userInfo), sid,
                                     std::move(builder), 0);
}

QList<Section> ZelApp::userInfos(const std::any& param) {
    return m_sectionManager.sections(QString::fromLatin1(EndpointCategory::userInfo), param);
}

void ZelApp::chatMenusRegister(const QString& sid,
                               std::function<std::optional<ChatMenus>(const std::any&)> builder,
                               int sort) {
    m_endpointManager.setMethod(sid,
                                [builder = std::move(builder)](const std::any& param) -> std::any {
                                    std::optional<ChatMenus> menus =
                                            builder ? builder(param) : std::nullopt;
                                    return menus ? std::any(std::move(*menus)) : std::any();
                                },
                                {QString::fromLatin1(EndpointCategory::chatMenusPopover), sort});
}

QList<ChatMenus> ZelApp::chatMenus(const std::any& param) {
    return endpointResults<ChatMenus>(m_endpointManager.invokes(
            QString::fromLatin1(EndpointCategory::chatMenusPopover), param));
}

std::optional<Section> ZelApp::sectionAddRow(const QString& sid, const Row& row,
                                             const std::any& param) {
    // The optional holds its own Section, so the row goes only into the returned copy and nothing
    // is registered; an unknown sid gives nullopt.
    std::optional<Section> section = m_sectionManager.section(sid, param);
    if (section) {
        section->rows.append(row);
    }
    return section;
}

QList<FriendApply> ZelApp::storedFriendApplys() {
    return FriendApply::listFromText(m_storage.getItem(getFriendApplysKey()).value_or(QString()));
}

void ZelApp::saveFriendApplys(const QList<FriendApply>& list) {
    m_storage.setItem(getFriendApplysKey(), FriendApply::listToText(list));
}

QList<FriendApply> ZelApp::getFriendApplys() {
    QList<FriendApply> list = storedFriendApplys();
    // stable_sort keeps the stored order among entries with equal createdAt.
    std::stable_sort(list.begin(), list.end(), [](const FriendApply& a, const FriendApply& b) {
        return a.createdAt > b.createdAt;
    });
    return list;
}

void ZelApp::addFriendApply(const FriendApply& apply) {
    QList<FriendApply> list = storedFriendApplys();
    // One entry per uid: an application from the same user replaces the earlier one, and others
    // are appended.
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const FriendApply& a) { return a.uid == apply.uid; });
    if (it != list.end()) {
        *it = apply;
    } else {
        list.append(apply);
    }
    saveFriendApplys(list);
    // Every endpoint in the friend-apply-change category is invoked after saving.
    m_endpointManager.invokes(QString::fromLatin1(EndpointCategory::friendApplyDataChange));
}

void ZelApp::updateFriendApply(const FriendApply& apply) {
    QList<FriendApply> list = storedFriendApplys();
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const FriendApply& a) { return a.uid == apply.uid; });
    // Unlike addFriendApply, an unknown uid is ignored and no change is announced.
    if (it == list.end()) {
        return;
    }
    *it = apply;
    saveFriendApplys(list);
}

void ZelApp::getFriendApplysUnreadCount(Completion<int> done) {
    // When logged out, the count is 0 and no request is made.
    if (!isLogined()) {
        complete<int>(done, 0);
        return;
    }
    m_apiClient->get(QStringLiteral("/user/reddot/friendApply"),
                     [done = std::move(done)](APIResult<Json> result) {
                         if (!result) {
                             complete<int>(done, Failure{result.error()});
                             return;
                         }
                         // A reply without count counts as 0.
                         complete<int>(done, JsonUtil::number(result.value(), "count").value_or(0));
                     });
}

void ZelApp::friendApplyMarkAllReaded(APICompletion<Json> done) {
    m_apiClient->del(QStringLiteral("/user/reddot/friendApply"), std::move(done));
}

} // namespace zel
