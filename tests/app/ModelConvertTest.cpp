// Business server JSON to the core's objects.
#include "app/datasource/ModelConvert.h"
#include "sdk/model/MessageContentManager.h"
#include "sdk/model/MessageText.h"
#include "sdk/model/UnknownContent.h"
#include <gtest/gtest.h>

using namespace zel;

namespace {

Json parse(const char* text) {
    return Json::parse(text);
}

// Each test gets a fresh MessageContentManager, which toMessage and toMessageExtra use to turn
// payload JSON into content objects. Nothing is registered in this fixture, yet type 1 must still
// come back as MessageText.
class ModelConvertTest : public ::testing::Test {
protected:
    MessageContentManager registry;
};

// These ids lie above 2^53, where a double can no longer hold every integer; 9007199254740993
// would read back as ...992. The converter must therefore read message_id as an integer and format
// it itself. A string message_idstr overrides message_id, a non-string one is ignored, and a
// missing id gives an empty string.
TEST_F(ModelConvertTest, MessageIdsKeepEveryDigit) {
    struct Case {
        const char* json;
        const char* id;
    };
    const Case cases[] = {
            {R"({"message_id": 9007199254740993})", "9007199254740993"},
            {R"({"message_id": 18446744073709551615})", "18446744073709551615"},
            {R"({"message_id": 1, "message_idstr": "9007199254740993123"})", "9007199254740993123"},
            {R"({"message_id": 42, "message_idstr": 7})", "42"}, // wrong type counts as missing
            {R"({})", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelConvert::toMessage(parse(c.json), registry)->messageID, c.id) << c.json;
    }
    // For the extra, the numeric message_id wins over message_idstr "1", the reverse of toMessage;
    // the id can also come from message_id_str.
    const Json extra = parse(R"({"message_id": 9007199254740993, "message_idstr": "1"})");
    EXPECT_EQ(ModelConvert::toMessageExtra(extra, registry)->messageID, "9007199254740993");
    EXPECT_EQ(
            ModelConvert::toMessageExtra(parse(R"({"message_id_str": "77"})"), registry)->messageID,
            "77");
}

// channel_type 2 maps to ChannelTypeGroup, setting 128 turns on receiptEnabled, and red_dot and
// is_deleted of 1 become true. The payload is decoded by its type member into a MessageText whose
// mention has all set.
TEST_F(ModelConvertTest, MessageFields) {
    const Json json = parse(R"({
        "message_id": 5, "message_seq": 12, "client_seq": 3, "client_msg_no": "c1",
        "from_uid": "u2", "channel_id": "g1", "channel_type": 2, "timestamp": 1700000000,
        "header": {"red_dot": 1}, "setting": 128, "is_deleted": 1,
        "payload": {"type": 1, "content": "你好", "mention": {"all": 1}}
    })");
    const MessagePtr m = ModelConvert::toMessage(json, registry);
    EXPECT_EQ(m->messageSeq, 12);
    EXPECT_EQ(m->clientSeq, 3);
    EXPECT_EQ(m->clientMsgNo, "c1");
    EXPECT_EQ(m->fromUID, "u2");
    EXPECT_EQ(m->channel, Channel("g1", ChannelTypeGroup));
    EXPECT_EQ(m->timestamp, 1700000000);
    EXPECT_TRUE(m->header.reddot);
    EXPECT_TRUE(m->setting.receiptEnabled);
    EXPECT_TRUE(m->isDeleted);
    EXPECT_EQ(m->status, MessageStatus::Normal);
    auto text = std::dynamic_pointer_cast<MessageText>(m->content);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, "你好");
    ASSERT_TRUE(text->mention);
    EXPECT_TRUE(text->mention->all);

    // With no payload the content is still an object, an UnknownContent reporting type 0, never a
    // null pointer; the header flag defaults to false.
    const MessagePtr bare = ModelConvert::toMessage(parse(R"({"is_deleted": 2})"), registry);
    EXPECT_EQ(bare->contentType(), 0);
    EXPECT_TRUE(std::dynamic_pointer_cast<UnknownContent>(bare->content));
    EXPECT_FALSE(bare->header.reddot);
    EXPECT_FALSE(bare->isDeleted); // a flag is exactly 1
}

