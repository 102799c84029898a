#pragma once

#include "sdk/SDKConfig.h"
#include "sdk/chat/SubscribeContext.h"
#include "sdk/model/Channel.h"
#include "sdk/model/ChannelInfo.h"
#include "sdk/model/MediaMessageContent.h"
#include "sdk/model/Message.h"
#include "sdk/model/MessageContentManager.h"
#include "sdk/model/MessageText.h"
#include <QString>
#include <memory>

namespace zel {

class ChannelManager;
class ChatManager;
class ConnectManager;
class ConversationManager;
class ReceiptManager;
class ReminderManager;
class SecurityManager;
class TaskManager;

// The messaging core of one client session: configuration, provider callbacks
// and the managers. The application makes one per session (login and logout
// rebuild it) and publishes it with setShared; the managers reach their owner
// by reference, never through shared(), so several cores can live in one
// process. Everything runs on the thread that made it.
//
// Destroying it stops every timer and closes the socket quietly; no callback
// of it runs afterwards. Do not destroy it from inside one of its own
// listeners: post the teardown to the event loop.
class ZelSDK {
public:
    explicit ZelSDK(SDKConfig config = SDKConfig());
    ~ZelSDK();
    ZelSDK(const ZelSDK&) = delete;
    ZelSDK& operator=(const ZelSDK&) = delete;

    // The current session's core (null while there is none).
    static ZelSDK* shared();
    static void setShared(ZelSDK* sdk);

    SDKConfig& config() { return m_config; }
    const SDKConfig& config() const { return m_config; }
    TaskManager& taskManager() { return *m_taskManager; }
    MessageContentManager& messageContentManager() { return *m_messageContentManager; }
    const MessageContentManager& messageContentManager() const { return *m_messageContentManager; }
    ConnectManager& connectManager() { return *m_connectManager; }
    ChatManager& chatManager() { return *m_chatManager; }
    ChannelManager& channelManager() { return *m_channelManager; }
    ConversationManager& conversationManager() { return *m_conversationManager; }
    SecurityManager& securityManager() { return *m_securityManager; }
    ReminderManager& reminderManager() { return *m_reminderManager; }
    ReceiptManager& receiptManager() { return *m_receiptManager; }

    // The content registry. A later registration replaces an earlier one.
    void registerContent(int type, ContentFactory factory);
    void registerFactor(ContentFactory fallback);
    MessageContentPtr getMessageContent(int type) const;

    // Types 1000 to 2000 inclusive.
    static bool isSystemMessage(int type);

    void connect();
    void disconnect();

    // Subscriptions: a Channel, or a text naming one ("id?key=value&..."),
    // which gets channel type 7.
    void onSubscribe(const Channel& target, SubscribeListener listener);
    void onSubscribe(const QString& target, SubscribeListener listener);
    void onUnsubscribe(const Channel& target, UnsubscribeListener listener);
    void onUnsubscribe(const QString& target, UnsubscribeListener listener);

    // Factories for the application.
    static std::shared_ptr<MessageText> newMessageText(const QString& text);
    static Channel newChannel(const QString& channelID, std::uint8_t channelType);
    static MessagePtr newMessage();
    static ChannelInfoPtr newChannelInfo();
    static std::shared_ptr<MediaMessageContent> newMediaMessageContent();
    static MessageContentPtr newMessageContent();

private:
    void init();

    // Made in this order by init(), torn down in reverse.
    SDKConfig m_config;
    std::unique_ptr<TaskManager> m_taskManager;
    std::unique_ptr<MessageContentManager> m_messageContentManager;
    std::unique_ptr<ConnectManager> m_connectManager;
    std::unique_ptr<ChatManager> m_chatManager;
    std::unique_ptr<ChannelManager> m_channelManager;
    std::unique_ptr<ConversationManager> m_conversationManager;
    std::unique_ptr<SecurityManager> m_securityManager;
    std::unique_ptr<ReminderManager> m_reminderManager;
    std::unique_ptr<ReceiptManager> m_receiptManager;
};

} // namespace zel
