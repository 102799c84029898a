#pragma once

#include "app/api/APIClient.h"
#include "app/core/EndpointCommon.h"
#include "app/core/EndpointManager.h"
#include "app/core/FriendApply.h"
#include "app/core/LoginInfo.h"
#include "app/core/MenusManager.h"
#include "app/core/ModuleManager.h"
#include "app/core/ProviderListener.h"
#include "app/core/RouteManager.h"
#include "app/core/SectionManager.h"
#include "app/core/UiSeams.h"
#include "app/core/VekConfig.h"
#include "app/core/VekRemoteConfig.h"
#include "app/services/MessageManager.h"
#include "app/services/TypingManager.h"
#include "sdk/ListenerList.h"
#include "sdk/model/Channel.h"
#include <QObject>
#include <QStringList>
#include <any>
#include <memory>
#include <optional>

namespace zel {

class ConversationProvider;
class DataSource;
class DefaultEmojiService;
class StorageService;
class ZelSDK;

// The application of one login session: configuration, login record, API
// client, registries, data sources, and the start-up, connect and logout
// logic. Its owner (the interface's session) makes one per session next to
// the session's ZelSDK and publishes it with setShared; only storage outlives
// it. Everything runs on the event thread.
class ZelApp : public ProviderListener {
public:
    // sid: the session suffix of the login record's keys.
    ZelApp(ZelSDK& sdk, StorageService& storage, const QString& sid = {});
    ~ZelApp() override;

    // The current session's instance (null while there is none).
    static ZelApp* shared();
    static void setShared(ZelApp* app);

    // Build default of the business server origin; "server/origin" in
    // storage overrides it.
    static QString defaultServerOrigin();
    static QString serverOrigin(StorageService& storage);

    ZelSDK& sdk() { return m_sdk; }
    StorageService& storage() { return m_storage; }
    APIClient& apiClient() { return *m_apiClient; }
    VekConfig& config() { return m_config; }
    VekRemoteConfig& remoteConfig() { return m_remoteConfig; }
    LoginInfo& loginInfo() { return m_loginInfo; }
    EndpointManager& endpointManager() { return m_endpointManager; }
    ModuleManager& moduleManager() { return m_moduleManager; }
    RouteManager& route() { return m_route; }
    ContextRouteManager& routeLeft() { return m_routeLeft; }
    ContextRouteManager& routeRight() { return m_routeRight; }
    MenusManager& menus() { return m_menus; }
    SectionManager& sectionManager() { return m_sectionManager; }
    EndpointCommon& endpoints() { return m_endpoints; }
    MessageManager& messageManager() { return m_messageManager; }
    TypingManager& typingManager() { return m_typingManager; }
    DefaultEmojiService& emojiService();
    DataSource& dataSource() { return *m_dataSource; }
    // Set by the data-source module; null before.
    ConversationProvider* conversationProvider() { return m_conversationProvider.get(); }
    void setConversationProvider(std::unique_ptr<ConversationProvider> provider);

    // What the interface provides (notifications, tone, toasts, clipboard).
    UiSeams& seams() { return m_seams; }
    void setSeams(const UiSeams& seams) { m_seams = seams; }

    // Instance state.
    QList<int> notSupportForward;
    std::optional<Channel> openChannel;
    std::any content;     // the screen last pushed by the route manager
    std::any baseContext; // the overlay host of the main screen
    QStringList wsaddrs;  // messaging server addresses, the first in use
    bool addrUsed = false;

    bool notificationIsClose() const { return m_notificationIsClose; }
    // Stores "NotificationIsClose": "1" when off, empty when on.
    void setNotificationIsClose(bool value);

    void startup();
    void startMain();
    void connectIM();
    void registerModule(ModulePtr module) { m_moduleManager.registerModule(std::move(module)); }
    void restContent(std::any view);
    bool isLogined() const { return m_loginInfo.isLogined(); }
    // Clears the login record and restarts the session.
    void logout();
    // Asks the owner to rebuild the session; runs from the event loop, never
    // inside the caller.
    void restart();
    void setRestartHandler(std::function<void()> handler) { m_restartHandler = std::move(handler); }