// In every case here the revoke state lands in remoteExtra, even without a message_extra object. A
// nested message_extra.revoke overrides the top-level revoke in both directions, and a top-level
// value of 2 does not count as revoked.
TEST_F(ModelConvertTest, MessageExtraWinsOverRevoke) {
    struct Case {
        const char* json;
        bool revoked;
    };
    const Case cases[] = {
            {R"({"revoke": 1})", true},
            {R"({"revoke": 1, "message_extra": {"revoke": 0}})", false},
            {R"({"revoke": 0, "message_extra": {"revoke": 1, "revoker": "u9"}})", true},
            {R"({"revoke": 2})", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelConvert::toMessage(parse(c.json), registry)->remoteExtra->revoke, c.revoked)
                << c.json;
    }
}

// readed_at is milliseconds since the epoch, so 1700000000123 comes back unchanged through
// toMSecsSinceEpoch. content_edit is kept twice: as compact JSON bytes without spaces in
// contentEditData, and decoded through the registry into contentEdit. Its presence sets isEdit.
TEST_F(ModelConvertTest, MessageExtraFields) {
    const MessageExtraPtr extra = ModelConvert::toMessageExtra(parse(R"({
        "message_id": 10, "message_seq": 4, "readed": 1, "readed_at": 1700000000123,
        "revoke": 1, "revoker": "u3", "readed_count": 2, "unread_count": 5,
        "extra_version": 9, "edited_at": 11,
        "content_edit": {"type": 1, "content": "edited"}
    })"),
                                                               registry);
    EXPECT_EQ(extra->messageSeq, 4);
    EXPECT_TRUE(extra->readed);
    EXPECT_EQ(extra->readedAt.toMSecsSinceEpoch(), 1700000000123);
    EXPECT_TRUE(extra->revoke);
    EXPECT_EQ(extra->revoker, "u3");
    EXPECT_EQ(extra->readedCount, 2);
    EXPECT_EQ(extra->unreadCount, 5);
    EXPECT_EQ(extra->extraVersion, 9);
    EXPECT_EQ(extra->editedAt, 11);
    EXPECT_TRUE(extra->isEdit);
    EXPECT_EQ(extra->contentEditData, QByteArray(R"({"type":1,"content":"edited"})"));
    auto edit = std::dynamic_pointer_cast<MessageText>(extra->contentEdit);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text, "edited");

    // A readed_at of 0 leaves readedAt invalid rather than set to the epoch start; without
    // content_edit isEdit stays false, and counts default to 0.
    const MessageExtraPtr empty =
            ModelConvert::toMessageExtra(parse(R"({"readed_at": 0})"), registry);
    EXPECT_FALSE(empty->readedAt.isValid());
    EXPECT_FALSE(empty->isEdit);
    EXPECT_EQ(empty->readedCount, 0);
}

