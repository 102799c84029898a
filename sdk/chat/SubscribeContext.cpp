/*
 * Splits a subscription target such as "ID?a=x&b=y" into a channel ID and key/value parameters.
 * Both parse overloads share one parser and differ only in the channel type they give it.
 */
#include "sdk/chat/SubscribeContext.h"

#include "sdk/model/Constants.h"

namespace zel {

namespace {

SubscribeTarget parseWithType(const QString& text, std::uint8_t channelType) {
    SubscribeTarget target;
    const qsizetype question = text.indexOf(QLatin1Char('?'));
    // Everything after the first '?' is the query. "room?" yields ID "room" and one empty pair,
    // which is dropped for lacking '='.
    target.channel = Channel(question < 0 ? text : text.left(question), channelType);
    if (question < 0) {
        return target;
    }
    const QStringList pairs = text.mid(question + 1).split(QLatin1Char('&'));
    for (const QString& pair : pairs) {
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals < 0) {
            continue;
        }
        // Example: "a=1=2" gives key "a" and value "1", "a=" gives an empty value, and a later
        // pair with the same key overwrites the earlier one.
        const qsizetype next = pair.indexOf(QLatin1Char('='), equals + 1);
        const QString key = pair.left(equals);
        const QString value =
                next < 0 ? pair.mid(equals + 1) : pair.mid(equals + 1, next - equals - 1);
        target.options.param[key.toStdString()] = value.toStdString();
    }
    return target;
}

} // namespace

SubscribeTarget SubscribeTarget::parse(const QString& text) {
    return parseWithType(text, ChannelTypeSubscribe);
}

SubscribeTarget SubscribeTarget::parse(const Channel& channel) {
    return parseWithType(channel.channelID, channel.channelType);
}

} // namespace zel