    QString avatarChannel(const std::optional<Channel>& channel);
    QString avatarUser(const QString& uid) {
        return avatarChannel(Channel(uid, ChannelTypePerson));
    }
    QString avatarGroup(const QString& groupNo) {
        return avatarChannel(Channel(groupNo, ChannelTypeGroup));
    }
    void myUserAvatarChange() { changeChannelAvatarTag(); }
    void changeChannelAvatarTag();
    QString getChannelAvatarTag();

    // Sections and contributions.
    void channelSettingRegister(const QString& sid, SectionManager::Builder builder, int sort = 0);
    QList<Section> channelSettings(const std::any& param);
    void channelManageRegister(const QString& sid, SectionManager::Builder builder);
    QList<Section> channelManages(const std::any& param);
    void userInfoRegister(const QString& sid, SectionManager::Builder builder);
    QList<Section> userInfos(const std::any& param);
    void chatMenusRegister(const QString& sid,
                           std::function<std::optional<ChatMenus>(const std::any&)> builder,
                           int sort = 0);
    QList<ChatMenus> chatMenus(const std::any& param = {});
    std::optional<Section> sectionAddRow(const QString& sid, const Row& row, const std::any& param);

    // Local friend applications.
    QString getFriendApplysKey() const { return m_loginInfo.uid + QStringLiteral("friendApplys"); }
    // Newest first.
    QList<FriendApply> getFriendApplys();
    void addFriendApply(const FriendApply& apply);
    void updateFriendApply(const FriendApply& apply);
    void getFriendApplysUnreadCount(Completion<int> done);
    void friendApplyMarkAllReaded(APICompletion<Json> done = {});

    // Messages deleted locally: (message, new last message).
    using MessageDeleteListener = std::function<void(const MessagePtr&, const MessagePtr&)>;
    ListenerToken addMessageDeleteListener(MessageDeleteListener listener) {
        return m_messageDeleteListeners.add(std::move(listener));
    }
    void removeMessageDeleteListener(ListenerToken token) {
        m_messageDeleteListeners.remove(token);
    }
    void notifyMessageDeleteListener(const MessagePtr& message, const MessagePtr& lastMessage) {
        m_messageDeleteListeners.notify(message, lastMessage);
    }

    // The connection status listener of startup(): a kick or a refused
    // token logs out; a lost connection rotates the addresses.
    void handleConnectStatus(int status, int reasonCode);

private:
    void saveFriendApplys(const QList<FriendApply>& list);
    QList<FriendApply> storedFriendApplys();

    ZelSDK& m_sdk;
    StorageService& m_storage;
    QObject m_eventContext; // posted work dies with the session
    EndpointManager m_endpointManager;
    std::unique_ptr<APIClient> m_apiClient;
    LoginInfo m_loginInfo;
    VekConfig m_config;
    VekRemoteConfig m_remoteConfig;
    RouteManager m_route;
    ContextRouteManager m_routeLeft;
    ContextRouteManager m_routeRight;
    MenusManager m_menus;
    SectionManager m_sectionManager;
    MessageManager m_messageManager;
    TypingManager m_typingManager;
    std::unique_ptr<DataSource> m_dataSource;
    EndpointCommon m_endpoints;
    std::unique_ptr<ConversationProvider> m_conversationProvider;
    UiSeams m_seams;
    bool m_notificationIsClose = false;
    std::function<void()> m_restartHandler;
    ListenerList<const MessagePtr&, const MessagePtr&> m_messageDeleteListeners;
    ListenerToken m_statusListener = 0;
    // Last: modules go first, while everything they use still exists.
    ModuleManager m_moduleManager;
};

} // namespace zel
