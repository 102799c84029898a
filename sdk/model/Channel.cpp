/*
 * Converts channels to and from the key "channelID-channelType".
 */
#include "sdk/model/Channel.h"

namespace zel {

QString Channel::getChannelKey() const {
    return channelID + QLatin1Char('-') + QString::number(channelType);
}

std::optional<Channel> Channel::fromChannelKey(const QString& key) {
    // The last hyphen, so ids may contain hyphens: "a-b-2" gives id "a-b" and type 2.
    const qsizetype hyphen = key.lastIndexOf(QLatin1Char('-'));
    if (hyphen < 0) {
        return std::nullopt;
    }
    const QStringView typeText = QStringView(key).sliced(hyphen + 1);
    if (typeText.isEmpty()) {
        return std::nullopt;
    }
    // Only digits, so signs or spaces that toUInt accepts are rejected; "300" fails the range
    // check below.
    for (QChar c : typeText) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const uint type = typeText.toUInt(&ok);
    if (!ok || type > 255) {
        return std::nullopt;
    }
    return Channel(key.left(hyphen), static_cast<std::uint8_t>(type));
}

} // namespace zel
