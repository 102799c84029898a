// Value types and conversation entries of the data model.
#include "sdk/model/Channel.h"
#include "sdk/model/ChannelInfoSource.h"
#include "sdk/model/MessageText.h"
#include "sdk/model/RecentConversation.h"
#include "sdk/model/Setting.h"
#include <gtest/gtest.h>

using namespace zel;

// A key is id, '-', type. Parsing splits at the last hyphen, so ids may contain hyphens and may be
// empty. The type must be plain decimal from 0 to 255, so "a-x", "a-+2" and "a-256" are refused,
// as is a key with no type.
TEST(ChannelKey, KeysAndTheirInverse) {
    EXPECT_EQ(Channel("g1", ChannelTypeGroup).getChannelKey(), "g1-2");
    EXPECT_EQ(Channel("u1", ChannelTypePerson).getChannelKey(), "u1-1");
    EXPECT_EQ(Channel("a-b", 255).getChannelKey(), "a-b-255");

    const struct {
        const char* key;
        std::optional<Channel> channel;
    } cases[] = {
            {"g1-2", Channel("g1", 2)},     {"a-b-2", Channel("a-b", 2)}, {"-3", Channel("", 3)},
            {"客服-7", Channel("客服", 7)}, {"nohyphen", std::nullopt},   {"", std::nullopt},
            {"a-", std::nullopt},           {"a-x", std::nullopt},        {"a-+2", std::nullopt},
            {"a-256", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Channel::fromChannelKey(QString::fromUtf8(c.key)), c.channel) << c.key;
    }
    EXPECT_TRUE(Channel("a", 1).isEqual(Channel("a", 1)));
    EXPECT_FALSE(Channel("a", 1).isEqual(Channel("a", 2)));
    EXPECT_FALSE(Channel("a", 1).isEqual(Channel("b", 1)));
}

// Only three bits survive packing: 0x80 for receipt, 0x08 for topic and 0x04 for stream. 0xFF
// packs to 0x8C, and 0x73 sets none of the three, so it packs to 0. The stream bit turns streamOn
// true even though streamNo stays empty.
TEST(SettingByte, BitsTable) {
    const struct {
        std::uint8_t byte;
        bool receipt, topic, stream;
        std::uint8_t packed;
    } cases[] = {
            {0x84, true, false, true, 0x84},   {0x08, false, true, false, 0x08},
            {0xFF, true, true, true, 0x8C},    {0x73, false, false, false, 0x00},
            {0x00, false, false, false, 0x00},
    };
    for (const auto& c : cases) {
        const Setting s = Setting::fromUint8(c.byte);
        EXPECT_EQ(s.receiptEnabled, c.receipt) << int(c.byte);
        EXPECT_EQ(s.topic, c.topic) << int(c.byte);
        EXPECT_EQ(s.streamOn(), c.stream) << int(c.byte);
        EXPECT_TRUE(s.streamNo().isEmpty());
        EXPECT_EQ(s.toUint8(), c.packed) << int(c.byte);
    }
    Setting topicOnly;
    topicOnly.topic = true;
    EXPECT_EQ(topicOnly.toUint8(), 0x08);

    // Setting a stream number turns streamOn on and packs as 0x04; an empty stream number turns it
    // off again.
    Setting stream;
    EXPECT_EQ(stream.toUint8(), 0);
    stream.setStreamNo("s1");
    EXPECT_TRUE(stream.streamOn());
    EXPECT_EQ(stream.toUint8(), 0x04);
    stream.setStreamNo("");
    EXPECT_FALSE(stream.streamOn());
}

namespace {

std::shared_ptr<Reminder> reminder(std::int64_t id, ReminderType type, bool done = false) {
    auto r = std::make_shared<Reminder>();
    r->reminderID = id;
    r->reminderType = type;
    r->done = done;
    return r;
}

MessagePtr messageWithSeq(std::int64_t seq) {
    auto m = std::make_shared<Message>();
    m->messageSeq = seq;
    return m;
}

class FakeChannelInfoSource : public ChannelInfoSource {
public:
    ChannelInfoPtr getChannelInfo(const Channel& channel) const override {
        const auto it = infos.find(channel.getChannelKey());
        return it == infos.end() ? nullptr : it->second;
    }
    std::map<QString, ChannelInfoPtr> infos;
};

} // namespace

// When a last message exists and browseTo is between 1 and its seq, the result is seq - browseTo,
// for example 100 - 90 = 10. If browseTo is 0, negative or past the last seq, or there is no last
// message, the stored unread count is used.
TEST(Conversation, LogicUnreadFromReadingPosition) {
    const struct {
        std::int64_t browseTo;
        std::optional<std::int64_t> lastSeq;
        int unread;
        std::int64_t expected;
    } cases[] = {
            {90, 100, 3, 10}, {0, 100, 3, 3},           {100, 100, 3, 0},
            {101, 100, 3, 3}, {90, std::nullopt, 3, 3}, {-5, 100, 4, 4},
    };
    for (const auto& c : cases) {
        RecentConversation conversation;
        conversation.unread = c.unread;
        conversation.remoteExtra()->browseTo = c.browseTo;
        if (c.lastSeq) {
            conversation.lastMessage = messageWithSeq(*c.lastSeq);
        }
        EXPECT_EQ(conversation.logicUnread(), c.expected) << c.browseTo;
    }
}

