#pragma once

#include "sdk/model/JsonUtil.h"
#include <QString>
#include <memory>
#include <optional>

namespace zel {

class MessageContent;
class MessageContentManager;

// The quoted message of a reply.
struct Reply {
    QString messageID;
    std::int64_t messageSeq = 0;
    QString fromUID;
    QString fromName;
    std::optional<QString> rootMessageID;
    std::shared_ptr<MessageContent> content;

    // message_id, message_seq, from_uid, from_name, then root_message_id and
    // payload (the content's full object) when set.
    Json encode() const;
    // Reads the same keys; the payload becomes a content from the registry.
    // depth counts the replies around this one (nesting is bounded).
    static Reply decode(const Json& obj, const MessageContentManager& registry, int depth = 0);
};

} // namespace zel
