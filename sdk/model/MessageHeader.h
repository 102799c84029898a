#pragma once

namespace zel {

// Packet header flags kept on a message.
struct MessageHeader {
    bool reddot = false; // counts toward the conversation's unread number
    bool dup = false;
    bool noPersist = false;
    bool syncOnce = false;

    bool operator==(const MessageHeader& other) const = default;
};

} // namespace zel
