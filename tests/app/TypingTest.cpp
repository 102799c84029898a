// Who is typing, and when it expires.
#include "app/services/TypingContent.h"
#include "app/services/TypingManager.h"
#include <QTest>
#include <gtest/gtest.h>

using namespace zel;

namespace {

// One listener call, as the channel key and whether typing started; the defaulted == lets whole
// event lists be compared.
struct Event {
    QString key;
    bool started;
    bool operator==(const Event&) const = default;
};

class TypingTest : public ::testing::Test {
protected:
    // The function supplies the current user's uid; typing from "me" is ignored.
    TypingManager typing{[] { return QStringLiteral("me"); }};
    std::vector<Event> events;
    // Its channel key is "g1-2"; the person channel below has the key "u2-1".
    Channel group{QStringLiteral("g1"), ChannelTypeGroup};

    // Registered before each test, so every start and stop lands in events.
    void SetUp() override {
        typing.addTypingListener([this](const Channel& channel, bool started) {
            events.push_back({channel.getChannelKey(), started});
        });
    }
};

// A second typist neither replaces the first nor fires another start; after the 150 ms interval
// the entry expires with one stop event, and a new typist then starts afresh.
TEST_F(TypingTest, FirstTypistStaysUntilExpiry) {
    typing.setInterval(150);
    typing.addTyping(group, QStringLiteral("A"), QStringLiteral("甲"));
    typing.addTyping(group, QStringLiteral("B"), QStringLiteral("乙"));
    ASSERT_TRUE(typing.hasTyping(group));
    EXPECT_EQ(typing.getTyping(group)->fromUID, "A");
    EXPECT_EQ(typing.getTyping(group)->fromName, "甲");
    EXPECT_EQ(events, std::vector<Event>({{"g1-2", true}}));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !typing.hasTyping(group); }, 5000));
    EXPECT_EQ(events, std::vector<Event>({{"g1-2", true}, {"g1-2", false}}));

    typing.addTyping(group, QStringLiteral("C"), QStringLiteral("丙"));
    EXPECT_EQ(typing.getTyping(group)->fromUID, "C");
    EXPECT_EQ(events.back(), Event({"g1-2", true}));
}

TEST_F(TypingTest, ASecondCommandRestartsTheTimer) {
    typing.setInterval(60000);
    typing.addTyping(group, QStringLiteral("A"), QStringLiteral("甲"));
    const Typing* entry = typing.getTyping(group);
    ASSERT_TRUE(entry);
    // Waits until at least 100 ms of the 60000 ms interval have passed, so that the restart below
    // shows in remainingTime.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry->remainingTime() < 59900; }, 5000));
    typing.addTyping(group, QStringLiteral("B"), QStringLiteral("乙"));
    // B's command keeps the same entry object; only its timer restarts.
    EXPECT_EQ(typing.getTyping(group), entry);
    EXPECT_GT(entry->remainingTime(), 59900);
}

TEST_F(TypingTest, OwnTypingIsIgnoredAndRemovalAlwaysNotifies) {
    typing.addTyping(group, QStringLiteral("me"), QStringLiteral("我"));
    EXPECT_FALSE(typing.hasTyping(group));
    EXPECT_TRUE(events.empty());

    const Channel person(QStringLiteral("u2"), ChannelTypePerson);
    // Removing from a channel with no entry still sends a stop event; the add and remove after it
    // add a start and a stop, three events in all.
    typing.removeTyping(person);
    EXPECT_EQ(events, std::vector<Event>({{"u2-1", false}}));

    typing.addTyping(person, QStringLiteral("u2"), QStringLiteral("乙"));
    typing.removeTyping(person);
    EXPECT_FALSE(typing.hasTyping(person));
    EXPECT_EQ(events.size(), 3u);
}

// The fake message uses the typist's uid as clientMsgNo and the current time in seconds, has
// content type -2, and its content encodes to an empty JSON object.
TEST_F(TypingTest, FakeTypingMessageShowsTheTypist) {
    EXPECT_EQ(typing.getFakeTypingMessage(group), nullptr);
    typing.addTyping(group, QStringLiteral("A"), QStringLiteral("甲"));
    const MessagePtr message = typing.getFakeTypingMessage(group);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->channel, group);
    EXPECT_EQ(message->fromUID, "A");
    EXPECT_EQ(message->clientMsgNo, "A");
    EXPECT_NEAR(double(message->timestamp), double(QDateTime::currentSecsSinceEpoch()), 5);
    EXPECT_EQ(message->contentType(), -2);
    auto content = std::dynamic_pointer_cast<TypingContent>(message->content);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->fromName, "甲");
    EXPECT_EQ(content->encodeJSON(), Json::object()); // local only: writes nothing
}

// Only the removed listener goes silent; the fixture's listener still gets the one start event.
TEST_F(TypingTest, RemovedListenersAreNotCalled) {
    int calls = 0;
    const auto token = typing.addTypingListener([&](const Channel&, bool) { ++calls; });
    typing.removeTypingListener(token);
    typing.addTyping(group, QStringLiteral("A"), QStringLiteral("甲"));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(events.size(), 1u);
}

} // namespace
