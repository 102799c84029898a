/*
 * Converts message contents to and from JSON. encodeObject takes the subclass's own keys from
 * encodeJSON and adds the shared type, mention and reply keys; encode turns that object into UTF-8
 * text. decode parses bytes into an object, and decodeObject fills the shared fields before it
 * hands the object to the subclass's decodeJSON. isVisiable checks a uid against the visibles and
 * invisibles lists.
 */
#include "sdk/model/MessageContent.h"

#include "sdk/model/MessageContentManager.h"

namespace zel {

Json MessageContent::encodeJSON() const {
    return Json::object();
}

void MessageContent::decodeJSON(const Json&) {}

Json MessageContent::encodeObject() const {
    Json obj = encodeJSON();
    // A subclass that returns a non-object gets an empty object instead, so the shared keys can
    // still be added.
    if (!obj.is_object()) {
        obj = Json::object();
    }
    // Written after the subclass's keys, so it overwrites any `type` the subclass set.
    obj["type"] = contentType();
    if (mention) {
        Json m = Json::object();
        if (mention->all) {
            // `all` is written only when true, as 1; decodeObject treats only the integer 1 as
            // true.
            m["all"] = 1;
        }
        if (mention->uids) {
            Json uids = Json::array();
            for (const QString& uid : *mention->uids) {
                uids.push_back(uid.toStdString());
            }
            m["uids"] = std::move(uids);
        }
        obj["mention"] = std::move(m);
    }
    if (reply) {
        obj["reply"] = reply->encode();
    }
    return obj;
}

QByteArray MessageContent::encode() const {
    const std::string text = JsonUtil::dump(encodeObject());
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

bool MessageContent::decode(QByteArrayView bytes, const MessageContentManager& registry) {
    std::optional<Json> object =
            JsonUtil::parse(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
    if (!object || !object->is_object()) {
        return false;
    }
    decodeObject(std::move(*object), registry);
    return true;
}

void MessageContent::decodeObject(Json object, const MessageContentManager& registry, int depth) {
    // The subclass's decodeJSON runs last and gets this stored object, after the shared fields are
    // set.
    contentObj = std::move(object);
    m_contentType = JsonUtil::int32(contentObj, "type").value_or(0);

    // Reset before each decode, so a reused content does not keep an old mention or reply.
    mention.reset();
    if (const Json* m = JsonUtil::field(contentObj, "mention"); m && m->is_object()) {
        Mention value;
        value.all = JsonUtil::integer(*m, "all") == std::optional<std::int64_t>(1);
        value.uids = JsonUtil::stringList(*m, "uids");
        mention = std::move(value);
    }
    reply.reset();
    if (const Json* r = JsonUtil::field(contentObj, "reply"); r && r->is_object()) {
        // depth goes on to Reply::decode, which stops decoding quoted payloads at maxReplyDepth.
        reply = Reply::decode(*r, registry, depth);
    }
    visibles = JsonUtil::stringList(contentObj, "visibles");
    invisibles = JsonUtil::stringList(contentObj, "invisibles");
    decodeJSON(contentObj);
}

bool MessageContent::isVisiable(const QString& uid) const {
    // An absent or empty list places no limit. For example, with visibles ["a"], uid "b" is hidden
    // and uid "a" is shown, unless "a" is also in invisibles.
    if (visibles && !visibles->isEmpty() && !visibles->contains(uid)) {
        return false;
    }
    if (invisibles && !invisibles->isEmpty() && invisibles->contains(uid)) {
        return false;
    }
    return true;
}

} // namespace zel
