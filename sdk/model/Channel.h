#pragma once

#include "sdk/model/Constants.h"
#include <QString>
#include <cstdint>
#include <optional>

namespace zel {

// An addressable channel: a person or a group (or a type the application adds).
struct Channel {
    QString channelID;
    std::uint8_t channelType = 0;

    Channel() = default;
    Channel(QString id, std::uint8_t type)
        : channelID(std::move(id))
        , channelType(type) {}

    // channelID, "-", decimal channelType: the key of every per-channel cache.
    QString getChannelKey() const;
    // Inverse of getChannelKey: the type after the last hyphen. None without a
    // hyphen or when that text is not a channel type number.
    static std::optional<Channel> fromChannelKey(const QString& key);
    bool isEqual(const Channel& other) const { return *this == other; }

    bool operator==(const Channel& other) const = default;
};

} // namespace zel
