#pragma once

#include "sdk/model/Channel.h"
#include "sdk/model/JsonUtil.h"
#include <QString>
#include <memory>

namespace zel {

// Display data of a channel, cached by the channel manager.
class ChannelInfo {
public:
    Channel channel;
    QString title;
    QString logo;
    bool mute = false;
    bool top = false;
    bool online = false;
    std::int64_t lastOffline = 0;
    // The business server's further fields (an object).
    Json orgData = Json::object();
};

using ChannelInfoPtr = std::shared_ptr<ChannelInfo>;

} // namespace zel