// channel_type 1 maps to ChannelTypePerson, and lastMessage is the first element of recents (id 8,
// not 7). stick 1 is stored as {"top": 1} in the conversation's own extra. The server's extra
// object goes to remoteExtra, which carries the same channel.
TEST_F(ModelConvertTest, Conversations) {
    const RecentConversationPtr full = ModelConvert::toConversation(parse(R"({
        "channel_id": "u2", "channel_type": 1, "unread": 3, "timestamp": 1700000100, "stick": 1,
        "recents": [{"message_id": 8, "message_seq": 8, "payload": {"type": 1, "content": "hi"}},
                    {"message_id": 7}],
        "extra": {"browse_to": 5, "keep_message_seq": 6, "keep_offset_y": 7, "draft": "草稿",
                  "version": 12}
    })"),
                                                                    registry);
    EXPECT_EQ(full->channel, Channel("u2", ChannelTypePerson));
    EXPECT_EQ(full->unread, 3);
    EXPECT_EQ(full->timestamp, 1700000100);
    ASSERT_TRUE(full->lastMessage);
    EXPECT_EQ(full->lastMessage->messageID, "8");
    EXPECT_EQ(full->extra, parse(R"({"top": 1})"));
    const ConversationExtraPtr& remote = full->remoteExtra();
    EXPECT_EQ(remote->channel, full->channel);
    EXPECT_EQ(remote->browseTo, 5);
    EXPECT_EQ(remote->keepMessageSeq, 6);
    EXPECT_EQ(remote->keepOffsetY, 7);
    EXPECT_EQ(remote->draft, "草稿");
    EXPECT_EQ(remote->version, 12);

    // An empty recents gives a null lastMessage, and a missing stick gives an empty extra object
    // rather than {"top": 0}. A missing server extra still yields a non-null remoteExtra.
    const RecentConversationPtr bare = ModelConvert::toConversation(
            parse(R"({"channel_id": "g", "channel_type": 2, "recents": []})"), registry);
    EXPECT_EQ(bare->lastMessage, nullptr);
    EXPECT_EQ(bare->unread, 0);
    EXPECT_EQ(bare->extra, Json::object());
    EXPECT_EQ(bare->remoteExtra()->version, 0); // the core's default extra
    EXPECT_EQ(bare->remoteExtra()->draft, "");
}

// userToChannelInfo reads the conversation-sync user shape. mute and online of 1 become true, and
// an empty logo becomes the relative path users/<uid>/avatar. The extra object is copied into
// orgData, so sex appears there. A category of visitor adds the identity badge.
TEST_F(ModelConvertTest, UsersAndGroupsOfTheConversationSync) {
    const ChannelInfoPtr user = ModelConvert::userToChannelInfo(parse(R"({
        "uid": "u1", "name": "张三", "remark": "", "mute": 1, "top": 0, "online": 1,
        "last_offline": 99, "short_no": "s1", "category": "visitor",
        "extra": {"sex": 1, "name": "from-extra"}, "logo": ""
    })"));
    EXPECT_EQ(user->channel, Channel("u1", ChannelTypePerson));
    EXPECT_EQ(user->title, "张三");
    EXPECT_TRUE(user->mute);
    EXPECT_FALSE(user->top);
    EXPECT_TRUE(user->online);
    EXPECT_EQ(user->lastOffline, 99);
    EXPECT_EQ(user->logo, "users/u1/avatar");
    EXPECT_EQ(user->orgData["sex"], 1);
    EXPECT_EQ(user->orgData["name"], "张三"); // the user's own members win over extra
    EXPECT_EQ(user->orgData["displayName"], "张三");
    EXPECT_EQ(user->orgData["shortNo"], "s1");
    EXPECT_EQ(user->orgData["identityIcon"], "./identity_icon/visitor.png");
    EXPECT_EQ(user->orgData["identitySize"], parse(R"({"width": "48px", "height": "24px"})"));

    // displayName prefers a non-empty remark over name, and shortNo defaults to an empty string. A
    // non-empty logo is kept exactly as given, and without a category there is no identityIcon key
    // at all.
    const ChannelInfoPtr remarked =
            ModelConvert::userToChannelInfo(parse(R"({"uid": "u2", "name": "n", "remark": "老王",
                                                     "logo": "http://x/a.png"})"));
    EXPECT_EQ(remarked->orgData["displayName"], "老王");
    EXPECT_EQ(remarked->orgData["shortNo"], "");
    EXPECT_EQ(remarked->logo, "http://x/a.png");
    EXPECT_FALSE(remarked->orgData.contains("identityIcon"));

    // Groups get ChannelTypeGroup and the logo groups/<group_no>/avatar. forbidden_add_friend is
    // renamed forbiddenAddFriend in orgData, and with an empty remark displayName falls back to
    // name.
    const ChannelInfoPtr group = ModelConvert::groupToChannelInfo(parse(R"({
        "group_no": "g1", "name": "群", "forbidden": 1, "invite": 0, "forbidden_add_friend": 1,
        "save": 1, "top": 1
    })"));
    EXPECT_EQ(group->channel, Channel("g1", ChannelTypeGroup));
    EXPECT_EQ(group->logo, "groups/g1/avatar");
    EXPECT_TRUE(group->top);
    EXPECT_EQ(group->orgData["forbidden"], 1);
    EXPECT_EQ(group->orgData["invite"], 0);
    EXPECT_EQ(group->orgData["forbiddenAddFriend"], 1);
    EXPECT_EQ(group->orgData["save"], 1);
    EXPECT_EQ(group->orgData["remark"], "");
    EXPECT_EQ(group->orgData["displayName"], "群");
}

