#pragma once

#include "sdk/model/Constants.h"
#include "sdk/model/MessageContent.h"

namespace zel {

// An end-to-end encrypted message this client cannot read (type 21000).
class SignalContent : public MessageContent {
public:
    int contentType() const override { return MessageContentType::signalMessage; }
};

} // namespace zel
