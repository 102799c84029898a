/*
 * Builds and tears down one messaging core. The constructor makes the codec when the config has
 * none, then creates the managers in a fixed order; most of them get a reference to this core. It
 * also hands this core's security manager to the codec unless the codec already has one. The
 * public calls forward to the content registry, the connect manager or the channel manager. A
 * process-wide pointer names the current core, is set only through setShared, and is cleared by
 * the destructor of the core it points to.
 */
#include "sdk/ZelSDK.h"

#include "sdk/chat/ChatManager.h"
#include "sdk/connect/ConnectManager.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/managers/ConversationManager.h"
#include "sdk/managers/ReceiptManager.h"
#include "sdk/managers/ReminderManager.h"
#include "sdk/managers/TaskManager.h"
#include "sdk/model/Constants.h"
#include "sdk/security/SecurityManager.h"

namespace zel {

namespace {
// Holds whatever setShared stored last; construction never sets it, so shared() stays null until
// the application publishes a core.
ZelSDK* g_shared = nullptr;
}

ZelSDK::ZelSDK(SDKConfig config)
    : m_config(std::move(config)) {
    init();
}

ZelSDK::~ZelSDK() {
    // Clear the global only when it points here, so destroying an older core leaves a newer
    // published one in place.
    if (g_shared == this) {
        g_shared = nullptr;
    }
    // The socket goes first and quietly, so nothing arrives while the
    // managers are taken down.
    m_connectManager->onlyDisconnect();
    // Released newest first. The security manager waits until the codec no longer points at it,
    // and the task and content managers go with the member destructors after this body.
    m_receiptManager.reset();
    m_reminderManager.reset();
    m_conversationManager.reset();
    m_channelManager.reset();
    m_chatManager.reset();
    m_connectManager.reset();
    // The codec is a shared_ptr that can outlive this core. Detach it only if it still holds this
    // core's security manager; a manager set by someone else is left alone.
    if (m_config.proto && m_config.proto->securityManager() == m_securityManager.get()) {
        m_config.proto->setSecurityManager(nullptr);
    }
    m_securityManager.reset();
}

void ZelSDK::init() {
    // A config whose proto was set to null gets a fresh client codec, so every later dereference
    // of proto is valid.
    if (!m_config.proto) {
        m_config.proto = std::make_shared<PacketCodec>(CodecSide::Client);
    }
    m_taskManager = std::make_unique<TaskManager>();
    m_messageContentManager = std::make_unique<MessageContentManager>();
    m_connectManager = std::make_unique<ConnectManager>(*this);
    m_chatManager = std::make_unique<ChatManager>(*this);
    m_channelManager = std::make_unique<ChannelManager>(*this);
    m_conversationManager = std::make_unique<ConversationManager>(*this);
    m_securityManager = std::make_unique<SecurityManager>();
    m_reminderManager = std::make_unique<ReminderManager>(*this);
    m_receiptManager = std::make_unique<ReceiptManager>(*this);
    // The codec encrypts payloads with this session's keys.
    if (!m_config.proto->securityManager()) {
        m_config.proto->setSecurityManager(m_securityManager.get());
    }
}

ZelSDK* ZelSDK::shared() {
    return g_shared;
}

void ZelSDK::setShared(ZelSDK* sdk) {
    g_shared = sdk;
}

void ZelSDK::registerContent(int type, ContentFactory factory) {
    m_messageContentManager->registerContent(type, std::move(factory));
}

void ZelSDK::registerFactor(ContentFactory fallback) {
    m_messageContentManager->registerFactor(std::move(fallback));
}

MessageContentPtr ZelSDK::getMessageContent(int type) const {
    return m_messageContentManager->getMessageContent(type);
}

bool ZelSDK::isSystemMessage(int type) {
    return isSystemMessageType(type);
}

void ZelSDK::connect() {
    m_connectManager->connect();
}

void ZelSDK::disconnect() {
    m_connectManager->disconnect();
}

void ZelSDK::onSubscribe(const Channel& target, SubscribeListener listener) {
    // Both overloads turn the target into a SubscribeTarget with parse before handing it to the
    // channel manager.
    m_channelManager->onSubscribe(SubscribeTarget::parse(target), std::move(listener));
}

void ZelSDK::onSubscribe(const QString& target, SubscribeListener listener) {
    m_channelManager->onSubscribe(SubscribeTarget::parse(target), std::move(listener));
}

void ZelSDK::onUnsubscribe(const Channel& target, UnsubscribeListener listener) {
    m_channelManager->onUnsubscribe(SubscribeTarget::parse(target), std::move(listener));
}

void ZelSDK::onUnsubscribe(const QString& target, UnsubscribeListener listener) {
    m_channelManager->onUnsubscribe(SubscribeTarget::parse(target), std::move(listener));
}

std::shared_ptr<MessageText> ZelSDK::newMessageText(const QString& text) {
    return std::make_shared<MessageText>(text);
}

Channel ZelSDK::newChannel(const QString& channelID, std::uint8_t channelType) {
    return Channel(channelID, channelType);
}

MessagePtr ZelSDK::newMessage() {
    return std::make_shared<Message>();
}

ChannelInfoPtr ZelSDK::newChannelInfo() {
    return std::make_shared<ChannelInfo>();
}

std::shared_ptr<MediaMessageContent> ZelSDK::newMediaMessageContent() {
    return std::make_shared<MediaMessageContent>();
}

MessageContentPtr ZelSDK::newMessageContent() {
    return std::make_shared<MessageContent>();
}

} // namespace zel