// Two categories share the official icon at 18px square, visitor gets a 48 by 24 badge, and any
// other category adds neither identityIcon nor identitySize. Width and height are strings with a
// px suffix, not numbers.
TEST_F(ModelConvertTest, IdentityBadges) {
    struct Case {
        const char* category;
        const char* icon;
        const char* width;
        const char* height;
    };
    const Case cases[] = {
            {"system", "./identity_icon/official.png", "18px", "18px"},
            {"customerService", "./identity_icon/official.png", "18px", "18px"},
            {"visitor", "./identity_icon/visitor.png", "48px", "24px"},
            {"other", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The reply has no channel member, so the channel comes from the second argument.
        Json reply = {{"name", "n"}, {"category", c.category}};
        const ChannelInfoPtr info =
                ModelConvert::toChannelInfo(reply, Channel("u1", ChannelTypePerson));
        if (!c.icon) {
            EXPECT_FALSE(info->orgData.contains("identityIcon")) << c.category;
            continue;
        }
        EXPECT_EQ(info->orgData["identityIcon"], c.icon) << c.category;
        EXPECT_EQ(info->orgData["identitySize"]["width"], c.width);
        EXPECT_EQ(info->orgData["identitySize"]["height"], c.height);
    }
}

// In the channel-info reply, top comes from stick rather than top: stick 1 with top 0 gives true.
// An empty logo still becomes users/u1/avatar, and displayName prefers the remark. shortNo is read
// from extra.short_no, and other extra members such as source_desc are copied into orgData
// unchanged, along with status and follow.
TEST_F(ModelConvertTest, ChannelInformationReply) {
    const ChannelInfoPtr person = ModelConvert::toChannelInfo(parse(R"({
        "channel": {"channel_id": "u1", "channel_type": 1}, "name": "张三", "logo": "",
        "mute": 1, "stick": 1, "top": 0, "online": 0, "last_offline": 5, "remark": "备注",
        "receipt": 1, "robot": 0, "status": 2, "follow": 1, "category": "", "be_deleted": 0,
        "be_blacklist": 0, "sex": 1, "extra": {"short_no": "s9", "source_desc": "搜索"}
    })"),
                                                              Channel("u1", ChannelTypePerson));
    EXPECT_TRUE(person->top); // from stick
    EXPECT_TRUE(person->mute);
    EXPECT_EQ(person->lastOffline, 5);
    EXPECT_EQ(person->logo, "users/u1/avatar");
    EXPECT_EQ(person->orgData["displayName"], "备注");
    EXPECT_EQ(person->orgData["shortNo"], "s9");
    EXPECT_EQ(person->orgData["source_desc"], "搜索");
    EXPECT_EQ(person->orgData["status"], 2);
    EXPECT_EQ(person->orgData["follow"], 1);
    EXPECT_FALSE(person->orgData.contains("sex")); // only extra and the listed members
    EXPECT_FALSE(person->orgData.contains("notice"));

    // Without a channel member the second argument is used as is, and a person with no extra still
    // gets shortNo as an empty string.
    const ChannelInfoPtr noExtra =
            ModelConvert::toChannelInfo(parse(R"({"name": "李四"})"), Channel("u2", 1));
    EXPECT_EQ(noExtra->channel, Channel("u2", 1));
    EXPECT_EQ(noExtra->orgData["shortNo"], "");
    EXPECT_EQ(noExtra->orgData["displayName"], "李四");

    // For a group, forbidden, invite, save and notice go into orgData, but shortNo never appears.
    // forbiddenAddFriend appears only when a source exists; the following case takes it from
    // extra.forbidden_add_friend.
    const ChannelInfoPtr group = ModelConvert::toChannelInfo(
            parse(R"({"channel": {"channel_id": "g1", "channel_type": 2}, "name": "群",
                      "forbidden": 1, "invite": 1, "save": 0, "notice": "公告"})"),
            Channel("g1", ChannelTypeGroup));
    EXPECT_EQ(group->logo, "groups/g1/avatar");
    EXPECT_EQ(group->orgData["forbidden"], 1);
    EXPECT_EQ(group->orgData["invite"], 1);
    EXPECT_EQ(group->orgData["save"], 0);
    EXPECT_EQ(group->orgData["notice"], "公告");
    EXPECT_FALSE(group->orgData.contains("forbiddenAddFriend"));
    EXPECT_FALSE(group->orgData.contains("shortNo"));

    const ChannelInfoPtr groupExtra = ModelConvert::toChannelInfo(
            parse(R"({"name": "群", "extra": {"forbidden_add_friend": 1}})"), Channel("g1", 2));
    EXPECT_EQ(groupExtra->orgData["forbiddenAddFriend"], 1);
}

