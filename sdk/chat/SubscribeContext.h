#pragma once

#include "sdk/model/Channel.h"
#include "sdk/model/JsonUtil.h"
#include "sdk/model/Message.h"
#include "sdk/proto/SubPacket.h"
#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace zel {

// Called with each received message of the channel (reasonCode 0), and with
// a null message and the server's reason code when it answers the SUB.
using SubscribeListener = std::function<void(const MessagePtr& message, int reasonCode)>;
// Called with the server's reason code when it answers the unsubscription.
using UnsubscribeListener = std::function<void(int reasonCode)>;

// The parameters of a subscription: texts by key, in the order first given.
struct SubscribeOptions {
    Json param = Json::object();
};

// One pending or live (un)subscription of a channel.
struct SubscribeListenerState {
    SubscribeAction action = SubscribeAction::subscribe;
    SubscribeListener listener;     // subscribe states
    UnsubscribeListener unlistener; // unsubscribe states
    SubscribeOptions options;
    bool sending = false;  // a SUB is on its way
    bool handleOk = false; // the server has answered
};

// The subscription records of one channel: at most one state per action.
struct SubscribeContext {
    Channel channel;
    QList<std::shared_ptr<SubscribeListenerState>> listenerStates;

    std::shared_ptr<SubscribeListenerState> state(SubscribeAction action) const {
        for (const auto& s : listenerStates) {
            if (s->action == action) {
                return s;
            }
        }
        return nullptr;
    }
};

// A subscription target: "ID?a=x&b=y" split into the channel ID and its
// parameters. The key of a pair is the text before its first "=", the value
// the text after it up to the next "=" or the end; pairs without "=" are
// dropped. Text targets get channel type 7, Channel targets keep theirs.
struct SubscribeTarget {
    Channel channel;
    SubscribeOptions options;

    static SubscribeTarget parse(const QString& text);
    static SubscribeTarget parse(const Channel& channel);
};

} // namespace zel
