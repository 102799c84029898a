#include "sdk/managers/ChannelManager.h"

#include "sdk/SdkLog.h"
#include "sdk/ZelSDK.h"
#include "sdk/connect/ConnectManager.h"
#include "sdk/proto/SubPacket.h"
#include "sdk/proto/SubackPacket.h"

namespace zel {

ChannelManager::ChannelManager(ZelSDK& sdk)
    : m_sdk(sdk) {}

void ChannelManager::fetchChannelInfo(const Channel& channel, Completion<void> done) {
    const QString key = channel.getChannelKey();
    // The running fetch tells everybody through the listeners.
    if (m_requestQueueMap.contains(key)) {
        complete<void>(done, {});
        return;
    }
    const auto& callback = m_sdk.config().provider.channelInfoCallback;
    if (!callback) {
        complete<void>(done, {});
        return;
    }
    m_requestQueueMap.insert(key);
    callback(channel, [self = QPointer<ChannelManager>(this), key,
                       done = std::move(done)](Result<ChannelInfoPtr> result) {
        if (!self) {
            return;
        }
        self->m_requestQueueMap.remove(key);
        if (!result) {
            complete<void>(done, Failure{result.error()});
            return;
        }
        ChannelInfoPtr info = std::move(result).value();
        self->m_channelInfocacheMap.insert(key, info);
        if (info) {
            self->m_listeners.notify(info);
        }
        complete<void>(done, {});
    });
}

ChannelInfoPtr ChannelManager::getChannelInfo(const Channel& channel) const {
    return m_channelInfocacheMap.value(channel.getChannelKey());
}

void ChannelManager::setChannleInfoForCache(const ChannelInfoPtr& channelInfo) {
    if (channelInfo) {
        m_channelInfocacheMap.insert(channelInfo->channel.getChannelKey(), channelInfo);
    }
}

ChannelInfoPtr ChannelManager::deleteChannelInfo(const Channel& channel) {
    return m_channelInfocacheMap.take(channel.getChannelKey());
}

bool ChannelManager::isFetching(const Channel& channel) const {
    return m_requestQueueMap.contains(channel.getChannelKey());
}

void ChannelManager::syncSubscribes(const Channel& channel, Completion<void> done) {
    const QString key = channel.getChannelKey();
    if (m_requestSubscribeQueueMap.contains(key)) {
        complete<void>(done, {});
        return;
    }
    const auto& callback = m_sdk.config().provider.syncSubscribersCallback;
    if (!callback) {
        complete<void>(done, Failure{QStringLiteral("没有设置ZelSDK.shared().config.provider."
                                                    "syncSubscribersCallback")});
        return;
    }
    m_requestSubscribeQueueMap.insert(key);
    const QList<SubscriberPtr>& cached = m_subscribeCacheMap[key];
    const std::int64_t version = cached.isEmpty() || !cached.last() ? 0 : cached.last()->version;
    callback(channel, version,
             [self = QPointer<ChannelManager>(this), key, channel,
              done = std::move(done)](Result<QList<SubscriberPtr>> result) {
                 if (!self) {
                     return;
                 }
                 self->m_requestSubscribeQueueMap.remove(key);
                 if (!result) {
                     complete<void>(done, Failure{result.error()});
                     return;
                 }
                 QList<SubscriberPtr>& members = self->m_subscribeCacheMap[key];
                 for (const SubscriberPtr& incoming : std::as_const(result.value())) {
                     if (!incoming) {
                         continue;
                     }
                     bool replaced = false;
                     for (SubscriberPtr& member : members) {
                         if (member && member->uid == incoming->uid) {
                             member = incoming;
                             replaced = true;
                             break;
                         }
                     }
                     if (!replaced) {
                         members.append(incoming);
                     }
                 }
                 self->m_subscriberChangeListeners.notify(channel);
                 complete<void>(done, {});
             });
}

QList<SubscriberPtr> ChannelManager::getSubscribes(const Channel& channel) const {
    QList<SubscriberPtr> result;
    const auto it = m_subscribeCacheMap.constFind(channel.getChannelKey());
    if (it == m_subscribeCacheMap.cend()) {
        return result;
    }
    for (const SubscriberPtr& member : *it) {
        if (member && member->isDeleted == 0) {
            result.append(member);
        }
    }
    return result;
}

SubscriberPtr ChannelManager::getSubscribeOfMe(const Channel& channel) const {
    const QString& uid = m_sdk.config().uid;
    const QList<SubscriberPtr> members = getSubscribes(channel);
    for (const SubscriberPtr& member : members) {
        if (member->uid == uid) {
            return member;
        }
    }
    return nullptr;
}

SubscribeContext& ChannelManager::contextFor(const Channel& channel) {
    for (SubscribeContext& context : m_subscriberContexts) {
        if (context.channel == channel) {
            return context;
        }
    }
    m_subscriberContexts.append(SubscribeContext{channel, {}});
    return m_subscriberContexts.last();
}

void ChannelManager::onSubscribe(const SubscribeTarget& target, SubscribeListener listener) {
    SubscribeContext& context = contextFor(target.channel);
    std::shared_ptr<SubscribeListenerState> state = context.state(SubscribeAction::subscribe);
    if (state) {
        // A new request: its parameters must reach the server even when the
        // previous SUB is still unanswered.
        state->handleOk = false;
        state->sending = false;
    } else {
        state = std::make_shared<SubscribeListenerState>();
        state->action = SubscribeAction::subscribe;
        context.listenerStates.append(state);
    }
    state->listener = std::move(listener);
    state->options = target.options;
    qCInfo(zelSdk) << "onSubscribe-->" << context.listenerStates.size();
    executeSubscribeContext();
}

void ChannelManager::onUnsubscribe(const SubscribeTarget& target, UnsubscribeListener listener) {
    SubscribeContext& context = contextFor(target.channel);
    std::shared_ptr<SubscribeListenerState> state = context.state(SubscribeAction::unsubscribe);
    if (state) {
        state->handleOk = false;
        state->sending = false;
    } else {
        state = std::make_shared<SubscribeListenerState>();
        state->action = SubscribeAction::unsubscribe;
        context.listenerStates.append(state);
    }
    state->unlistener = std::move(listener);
    state->options = {};
    executeSubscribeContext();
}

void ChannelManager::executeSubscribeContext() {
    // Copied: sending never changes the contexts, but keep the walk safe.
    const QList<SubscribeContext> contexts = m_subscriberContexts;
    for (const SubscribeContext& context : contexts) {
        for (const auto& state : context.listenerStates) {
            if (state->handleOk || state->sending) {
                continue;
            }
            state->sending = true;
            qCInfo(zelSdk) << "sendSubscribe---->" << static_cast<int>(state->action);
            SubPacket packet;
            packet.channelID = context.channel.channelID.toStdString();
            packet.channelType = context.channel.channelType;
            packet.action = static_cast<std::uint8_t>(state->action);
            if (state->action == SubscribeAction::subscribe) {
                packet.param = JsonUtil::dump(state->options.param);
            }
            m_sdk.connectManager().sendPacket(packet);
        }
    }
}

void ChannelManager::handleSuback(const SubackPacket& packet) {
    const Channel channel(QString::fromStdString(packet.channelID), packet.channelType);
    const auto action = static_cast<SubscribeAction>(packet.action);
    std::vector<SubscribeListener> subscribed;
    std::vector<UnsubscribeListener> unsubscribed;
    bool removeContext = false;
    for (const SubscribeContext& context : std::as_const(m_subscriberContexts)) {
        if (!(context.channel == channel)) {
            continue;
        }
        for (const auto& state : context.listenerStates) {
            if (state->handleOk) {
                continue;
            }
            state->handleOk = true;
            if (action == SubscribeAction::subscribe &&
                state->action == SubscribeAction::subscribe && state->listener) {
                subscribed.push_back(state->listener);
            } else if (action == SubscribeAction::unsubscribe &&
                       state->action == SubscribeAction::unsubscribe && state->unlistener) {
                unsubscribed.push_back(state->unlistener);
            }
        }
        if (action == SubscribeAction::unsubscribe) {
            removeContext = true;
        }
    }
    if (removeContext) {
        m_subscriberContexts.removeIf(
                [&channel](const SubscribeContext& context) { return context.channel == channel; });
    }
    // Called after the records are settled, so a listener may subscribe again.
    for (const auto& listener : subscribed) {
        invokeListener(listener, MessagePtr(), int(packet.reasonCode));
    }
    for (const auto& listener : unsubscribed) {
        invokeListener(listener, int(packet.reasonCode));
    }
}

void ChannelManager::notifySubscribeIfNeed(const MessagePtr& message) {
    if (!message) {
        return;
    }
    std::vector<SubscribeListener> listeners;
    for (const SubscribeContext& context : std::as_const(m_subscriberContexts)) {
        if (!(context.channel == message->channel)) {
            continue;
        }
        for (const auto& state : context.listenerStates) {
            if (state->action == SubscribeAction::subscribe && state->listener) {
                listeners.push_back(state->listener);
            }
        }
    }
    for (const auto& listener : listeners) {
        invokeListener(listener, message, 0);
    }
}

void ChannelManager::reSubscribe() {
    for (const SubscribeContext& context : std::as_const(m_subscriberContexts)) {
        for (const auto& state : context.listenerStates) {
            state->handleOk = false;
            state->sending = false;
        }
    }
    executeSubscribeContext();
}

} // namespace zel
