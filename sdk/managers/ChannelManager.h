#pragma once

#include "sdk/ListenerList.h"
#include "sdk/Result.h"
#include "sdk/chat/SubscribeContext.h"
#include "sdk/model/Channel.h"
#include "sdk/model/ChannelInfo.h"
#include "sdk/model/ChannelInfoSource.h"
#include "sdk/model/Subscriber.h"
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

namespace zel {

class SubackPacket;
class ZelSDK;

// Caches channel display data and group members, filled on demand through
// the provider, and keeps the channel subscriptions.
class ChannelManager : public QObject, public ChannelInfoSource {
public:
    using Listener = std::function<void(const ChannelInfoPtr& channelInfo)>;
    using SubscriberChangeListener = std::function<void(const Channel& channel)>;

    explicit ChannelManager(ZelSDK& sdk);

    // Fetches through channelInfoCallback unless a fetch of the channel is
    // running (then it completes at once). The result goes to the cache and,
    // when there is one, to the listeners.
    void fetchChannelInfo(const Channel& channel, Completion<void> done = {});
    // The cached entry or null; never fetches.
    ChannelInfoPtr getChannelInfo(const Channel& channel) const override;
    void setChannleInfoForCache(const ChannelInfoPtr& channelInfo);
    ChannelInfoPtr deleteChannelInfo(const Channel& channel);
    bool isFetching(const Channel& channel) const;

    ListenerToken addListener(Listener listener) { return m_listeners.add(std::move(listener)); }
    void removeListener(ListenerToken token) { m_listeners.remove(token); }
    void notifyListeners(const ChannelInfoPtr& channelInfo) { m_listeners.notify(channelInfo); }

    // Members changed since the version of the last cached member, merged by uid.
    void syncSubscribes(const Channel& channel, Completion<void> done = {});
    // Cached members not marked deleted, in cache order.
    QList<SubscriberPtr> getSubscribes(const Channel& channel) const;
    SubscriberPtr getSubscribeOfMe(const Channel& channel) const;

    ListenerToken addSubscriberChangeListener(SubscriberChangeListener listener) {
        return m_subscriberChangeListeners.add(std::move(listener));
    }
    void removeSubscriberChangeListener(ListenerToken token) {
        m_subscriberChangeListeners.remove(token);
    }

    // Subscriptions.
    void onSubscribe(const SubscribeTarget& target, SubscribeListener listener);
    void onUnsubscribe(const SubscribeTarget& target, UnsubscribeListener listener);
    // Sends every live subscription again (at every successful CONNACK).
    void reSubscribe();
    void handleSuback(const SubackPacket& packet);
    void notifySubscribeIfNeed(const MessagePtr& message);
    const QList<SubscribeContext>& subscriberContexts() const { return m_subscriberContexts; }

private:
    SubscribeContext& contextFor(const Channel& channel);
    void executeSubscribeContext();

    ZelSDK& m_sdk;
    // An entry may hold null after a fetch that returned nothing.
    QHash<QString, ChannelInfoPtr> m_channelInfocacheMap;
    QSet<QString> m_requestQueueMap;
    ListenerList<const ChannelInfoPtr&> m_listeners;
    QHash<QString, QList<SubscriberPtr>> m_subscribeCacheMap;
    QSet<QString> m_requestSubscribeQueueMap;
    ListenerList<const Channel&> m_subscriberChangeListeners;
    QList<SubscribeContext> m_subscriberContexts;
};

} // namespace zel
