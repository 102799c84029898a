/*
 * A system message's whole JSON object is kept, and its display text is built from that object's
 * template and its `extra` names.
 */
#include "sdk/model/SystemContent.h"

namespace zel {

void SystemContent::decodeJSON(const Json& object) {
    // The entire object is stored, so displayText can reach both `content` and `extra`.
    content = object;
}

QString SystemContent::displayText() const {
    QString text = JsonUtil::string(content, "content").value_or(QString());
    const Json* extra = JsonUtil::field(content, "extra");
    if (!extra || !extra->is_array()) {
        return text;
    }
    // Example: "{0} invited {1}" with extra [{"name":"A"},{"name":"B"}] gives "A invited B".
    qsizetype n = 0;
    for (const Json& element : *extra) {
        const QString placeholder = QLatin1Char('{') + QString::number(n) + QLatin1Char('}');
        ++n;
        const qsizetype at = text.indexOf(placeholder);
        // A placeholder missing from the text is skipped, but n still advances for the next
        // element.
        if (at < 0) {
            continue;
        }
        // Only the first occurrence is replaced, and an element without a name leaves an empty
        // string.
        text.replace(at, placeholder.size(), JsonUtil::string(element, "name").value_or(QString()));
    }
    return text;
}

} // namespace zel
