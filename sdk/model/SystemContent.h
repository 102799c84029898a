#pragma once

#include "sdk/model/MessageContent.h"

namespace zel {

// A system message (types 1000 to 2000): a template with {n} placeholders
// filled from the names of its `extra` array.
class SystemContent : public MessageContent {
public:
    QString conversationDigest() const override { return displayText(); }
    void decodeJSON(const Json& object) override;

    QString displayText() const;

    Json content; // the whole decoded object
};

} // namespace zel
