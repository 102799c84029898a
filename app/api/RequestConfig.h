#pragma once

#include "sdk/model/JsonUtil.h"
#include <QByteArray>
#include <QList>
#include <functional>
#include <optional>

namespace zel {

// Per-call options.
struct RequestConfig {
    // Query parameters (an object); every value is percent-encoded.
    Json param = Json::object();
    // Body of a DELETE.
    std::optional<Json> data;
};

// The same with a result factory: the body becomes filled T objects (one per
// element of an array, one for an object, none for an empty body). T has
// fill(const Json&).
template <class T>
struct RequestConfigOf : RequestConfig {
    std::function<T()> resp = [] { return T(); };
};

// The whole reply, for the few callers that want the status too.
struct APIReply {
    int status = 0;
    Json body; // null when empty
};

} // namespace zel
