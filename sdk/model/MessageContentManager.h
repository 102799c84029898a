#pragma once

#include "sdk/model/JsonUtil.h"
#include "sdk/model/MessageContent.h"
#include <QByteArrayView>
#include <functional>
#include <memory>
#include <unordered_map>

namespace zel {

// Makes a new content for a type number, or returns null.
using ContentFactory = std::function<MessageContentPtr(int type)>;

// The content registry: payload `type` to content class. One per SDK
// instance. Starts with the built-in registrations (text, image, signal) and a
// fallback for commands and system messages.
class MessageContentManager {
public:
    MessageContentManager();

    // A later registration for the same type replaces the earlier one.
    void registerContent(int type, ContentFactory factory);
    // The one fallback, consulted when a type's factory is missing or gives null.
    void registerFactor(ContentFactory fallback);
    // Always a fresh object: the registered class, else the fallback's, else
    // an UnknownContent remembering the type.
    MessageContentPtr getMessageContent(int type) const;

    // Payload decoding: parse once, pick the class by `type` (missing counts
    // as 0) and fill it. Null when the payload is not a UTF-8 JSON object.
    MessageContentPtr decodeContent(QByteArrayView payload) const;
    MessageContentPtr decodeContentObject(Json object, int depth = 0) const;

private:
    std::unordered_map<int, ContentFactory> m_factories;
    ContentFactory m_fallback;
};

} // namespace zel
