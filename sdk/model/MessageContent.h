#pragma once

#include "sdk/model/JsonUtil.h"
#include "sdk/model/Mention.h"
#include "sdk/model/Reply.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace zel {

class MessageContentManager;

// Base of every payload kind. A subclass overrides encodeJSON/decodeJSON for
// its own keys and, where it has them, contentType and conversationDigest.
class MessageContent {
public:
    // Replies quoting replies are decoded this many levels deep at most.
    static constexpr int maxReplyDepth = 8;

    MessageContent() = default;
    virtual ~MessageContent() = default;

    // The payload's `type`. The base keeps the decoded value.
    virtual int contentType() const { return m_contentType; }
    void setContentType(int type) { m_contentType = type; }
    // One-line summary for lists and notifications.
    virtual QString conversationDigest() const { return m_conversationDigest; }
    void setConversationDigest(const QString& digest) { m_conversationDigest = digest; }

    // The class's own fields (base: an empty object / nothing).
    virtual Json encodeJSON() const;
    virtual void decodeJSON(const Json& object);

    // Own keys, then type, mention and reply.
    Json encodeObject() const;
    // UTF-8 JSON text of encodeObject().
    QByteArray encode() const;
    // Parses the bytes and fills this content; false when they are not a
    // UTF-8 JSON object (the caller drops the message).
    bool decode(QByteArrayView bytes, const MessageContentManager& registry);
    // The same from a parsed object; depth counts enclosing replies.
    void decodeObject(Json object, const MessageContentManager& registry, int depth = 0);

    bool isVisiable(const QString& uid) const;

    Json contentObj; // the whole object of the last decode
    std::optional<Mention> mention;
    std::optional<Reply> reply;
    std::optional<QStringList> visibles;
    std::optional<QStringList> invisibles;

private:
    int m_contentType = 0;
    QString m_conversationDigest;
};

using MessageContentPtr = std::shared_ptr<MessageContent>;

} // namespace zel
