#pragma once

#include <cstdint>

// Small integer sets of the messaging core. The numbers travel on the wire or
// in payloads, so they never change.
namespace zel {

inline constexpr std::uint8_t ChannelTypePerson = 1;
inline constexpr std::uint8_t ChannelTypeGroup = 2;
// Default type of a subscription channel named by a plain string.
inline constexpr std::uint8_t ChannelTypeSubscribe = 7;

enum class MessageStatus : int { Wait = 0, Normal = 1, Fail = 2 };

enum class StreamFlag : int { START = 0, ING = 1, END = 2 };

enum class ReminderType : int { ReminderTypeMentionMe = 1, ReminderTypeApplyJoinGroup = 2 };

enum class PullMode : int { Down = 0, Up = 1 };

enum class ConversationAction : int { add = 0, update = 1, remove = 2 };

// Built-in content type numbers; the application's own are defined with its
// content classes.
namespace MessageContentType {
inline constexpr int unknown = 0;
inline constexpr int text = 1;
inline constexpr int image = 2;
inline constexpr int stream = 98;
inline constexpr int cmd = 99;
inline constexpr int signalMessage = 21000;
// Types of this range are system messages.
inline constexpr int systemMessageMin = 1000;
inline constexpr int systemMessageMax = 2000;
} // namespace MessageContentType

inline constexpr bool isSystemMessageType(int type) {
    return type >= MessageContentType::systemMessageMin &&
           type <= MessageContentType::systemMessageMax;
}

} // namespace zel
