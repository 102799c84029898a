/*
 * Stores the text under the payload key `content` and reads it back from there.
 */
#include "sdk/model/MessageText.h"

namespace zel {

Json MessageText::encodeJSON() const {
    Json obj = Json::object();
    obj["content"] = text.toStdString();
    return obj;
}

void MessageText::decodeJSON(const Json& object) {
    // A missing or non-string key leaves the text empty.
    text = JsonUtil::string(object, "content").value_or(QString());
}

} // namespace zel
