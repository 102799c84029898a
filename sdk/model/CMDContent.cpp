#include "sdk/model/CMDContent.h"

namespace zel {

// A missing or non-string cmd becomes empty, and a missing param becomes JSON null.
void CMDContent::decodeJSON(const Json& object) {
    cmd = JsonUtil::string(object, "cmd").value_or(QString());
    const Json* p = JsonUtil::field(object, "param");
    param = p ? *p : Json();
}

} // namespace zel
