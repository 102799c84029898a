#pragma once

#include "sdk/model/Setting.h"

namespace zel {

// How one message is sent.
struct SendOptions {
    Setting setting;
    bool noPersist = false; // header flag: the server does not store it
    bool reddot = true;     // header flag: counts toward the receiver's unread number
};

} // namespace zel
