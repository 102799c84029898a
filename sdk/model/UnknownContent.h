#pragma once

#include "sdk/model/Constants.h"
#include "sdk/model/MessageContent.h"

namespace zel {

// A payload of a type no class is registered for; keeps its real type.
class UnknownContent : public MessageContent {
public:
    int contentType() const override { return MessageContentType::unknown; }
    QString conversationDigest() const override;
    void decodeJSON(const Json& object) override;

    int realContentType = 0;
};

} // namespace zel
