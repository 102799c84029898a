/*
 * Tracks one typing entry per channel key, each holding a single-shot timer whose timeout removes
 * the entry. addTyping ignores the current user, and otherwise either restarts an existing entry
 * or creates and starts a new one and notifies listeners. removeTyping runs on expiry or when
 * called directly; it takes the entry out and notifies listeners with started false. Listeners are
 * stored in a map by increasing token.
 */
#include "app/services/TypingManager.h"

#include "app/services/TypingContent.h"
#include <QDateTime>

namespace zel {

Typing::Typing(QString fromUID, QString fromName, int interval, std::function<void()> onExpire)
    : fromUID(std::move(fromUID))
    , fromName(std::move(fromName)) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(interval);
    // The timer is the connection's context object, so the callback cannot fire once the timer is
    // destroyed.
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(onExpire));
}

TypingManager::TypingManager(std::function<QString()> currentUid)
    : m_currentUid(std::move(currentUid)) {}

void TypingManager::addTyping(const Channel& channel, const QString& fromUID,
                              const QString& fromName) {
    // Without a currentUid callback, no sender is filtered out.
    if (m_currentUid && fromUID == m_currentUid()) {
        return;
    }
    const QString key = channel.getChannelKey();
    // A second sender in the same channel only restarts the timer; the entry keeps the first
    // sender's uid and name, and no listener is notified.
    if (const auto it = m_typingMap.constFind(key); it != m_typingMap.constEnd()) {
        (*it)->restart();
        return;
    }
    auto typing = std::make_shared<Typing>(fromUID, fromName, m_interval,
                                           [this, channel]() { removeTyping(channel); });
    m_typingMap.insert(key, typing);
    typing->start();
    notify(channel, true);
}

void TypingManager::removeTyping(const Channel& channel) {
    std::shared_ptr<Typing> typing = m_typingMap.take(channel.getChannelKey());
    if (typing) {
        typing->stop();
        // The timer's own timeout may be what called us: it goes once the
        // event loop is back.
        QTimer::singleShot(0, [typing = std::move(typing)]() {});
    }
    // Listeners hear the stop even when the channel had no entry.
    notify(channel, false);
}

bool TypingManager::hasTyping(const Channel& channel) const {
    return m_typingMap.contains(channel.getChannelKey());
}

const Typing* TypingManager::getTyping(const Channel& channel) const {
    const auto it = m_typingMap.constFind(channel.getChannelKey());
    return it == m_typingMap.constEnd() ? nullptr : it->get();
}

MessagePtr TypingManager::getFakeTypingMessage(const Channel& channel) const {
    const Typing* typing = getTyping(channel);
    if (!typing) {
        return nullptr;
    }
    auto message = std::make_shared<Message>();
    message->channel = channel;
    message->timestamp = QDateTime::currentSecsSinceEpoch();
    message->fromUID = typing->fromUID;
    message->clientMsgNo = typing->fromUID;
    message->content = std::make_shared<TypingContent>(typing->fromUID, typing->fromName);
    return message;
}

TypingManager::Token TypingManager::addTypingListener(Listener listener) {
    // Pre-increment makes the first token 1, so 0 never names a listener.
    const Token token = ++m_lastToken;
    m_listeners.emplace(token, std::move(listener));
    return token;
}

void TypingManager::removeTypingListener(Token token) {
    m_listeners.erase(token);
}

void TypingManager::notify(const Channel& channel, bool started) {
    // Iterating a copy lets a listener add or remove listeners during the call without
    // invalidating the loop.
    const auto listeners = m_listeners;
    for (const auto& [token, listener] : listeners) {
        if (listener) {
            listener(channel, started);
        }
    }
}

} // namespace zel
