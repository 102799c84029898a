/*
 * Content for unregistered types: a fixed digest and the payload's real type number.
 */
#include "sdk/model/UnknownContent.h"

namespace zel {

QString UnknownContent::conversationDigest() const {
    return QStringLiteral("[未知消息]");
}

void UnknownContent::decodeJSON(const Json& object) {
    // Set again from the decoded object, which gives the same type that getMessageContent
    // received.
    realContentType = JsonUtil::int32(object, "type").value_or(0);
}

} // namespace zel
