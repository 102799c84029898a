/*
 * Maps a payload's `type` number to a content class and decodes payloads into it. Factories are
 * looked up by type first, then the single fallback, and last a fresh UnknownContent is made.
 * Decoding parses the JSON once, picks the class from the object's `type`, and then lets the
 * content fill itself, passing this registry on so quoted replies are decoded the same way.
 */
#include "sdk/model/MessageContentManager.h"

#include "sdk/model/CMDContent.h"
#include "sdk/model/Constants.h"
#include "sdk/model/MessageImage.h"
#include "sdk/model/MessageText.h"
#include "sdk/model/SignalContent.h"
#include "sdk/model/SystemContent.h"
#include "sdk/model/UnknownContent.h"

namespace zel {

MessageContentManager::MessageContentManager() {
    // The fallback covers the system-message range and cmd. For any other type it returns null, so
    // getMessageContent goes on to UnknownContent.
    registerFactor([](int type) -> MessageContentPtr {
        if (isSystemMessageType(type)) {
            return std::make_shared<SystemContent>();
        }
        if (type == MessageContentType::cmd) {
            return std::make_shared<CMDContent>();
        }
        return nullptr;
    });
    registerContent(MessageContentType::text, [](int) { return std::make_shared<MessageText>(); });
    registerContent(MessageContentType::image,
                    [](int) { return std::make_shared<MessageImage>(); });
    registerContent(MessageContentType::signalMessage,
                    [](int) { return std::make_shared<SignalContent>(); });
}

void MessageContentManager::registerContent(int type, ContentFactory factory) {
    // Assigning by key means a second registration for the same type replaces the first.
    m_factories[type] = std::move(factory);
}

void MessageContentManager::registerFactor(ContentFactory fallback) {
    m_fallback = std::move(fallback);
}

MessageContentPtr MessageContentManager::getMessageContent(int type) const {
    // A registered factory that is empty or returns null does not end the lookup: the fallback is
    // tried next.
    if (const auto it = m_factories.find(type); it != m_factories.end() && it->second) {
        if (MessageContentPtr content = it->second(type)) {
            return content;
        }
    }
    if (m_fallback) {
        if (MessageContentPtr content = m_fallback(type)) {
            return content;
        }
    }
    // Example: type 99 with no factory and a null fallback gives an UnknownContent with
    // realContentType 99, while its contentType() reports the unknown type.
    auto unknown = std::make_shared<UnknownContent>();
    unknown->realContentType = type;
    return unknown;
}

MessageContentPtr MessageContentManager::decodeContent(QByteArrayView payload) const {
    std::optional<Json> object = JsonUtil::parse(
            std::string_view(payload.data(), static_cast<std::size_t>(payload.size())));
    // Text that does not parse, or a JSON array or scalar, gives null instead of a content.
    if (!object || !object->is_object()) {
        return nullptr;
    }
    return decodeContentObject(std::move(*object));
}

MessageContentPtr MessageContentManager::decodeContentObject(Json object, int depth) const {
    if (!object.is_object()) {
        return nullptr;
    }
    // A missing or non-integer `type` counts as 0 and goes through the same lookup.
    const int type = JsonUtil::int32(object, "type").value_or(0);
    MessageContentPtr content = getMessageContent(type);
    // The object is moved into the content. depth is passed on so that nested reply payloads stay
    // bounded.
    content->decodeObject(std::move(object), *this, depth);
    return content;
}

} // namespace zel