// sortSubscribers puts role 1 first, then role 2, then role 0 in server order, so the input a, b,
// c, d becomes b, c, a, d. a stays ahead of d because ties keep their input order. The avatar
// comes from the callback passed to toSubscriber, and created_at is kept as a string in orgData.
TEST_F(ModelConvertTest, MembersRankOwnerThenManagersThenServerOrder) {
    const Json reply = parse(R"([
        {"uid": "a", "role": 0, "version": 1}, {"uid": "b", "role": 1, "version": 2},
        {"uid": "c", "role": 2, "version": 3, "is_deleted": 1}, {"uid": "d", "role": 0, "name": "丁",
         "remark": "小丁", "status": 1, "created_at": "2024-01-01 10:00:00"}
    ])");
    QList<SubscriberPtr> members;
    for (const Json& element : reply) {
        members.append(ModelConvert::toSubscriber(
                element, [](const QString& uid) { return QStringLiteral("avatar:") + uid; }));
    }
    ModelConvert::sortSubscribers(members);
    QStringList order;
    for (const SubscriberPtr& s : members) {
        order << s->uid;
    }
    EXPECT_EQ(order, QStringList({"b", "c", "a", "d"}));
    EXPECT_EQ(members[1]->isDeleted, 1);
    EXPECT_EQ(members[1]->version, 3);
    EXPECT_EQ(members[3]->name, "丁");
    EXPECT_EQ(members[3]->remark, "小丁");
    EXPECT_EQ(members[3]->status, 1);
    EXPECT_EQ(members[3]->avatar, "avatar:d");
    EXPECT_EQ(members[3]->orgData["created_at"], "2024-01-01 10:00:00");
}

// Both id and message_id exceed 2^53 and must keep every digit. reminderID stays numeric, while
// messageID becomes a decimal string. reminder_type 2 maps to ReminderTypeApplyJoinGroup, data is
// kept as JSON, and is_locate 1 and done 0 become booleans.
TEST_F(ModelConvertTest, Reminders) {
    const ReminderPtr r = ModelConvert::toReminder(parse(R"({
        "id": 9007199254740993, "channel_id": "g1", "channel_type": 2,
        "message_id": 9007199254740995, "message_seq": 3, "reminder_type": 2, "text": "有人@你",
        "data": {"k": 1}, "is_locate": 1, "version": 7, "done": 0
    })"));
    EXPECT_EQ(r->reminderID, 9007199254740993);
    EXPECT_EQ(r->channel, Channel("g1", 2));
    EXPECT_EQ(r->messageID, "9007199254740995");
    EXPECT_EQ(r->messageSeq, 3);
    EXPECT_EQ(r->reminderType, ReminderType::ReminderTypeApplyJoinGroup);
    EXPECT_EQ(r->text, "有人@你");
    EXPECT_EQ(r->data, parse(R"({"k": 1})"));
    EXPECT_TRUE(r->isLocate);
    EXPECT_EQ(r->version, 7);
    EXPECT_FALSE(r->done);
}

} // namespace
