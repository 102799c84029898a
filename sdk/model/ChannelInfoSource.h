#pragma once

#include "sdk/model/ChannelInfo.h"

namespace zel {

// Where the model looks up cached channel information (the channel manager).
class ChannelInfoSource {
public:
    virtual ~ChannelInfoSource() = default;
    // The cached entry, or null; never fetches.
    virtual ChannelInfoPtr getChannelInfo(const Channel& channel) const = 0;
};

} // namespace zel
