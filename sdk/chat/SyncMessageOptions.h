#pragma once

#include "sdk/model/Constants.h"
#include <cstdint>
#include <optional>

namespace zel {

// One page of message history, as the application asks for it. The core
// passes it to the provider unchanged.
struct SyncMessageOptions {
    std::int64_t startMessageSeq = 0;
    std::int64_t endMessageSeq = 0;
    int limit = 30;
    std::optional<PullMode> pullMode;
};

} // namespace zel
