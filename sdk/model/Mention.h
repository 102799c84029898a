#pragma once

#include <QStringList>
#include <optional>

namespace zel {

// Who a message mentions.
struct Mention {
    bool all = false;
    std::optional<QStringList> uids;
};

} // namespace zel
