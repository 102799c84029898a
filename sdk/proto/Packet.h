#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace zel {

// High four bits of a packet's first byte.
enum class PacketType : std::uint8_t {
    Reserved = 0,
    CONNECT = 1,
    CONNACK = 2,
    SEND = 3,
    SENDACK = 4,
    RECV = 5,
    RECVACK = 6,
    PING = 7,
    PONG = 8,
    DISCONNECT = 9,
    SUB = 10,
    SUBACK = 11,
};

// Reason codes of CONNACK, SENDACK, SUBACK and DISCONNECT.
enum class ReasonCode : std::uint8_t {
    unknown = 0,
    success = 1,
    authFail = 2,
    subscriberNotExist = 3,
    reasonInBlacklist = 4,
    reasonChannelNotExist = 5,
    reasonUserNotOnNode = 6,
    reasonSenderOffline = 7,
    msgKeyError = 8,
    payloadDecodeError = 9,
    forwardSendPacketError = 10,
    notAllowSend = 11,
    connectKick = 12,
    notInWhitelist = 13,
    queryTokenError = 14,
    systemError = 15,
    channelIDError = 16,
    nodeMatchError = 17,
    nodeNotMatch = 18,
    ban = 19,
    notSupportHeader = 20,
    clientKeyIsEmpty = 21,
    rateLimit = 22,
    notSupportChannelType = 23,
};

// A malformed packet, or one that cannot be written.
class PacketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Base of every packet: the fixed header flags.
class Packet {
public:
    virtual ~Packet() = default;
    virtual PacketType packetType() const = 0;

    bool dup = false;
    bool syncOnce = false;
    bool reddot = false;
    bool noPersist = false;
    // Set by decoding: bytes after the remaining-length field.
    std::uint32_t remainingLength = 0;

    template <class T>
    T* as() {
        return packetType() == T::Type ? static_cast<T*>(this) : nullptr;
    }
    template <class T>
    const T* as() const {
        return packetType() == T::Type ? static_cast<const T*>(this) : nullptr;
    }
};

using PacketPtr = std::shared_ptr<Packet>;

// Base of the concrete packet classes: ties the class to its type number.
template <PacketType T>
class PacketOf : public Packet {
public:
    static constexpr PacketType Type = T;
    PacketType packetType() const override { return T; }
};

} // namespace zel
