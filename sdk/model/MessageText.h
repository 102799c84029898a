/*
 * Text content: the text is its only own field and also serves as its list digest.
 */
#pragma once

#include "sdk/model/Constants.h"
#include "sdk/model/MessageContent.h"

namespace zel {

// Plain text (type 1).
class MessageText : public MessageContent {
public:
    MessageText() = default;
    explicit MessageText(QString text)
        : text(std::move(text)) {}

    int contentType() const override { return MessageContentType::text; }
    // Returns the whole text, not shortened.
    QString conversationDigest() const override { return text; }
    Json encodeJSON() const override;
    void decodeJSON(const Json& object) override;

    QString text;
};

} // namespace zel
