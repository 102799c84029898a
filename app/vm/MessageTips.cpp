/*
 * Builds the notice texts that replace revoked and burn-after-reading messages. Names come from
 * the SDK's channel cache; a person not yet cached reads "--" and a fetch is started.
 */
#include "app/vm/MessageTips.h"

#include "app/core/ZelApp.h"
#include "sdk/ZelSDK.h"
#include "sdk/managers/ChannelManager.h"

namespace zel {

namespace {

// The cached person's title, or "--" after asking for it.
QString personTitle(ZelApp& app, const QString& uid) {
    ChannelManager& channels = app.sdk().channelManager();
    const Channel person(uid, ChannelTypePerson);
    if (const ChannelInfoPtr info = channels.getChannelInfo(person)) {
        return info->title;
    }
    // An empty uid is never fetched, but it still reads "--".
    if (!uid.isEmpty()) {
        channels.fetchChannelInfo(person);
    }
    return QStringLiteral("--");
}

} // namespace

QString MessageTips::revokeTip(ZelApp& app, const Message& message) {
    const QString revoker = message.remoteExtra ? message.remoteExtra->revoker : QString();
    const QString me = app.loginInfo().uid;
    // The viewer is recognised by the revoker matching the login uid. An empty revoker never
    // counts as the viewer and falls to the lower branches, where its title is looked up for an
    // empty uid.
    if (!revoker.isEmpty() && revoker == me) {
        if (revoker != message.fromUID) {
            return QStringLiteral("你撤回了成员“") + personTitle(app, message.fromUID) +
                   QStringLiteral("”的一条消息");
        }
        return QStringLiteral("你撤回了一条消息");
    }
    const QString name = personTitle(app, revoker);
    if (revoker != message.fromUID) {
        return name + QStringLiteral("撤回了一条成员消息");
    }
    return name + QStringLiteral("撤回了一条消息");
}

QString MessageTips::flameTip(const Message&) {
    return QStringLiteral("[此消息为阅后即焚消息，请在手机端查看]");
}

// Only content whose "flame" reads as the integer 1 counts; a missing content or any other value
// gives false.
bool MessageTips::isFlame(const Message& message) {
    return message.content && JsonUtil::integer(message.content->contentObj, "flame") ==
                                      std::optional<std::int64_t>(1);
}

} // namespace zel
