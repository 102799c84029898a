/*
 * Wraps one core RecentConversation for the conversation list and reads its fields live, looking
 * up the channel's information in the SDK's channel manager whenever it is needed. Pin state is
 * kept as an integer "top" entry in the conversation's extra JSON, and sortKey combines that flag
 * with the timestamp. The avatar address is built from the channel logo and the app's avatar cache
 * tag.
 */
#include "app/vm/ConversationWrap.h"

#include "app/core/ZelApp.h"
#include "app/datasource/CommonDataSource.h"
#include "app/datasource/DataSource.h"
#include "sdk/ZelSDK.h"
#include "sdk/managers/ChannelManager.h"

namespace zel {

ConversationWrap::ConversationWrap(RecentConversationPtr conversation, ZelApp& app)
    : m_conversation(conversation ? std::move(conversation)
                                  : std::make_shared<RecentConversation>())
    , m_app(app) {}

void ConversationWrap::setConversation(RecentConversationPtr conversation) {
    // A null argument leaves the current conversation in place.
    if (conversation) {
        m_conversation = std::move(conversation);
    }
}

ChannelInfoPtr ConversationWrap::channelInfo() const {
    return m_app.sdk().channelManager().getChannelInfo(channel());
}

bool ConversationWrap::isMentionMe() const {
    return m_conversation->isMentionMe(m_app.loginInfo().uid);
}

void ConversationWrap::reloadIsMentionMe() const {
    m_conversation->reloadIsMentionMe(m_app.loginInfo().uid);
}

Json& ConversationWrap::extra() const {
    Json& extra = m_conversation->extra;
    // A missing or non-object extra is replaced by an empty object, even from a const call, so
    // that callers can index it.
    if (!extra.is_object()) {
        extra = Json::object();
    }
    return extra;
}

bool ConversationWrap::top() const {
    // Only the integer 1 pins; anything else (missing, another type) does not.
    return JsonUtil::integer(extra(), "top") == std::optional<std::int64_t>(1);
}

void ConversationWrap::setTop(bool top) const {
    extra()["top"] = top ? 1 : 0;
}

QString ConversationWrap::avatar() const {
    const ChannelInfoPtr info = channelInfo();
    if (!info || info->logo.isEmpty()) {
        // With no information or no logo, the app's per-channel avatar is used and no tag is
        // added.
        return m_app.avatarChannel(channel());
    }
    const CommonDataSource* common = m_app.dataSource().commonDataSource();
    const QString url =
            common ? common->getImageURL(info->logo)
                   : CommonDataSource::imageURL(m_app.apiClient().config.apiURL, info->logo);
    // A logo that already carries a query gets the tag as one more parameter.
    const QString separator =
            url.contains(QLatin1Char('?')) ? QStringLiteral("&v=") : QStringLiteral("?v=");
    return url + separator + m_app.getChannelAvatarTag();
}

bool ConversationWrap::isEqual(const ConversationWrap& other) const {
    return channel().getChannelKey() == other.channel().getChannelKey();
}

} // namespace zel
