/*
 * Writes and reads the quoted-message block of a reply. The quoted content travels as its full
 * encoded object, including its `type`. So decoding can ask the registry for the right class and
 * recurse through decodeContentObject, which leads back here for quotes of quotes.
 */
#include "sdk/model/Reply.h"

#include "sdk/model/MessageContent.h"
#include "sdk/model/MessageContentManager.h"

namespace zel {

Json Reply::encode() const {
    Json obj = Json::object();
    obj["message_id"] = messageID.toStdString();
    obj["message_seq"] = messageSeq;
    obj["from_uid"] = fromUID.toStdString();
    obj["from_name"] = fromName.toStdString();
    // Absent unless set; decoding leaves it empty when the key is missing.
    if (rootMessageID) {
        obj["root_message_id"] = rootMessageID->toStdString();
    }
    if (content) {
        // encodeObject includes `type`, which decodeContentObject needs to choose the class.
        obj["payload"] = content->encodeObject();
    }
    return obj;
}

Reply Reply::decode(const Json& obj, const MessageContentManager& registry, int depth) {
    Reply reply;
    reply.messageID = JsonUtil::idString(obj, "message_id").value_or(QString());
    // Missing keys become empty strings or 0.
    reply.messageSeq = JsonUtil::integer(obj, "message_seq").value_or(0);
    reply.fromUID = JsonUtil::string(obj, "from_uid").value_or(QString());
    reply.fromName = JsonUtil::string(obj, "from_name").value_or(QString());
    reply.rootMessageID = JsonUtil::idString(obj, "root_message_id");
    const Json* payload = JsonUtil::field(obj, "payload");
    // Quotes of quotes are cut off at a fixed depth so that a crafted payload
    // cannot recurse without bound.
    if (payload && payload->is_object() && depth < MessageContent::maxReplyDepth) {
        // A reply at depth 0 to 7 decodes its payload at depth 1 to 8. A reply at depth 8 keeps
        // its ids and names but has no content.
        reply.content = registry.decodeContentObject(*payload, depth + 1);
    }
    return reply;
}

} // namespace zel