// simpleReminders keeps, for each type, the last reminder that is not done, in the order the types
// first appear. So {m1,m2,a3,m4} gives m4 before a3, and a type whose reminders are all done
// disappears. reminders() still returns the input unchanged.
TEST(Conversation, SimpleRemindersKeepLastNotDonePerTypeInFirstSeenOrder) {
    using RT = ReminderType;
    const auto m1 = reminder(1, RT::ReminderTypeMentionMe, true);
    const auto m2 = reminder(2, RT::ReminderTypeMentionMe);
    const auto a3 = reminder(3, RT::ReminderTypeApplyJoinGroup);
    const auto m4 = reminder(4, RT::ReminderTypeMentionMe);
    const auto a5 = reminder(5, RT::ReminderTypeApplyJoinGroup, true);

    const struct {
        QList<ReminderPtr> input;
        QList<ReminderPtr> expected;
    } cases[] = {
            {{m1, m2, a3, m4}, {m4, a3}},
            {{a3, m2, a5}, {a3, m2}},
            {{m1, a5}, {}},
            {{}, {}},
    };
    for (const auto& c : cases) {
        RecentConversation conversation;
        conversation.setReminders(c.input);
        EXPECT_EQ(conversation.reminders(), c.input);
        EXPECT_EQ(conversation.simpleReminders(), c.expected);
    }
}

TEST(Conversation, MentionOfCurrentUserIsComputedOnceThenOnlyRaised) {
    RecentConversation conversation;
    EXPECT_FALSE(conversation.isMentionMe("me")) << "no last message";

    auto text = std::make_shared<MessageText>("hi");
    text->mention = Mention{false, QStringList{"me"}};
    conversation.lastMessage = std::make_shared<Message>();
    conversation.lastMessage->content = text;
    // The value is computed on the first call, when there was no last message, and kept afterwards
    // even though the content now mentions "me".
    EXPECT_FALSE(conversation.isMentionMe("me")) << "kept from the first read";
    conversation.reloadIsMentionMe("me");
    EXPECT_TRUE(conversation.isMentionMe("me"));

    text->mention = Mention{false, QStringList{"other"}};
    // A reload that finds no mention leaves a true value in place; only setIsMentionMe can lower
    // it.
    conversation.reloadIsMentionMe("me");
    EXPECT_TRUE(conversation.isMentionMe("me")) << "reload never lowers";
    conversation.setIsMentionMe(false);
    EXPECT_FALSE(conversation.isMentionMe("me"));

    RecentConversation everybody;
    everybody.lastMessage = std::make_shared<Message>();
    auto all = std::make_shared<MessageText>("@all");
    all->mention = Mention{true, std::nullopt};
    everybody.lastMessage->content = all;
    EXPECT_TRUE(everybody.isMentionMe("anyone"));

    RecentConversation fresh;
    fresh.lastMessage = conversation.lastMessage;
    // A fresh conversation has no stored value, so reload computes it from the current content,
    // which now mentions "other", giving false.
    fresh.reloadIsMentionMe("me");
    EXPECT_FALSE(fresh.isMentionMe("me")) << "reload fills a missing value";
}

// remoteExtra is made on first use, carrying the conversation's channel, and later calls return
// that same object, so edits through one pointer show through all of them.
TEST(Conversation, RemoteExtraIsMadeOnceAndBoundToTheChannel) {
    RecentConversation conversation;
    conversation.channel = Channel("g1", 2);
    const ConversationExtraPtr extra = conversation.remoteExtra();
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->channel, Channel("g1", 2));
    extra->draft = "draft";
    EXPECT_EQ(conversation.remoteExtra()->draft, "draft");
    EXPECT_EQ(conversation.remoteExtra(), extra);
}

TEST(Conversation, ChannelInfoAndIdentity) {
    FakeChannelInfoSource source;
    auto info = std::make_shared<ChannelInfo>();
    info->title = "Group";
    source.infos["g1-2"] = info;
    auto a = std::make_shared<RecentConversation>();
    a->channel = Channel("g1", 2);
    // channelInfo looks the channel up by its key, so the same id with a different type finds
    // nothing.
    EXPECT_EQ(a->channelInfo(source), info);
    auto b = std::make_shared<RecentConversation>();
    b->channel = Channel("g1", 1);
    EXPECT_EQ(b->channelInfo(source), nullptr);

    // isEqual compares channels and is false for null.
    EXPECT_FALSE(a->isEqual(b));
    EXPECT_FALSE(a->isEqual(nullptr));
    b->channel = Channel("g1", 2);
    EXPECT_TRUE(a->isEqual(b));
}
