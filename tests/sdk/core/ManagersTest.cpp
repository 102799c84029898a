// Channel, conversation, reminder, receipt and task managers, with provider
// fakes that complete by hand so overlapping requests can be arranged.
#include "CoreTestSupport.h"
#include "sdk/chat/ChatManager.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/managers/ConversationManager.h"
#include "sdk/managers/MessageTask.h"
#include "sdk/managers/ReceiptManager.h"
#include "sdk/managers/ReminderManager.h"
#include "sdk/managers/TaskManager.h"
#include "sdk/model/MessageText.h"
#include <gtest/gtest.h>

using namespace zel;
using namespace zel::test;

namespace {

// Channel keys are the ID and type joined by a dash, so these two show up in events as "u2-1" and
// "g1-2".
const Channel person("u2", ChannelTypePerson);
const Channel group("g1", ChannelTypeGroup);

// Builds a received message. For any type other than text, the content is a bare MessageContent
// carrying only that content type, which is enough for the no-update rule to match it. The fixed
// timestamp lets a test overwrite it and check that the conversation copied the new value.
MessagePtr incoming(const Channel& channel, const QString& from, bool reddot = true,
                    int type = MessageContentType::text) {
    auto message = std::make_shared<Message>();
    message->channel = channel;
    message->fromUID = from;
    message->header.reddot = reddot;
    message->timestamp = 1700000000;
    auto content = std::make_shared<MessageText>("x");
    if (type != MessageContentType::text) {
        auto other = std::make_shared<MessageContent>();
        other->setContentType(type);
        message->content = other;
    } else {
        message->content = content;
    }
    return message;
}

// Builds a reminder. Its version feeds the sync watermark, and done decides whether it still
// counts among a conversation's simple reminders.
ReminderPtr reminder(std::int64_t id, const Channel& channel, ReminderType type,
                     std::int64_t version, bool done = false) {
    auto r = std::make_shared<Reminder>();
    r->reminderID = id;
    r->channel = channel;
    r->reminderType = type;
    r->version = version;
    r->done = done;
    return r;
}

// Builds a member whose name is derived from the uid ("a" becomes "a-name"). A nonzero deleted
// marks a member who left the channel.
SubscriberPtr member(const QString& uid, std::int64_t version, int deleted = 0) {
    auto s = std::make_shared<Subscriber>();
    s->uid = uid;
    s->name = uid + "-name";
    s->version = version;
    s->isDeleted = deleted;
    return s;
}

// Each test calls build itself rather than relying on SetUp. That way it can pass a tweak that
// installs provider callbacks or intervals into the SDKConfig before CoreHarness makes the core.
class ManagersTest : public ::testing::Test {
protected:
    void build(const std::function<void(SDKConfig&)>& tweak = {}) {
        core = std::make_unique<CoreHarness>(tweak);
        // Registered right after the core exists, so every add, update and remove is recorded as a
        // channel key and action pair. Tests clear events after their setup so that only the step
        // under test is checked.
        conversations().addConversationListener(
                [this](const RecentConversationPtr& c, ConversationAction a) {
                    events.emplace_back(c->channel.getChannelKey(), a);
                });
    }
    ConversationManager& conversations() { return core->sdk->conversationManager(); }
    ChannelManager& channels() { return core->sdk->channelManager(); }
    ReminderManager& reminders() { return core->sdk->reminderManager(); }
    ReceiptManager& receipts() { return core->sdk->receiptManager(); }

    std::unique_ptr<CoreHarness> core;
    // Conversation events in arrival order, compared as a whole against expected pairs.
    std::vector<std::pair<QString, ConversationAction>> events;
};

// --- conversations ---

TEST_F(ManagersTest, UnreadRule) {
    build();
    // One row per sender, red-dot and open-conversation combination. Only the first row, another
    // user with a red dot while the conversation is not open, adds to unread.
    struct Case {
        const char* name;
        QString from;
        bool reddot;
        bool openHere;
        int expectedUnread;
    };
    const std::vector<Case> cases = {
            {"other user, red dot, elsewhere", "u2", true, false, 1},
            {"other user, red dot, open conversation", "u2", true, true, 0},
            {"other user without red dot", "u2", false, false, 0},
            {"own message", "me", true, false, 0},
    };
    for (const Case& c : cases) {
        // Starting from a removed entry keeps the previous row's unread count and open
        // conversation from leaking into this one.
        conversations().removeConversation(person);
        // Sync-free setup: a first message makes the entry, then reset it.
        conversations().updateOrAddConversation(incoming(person, "me"));
        RecentConversationPtr conversation = conversations().findConversation(person);
        ASSERT_NE(conversation, nullptr);
        // The count is reset so the check afterwards sees only what the second message added.
        conversation->unread = 0;
        // The open conversation is the entry itself. Null means no conversation is open.
        conversations().setOpenConversation(c.openHere ? conversation : nullptr);

        MessagePtr message = incoming(person, c.from, c.reddot);
        // This is later than the helper's 1700000000, so the check below shows that the entry took
        // the new message's time.
        message->timestamp = 1800000000;
        events.clear();
        // Every row, whether or not it counts as unread, must produce exactly one update event,
        // never an add.
        conversations().updateOrAddConversation(message);
        EXPECT_EQ(conversation->unread, c.expectedUnread) << c.name;
        EXPECT_EQ(conversation->lastMessage, message) << c.name;
        EXPECT_EQ(conversation->timestamp, 1800000000) << c.name;
        EXPECT_EQ(events, (std::vector<std::pair<QString, ConversationAction>>{
                                  {"u2-1", ConversationAction::update}}))
                << c.name;
    }
}

// The group's first message arrives second, yet it is inserted at index 0, starts with unread 1
// and is announced as add.
TEST_F(ManagersTest, FirstMessageOfANewChannelGoesInFrontWithUnreadOne) {
    build();
    conversations().updateOrAddConversation(incoming(person, "u2"));
    conversations().updateOrAddConversation(incoming(group, "u3"));
    ASSERT_EQ(conversations().conversations().size(), 2);
    EXPECT_EQ(conversations().conversations()[0]->channel, group);
    EXPECT_EQ(conversations().conversations()[0]->unread, 1);
    EXPECT_EQ(events.back(), std::make_pair(QString("g1-2"), ConversationAction::add));
    // Existing entries keep their place; the list view sorts.
    conversations().updateOrAddConversation(incoming(person, "u2"));
    // The person entry was updated in place and stays at index 1. Its unread is now 2, plus 1 for
    // the group, which gives 3.
    EXPECT_EQ(conversations().conversations()[1]->channel, person);
    EXPECT_EQ(conversations().getAllUnreadCount(), 3);
}

TEST_F(ManagersTest, NoUpdateContentTypeLeavesTheListAlone) {
    build();
    // A content type in the no-update set is ignored entirely: no entry is made and no event is
    // sent. Once the type is removed from the set, the same message creates an entry.
    conversations().addNoUpdateContentType(1500);
    conversations().updateOrAddConversation(incoming(person, "u2", true, 1500));
    EXPECT_TRUE(conversations().conversations().isEmpty());
    EXPECT_TRUE(events.empty());
    conversations().removeNoUpdateContentType(1500);
    conversations().updateOrAddConversation(incoming(person, "u2", true, 1500));
    EXPECT_EQ(conversations().conversations().size(), 1);
}

TEST_F(ManagersTest, OwnSendUpdatesTheListWithoutUnread) {
    build();
    // A send reaches the conversation list even though no socket is connected. An own message
    // never raises unread, and this first send of the core carries clientSeq 1.
    core->sdk->chatManager().send(ZelSDK::newMessageText("mine"), person);
    ASSERT_EQ(conversations().conversations().size(), 1);
    EXPECT_EQ(conversations().conversations()[0]->unread, 0);
    EXPECT_EQ(conversations().conversations()[0]->lastMessage->clientSeq, 1);
}

TEST_F(ManagersTest, SyncReplacesTheListAndStartsAReminderSync) {
    // Held rather than called, so the test decides when the server's answer arrives.
    Completion<QList<RecentConversationPtr>> pending;
    Json seenFilter;
    std::vector<std::int64_t> reminderVersions;
    build([&](SDKConfig& c) {
        c.provider.syncConversationsCallback = [&](const Json& filter,
                                                   Completion<QList<RecentConversationPtr>> done) {
            seenFilter = filter;
            pending = std::move(done);
        };
        c.provider.syncRemindersCallback = [&](std::int64_t version,
                                               Completion<QList<ReminderPtr>> done) {
            reminderVersions.push_back(version);
            done(QList<ReminderPtr>{});
        };
    });
    // This entry must be gone after the sync, because the sync replaces the list rather than
    // merging into it.
    conversations().updateOrAddConversation(incoming(person, "u2"));
    events.clear();

    QList<RecentConversationPtr> delivered;
    conversations().sync(Json::object({{"k", 1}}), [&](Result<QList<RecentConversationPtr>> r) {
        ASSERT_TRUE(r);
        delivered = *r;
    });
    // The provider was called inside sync, with the filter passed on unchanged.
    ASSERT_TRUE(pending);
    EXPECT_EQ(seenFilter.dump(), R"({"k":1})");

    auto a = std::make_shared<RecentConversation>();
    a->channel = group;
    // The extra versions are 9 and 4. maxExtraVersion takes the larger one, 9.
    a->remoteExtra()->version = 9;
    auto b = std::make_shared<RecentConversation>();
    b->channel = Channel("u5", 1);
    b->remoteExtra()->version = 4;
    pending(QList<RecentConversationPtr>{a, b});

    EXPECT_EQ(delivered.size(), 2);
    EXPECT_EQ(conversations().conversations(), (QList<RecentConversationPtr>{a, b}));
    EXPECT_EQ(conversations().maxExtraVersion(), 9);
    // A finished conversation sync starts a reminder sync from version 0.
    EXPECT_EQ(reminderVersions, std::vector<std::int64_t>{0});
    EXPECT_TRUE(events.empty()) << "the caller uses the returned list";
}

TEST_F(ManagersTest, ResyncedConversationsKeepTheRemindersAlreadyHeld) {
    // A reconnect rebuilds the list from the server while the reminder sync
    // only brings what changed: a mention seen before must stay on the row.
    QList<RecentConversationPtr> nextList;
    QList<ReminderPtr> nextReminders;
    // Both callbacks answer at once with whatever the test has put in nextList and nextReminders.
    build([&](SDKConfig& c) {
        c.provider.syncConversationsCallback =
                [&](const Json&, Completion<QList<RecentConversationPtr>> done) { done(nextList); };
        c.provider.syncRemindersCallback = [&](std::int64_t, Completion<QList<ReminderPtr>> done) {
            done(nextReminders);
        };
    });
    auto first = std::make_shared<RecentConversation>();
    first->channel = group;
    nextList = {first};
    // The first sync attaches mention 7 to the first row object.
    nextReminders = {reminder(7, group, ReminderType::ReminderTypeMentionMe, 1)};
    conversations().sync(Json::object(), {});
    ASSERT_EQ(first->simpleReminders().size(), 1);

    auto second = std::make_shared<RecentConversation>();
    second->channel = group;
    nextList = {second};
    // The second sync brings a new row object for the same group and no reminders. The row must
    // still get reminder 7 from what the reminder manager already holds.
    nextReminders = {};
    conversations().sync(Json::object(), {});

    ASSERT_EQ(conversations().conversations(), QList<RecentConversationPtr>{second});
    ASSERT_EQ(second->simpleReminders().size(), 1);
    EXPECT_EQ(second->simpleReminders()[0]->reminderID, 7);
}

TEST_F(ManagersTest, SyncFailureIsLoggedAndPassedOn) {
    // Without a tweak, no conversation sync callback is installed, so sync fails, logs the message
    // and passes an error to the completion.
    build();
    LogCapture log;
    QString error;
    conversations().sync(Json::object(),
                         [&](Result<QList<RecentConversationPtr>> r) { error = r.error(); });
    EXPECT_FALSE(error.isEmpty()) << "the callback is required";
    EXPECT_TRUE(log.contains("同步最近会话失败！"));
}

TEST_F(ManagersTest, SyncExtraPutsExtrasOnConversationsAndRaisesTheWatermark) {
    std::vector<std::int64_t> versions;
    build([&](SDKConfig& c) {
        c.provider.syncConversationExtrasCallback =
                [&](std::int64_t version, Completion<QList<ConversationExtraPtr>> done) {
                    // The first call asks from 0. The reply carries one extra for a known channel
                    // and one for a channel without a conversation.
                    versions.push_back(version);
                    auto extra = std::make_shared<ConversationExtra>();
                    extra->channel = person;
                    extra->version = 15;
                    extra->draft = "draft";
                    auto unknown = std::make_shared<ConversationExtra>();
                    unknown->channel = Channel("nobody", 1);
                    unknown->version = 20;
                    done(QList<ConversationExtraPtr>{extra, unknown});
                };
    });
    conversations().updateOrAddConversation(incoming(person, "u2"));
    events.clear();
    // The unknown channel's version 20 still raises the watermark, so the second call asks from
    // 20. Only the existing entry receives the draft and an update event.
    conversations().syncExtra();
    conversations().syncExtra();
    EXPECT_EQ(versions, (std::vector<std::int64_t>{0, 20}));
    EXPECT_EQ(conversations().findConversation(person)->remoteExtra()->draft, "draft");
    EXPECT_EQ(events.front(), std::make_pair(QString("u2-1"), ConversationAction::update));
}

TEST_F(ManagersTest, SyncExtraWithoutCallbackIsSkipped) {
    // With no extras callback, the completion succeeds with an empty list instead of failing, and
    // a log line names the missing callback.
    build();
    LogCapture log;
    bool completed = false;
    conversations().syncExtra(
            [&](Result<QList<ConversationExtraPtr>> r) { completed = r.isOk() && r->isEmpty(); });
    EXPECT_TRUE(completed);
    EXPECT_TRUE(log.contains("syncConversationExtrasCallback没有提供"));
}

TEST_F(ManagersTest, CreateAndRemoveConversation) {
    build();
    // The new entry has unread 0 and a current timestamp.
    RecentConversationPtr made = conversations().createEmptyConversation(group);
    EXPECT_EQ(made->unread, 0);
    EXPECT_GT(made->timestamp, 0);
    made->timestamp = 1;
    // A second create for the same channel returns the same object and refreshes its timestamp. It
    // reports update, not add.
    EXPECT_EQ(conversations().createEmptyConversation(group), made);
    EXPECT_GT(made->timestamp, 1);
    conversations().removeConversation(group);
    // Removing an absent entry emits nothing, so only one remove appears.
    conversations().removeConversation(group);
    EXPECT_EQ(events, (std::vector<std::pair<QString, ConversationAction>>{
                              {"g1-2", ConversationAction::add},
                              {"g1-2", ConversationAction::update},
                              {"g1-2", ConversationAction::remove}}));
}

TEST_F(ManagersTest, ConversationReadsChannelInfoFromTheCache) {
    build();
    // channelInfo only reads the channel manager's cache, so it stays null until
    // setChannleInfoForCache stores an entry.
    RecentConversationPtr conversation = conversations().createEmptyConversation(group);
    EXPECT_EQ(conversation->channelInfo(channels()), nullptr);
    auto info = ZelSDK::newChannelInfo();
    info->channel = group;
    info->title = "Team";
    channels().setChannleInfoForCache(info);
    EXPECT_EQ(conversation->channelInfo(channels()), info);
}

// --- channel info and members ---

TEST_F(ManagersTest, OverlappingChannelInfoFetchesMakeOneCall) {
    // Completions are kept so the test can answer the provider by hand.
    std::vector<Completion<ChannelInfoPtr>> calls;
    build([&](SDKConfig& c) {
        c.provider.channelInfoCallback = [&](const Channel&, Completion<ChannelInfoPtr> done) {
            calls.push_back(std::move(done));
        };
    });
    int heard = 0;
    channels().addListener([&](const ChannelInfoPtr& info) {
        ++heard;
        EXPECT_EQ(info->title, "Group one");
    });
    channels().fetchChannelInfo(group);
    bool secondDone = false;
    // A fetch for a channel already being fetched completes at once with success and does not
    // reach the provider.
    channels().fetchChannelInfo(group, [&](Result<void> r) { secondDone = r.isOk(); });
    EXPECT_TRUE(secondDone) << "returns at once while the first runs";
    ASSERT_EQ(calls.size(), 1u);

    auto info = ZelSDK::newChannelInfo();
    info->channel = group;
    info->title = "Group one";
    // A single answer reaches the listener once, fills the cache and clears the in-flight mark.
    calls[0](info);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(channels().getChannelInfo(group), info);
    EXPECT_FALSE(channels().isFetching(group));
}

TEST_F(ManagersTest, FailedOrEmptyChannelInfoFetchAllowsAnotherTry) {
    std::vector<Completion<ChannelInfoPtr>> calls;
    build([&](SDKConfig& c) {
        c.provider.channelInfoCallback = [&](const Channel&, Completion<ChannelInfoPtr> done) {
            calls.push_back(std::move(done));
        };
    });
    int heard = 0;
    channels().addListener([&](const ChannelInfoPtr&) { ++heard; });
    QString error;
    // A failure is passed to the caller and clears the in-flight mark, so the next fetch reaches
    // the provider again.
    channels().fetchChannelInfo(person, [&](Result<void> r) { error = r.error(); });
    calls[0](Failure{"timeout"});
    EXPECT_EQ(error, "timeout");
    channels().fetchChannelInfo(person);
    ASSERT_EQ(calls.size(), 2u);
    // A null answer is neither cached nor announced, and it also clears the mark: a third fetch
    // makes a third call.
    calls[1](ChannelInfoPtr());
    EXPECT_EQ(heard, 0) << "nothing to announce";
    EXPECT_EQ(channels().getChannelInfo(person), nullptr);
    channels().fetchChannelInfo(person);
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(ManagersTest, MemberSyncAsksFromTheLastVersionAndMergesByUid) {
    std::vector<std::int64_t> versions;
    std::vector<Completion<QList<SubscriberPtr>>> calls;
    build([&](SDKConfig& c) {
        // The uid "b" is what lets getSubscribeOfMe find member b in the list.
        c.uid = "b";
        c.provider.syncSubscribersCallback = [&](const Channel&, std::int64_t version,
                                                 Completion<QList<SubscriberPtr>> done) {
            versions.push_back(version);
            calls.push_back(std::move(done));
        };
    });
    std::vector<Channel> changed;
    channels().addSubscriberChangeListener([&](const Channel& c) { changed.push_back(c); });

    channels().syncSubscribes(group);
    channels().syncSubscribes(group); // running: no second call
    ASSERT_EQ(calls.size(), 1u);
    // The first reply has versions 3, 4 and 5, so the next sync asks from 5.
    calls[0](QList<SubscriberPtr>{member("a", 3), member("b", 4), member("c", 5)});

    channels().syncSubscribes(group);
    ASSERT_EQ(calls.size(), 2u);
    auto newB = member("b", 6);
    newB->name = "B renamed";
    // b comes back at version 6 with a new name, a is deleted at 7, and d is new at 8.
    calls[1](QList<SubscriberPtr>{newB, member("a", 7, 1), member("d", 8)});

    EXPECT_EQ(versions, (std::vector<std::int64_t>{0, 5}));
    // Each completed sync notifies the listeners once, so there are two notifications.
    EXPECT_EQ(changed.size(), 2u);
    QStringList uids;
    for (const SubscriberPtr& s : channels().getSubscribes(group)) {
        uids << s->uid;
    }
    EXPECT_EQ(uids, (QStringList{"b", "c", "d"})) << "a left; b kept its place; d appended";
    // The renamed b object replaced the old one, so "me" is the new object.
    EXPECT_EQ(channels().getSubscribeOfMe(group), newB);

    // The cached list still holds the deleted member, last version 8.
    channels().syncSubscribes(group);
    EXPECT_EQ(versions.back(), 8);
}

TEST_F(ManagersTest, MemberSyncFailureClearsTheMark) {
    // The provider never answers on its own; the test fails the first call by hand.
    std::vector<Completion<QList<SubscriberPtr>>> calls;
    build([&](SDKConfig& c) {
        c.provider.syncSubscribersCallback = [&](const Channel&, std::int64_t,
                                                 Completion<QList<SubscriberPtr>> done) {
            calls.push_back(std::move(done));
        };
    });
    QString error;
    channels().syncSubscribes(group, [&](Result<void> r) { error = r.error(); });
    // A failure reaches the caller and clears the running mark, so a second sync makes a second
    // provider call.
    calls[0](Failure{"boom"});
    EXPECT_EQ(error, "boom");
    channels().syncSubscribes(group);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(ManagersTest, MemberSyncWithoutCallbackFails) {
    // No member callback is installed, so the sync fails rather than completing empty.
    build();
    QString error;
    channels().syncSubscribes(group, [&](Result<void> r) { error = r.error(); });
    EXPECT_FALSE(error.isEmpty());
}

// --- reminders ---

TEST_F(ManagersTest, RemindersMergeByIdAndLandOnTheirConversations) {
    // The callback records the version it was asked from and answers at once with whatever next
    // holds.
    std::vector<std::int64_t> versions;
    QList<ReminderPtr> next;
    build([&](SDKConfig& c) {
        c.provider.syncRemindersCallback = [&](std::int64_t version,
                                               Completion<QList<ReminderPtr>> done) {
            versions.push_back(version);
            done(next);
        };
    });
    RecentConversationPtr conversation = conversations().createEmptyConversation(group);
    events.clear();

    // Reminder 1 is already done. The highest version here, 5, becomes the start of the next sync.
    next = {reminder(1, group, ReminderType::ReminderTypeMentionMe, 3, true),
            reminder(2, group, ReminderType::ReminderTypeMentionMe, 4),
            reminder(3, group, ReminderType::ReminderTypeApplyJoinGroup, 5)};
    reminders().sync();
    // Reminder 2 returns done at version 7 and replaces the old entry at index 1; reminder 4 is
    // appended.
    next = {reminder(4, group, ReminderType::ReminderTypeMentionMe, 6),
            reminder(2, group, ReminderType::ReminderTypeMentionMe, 7, true)};
    reminders().sync();

    EXPECT_EQ(versions, (std::vector<std::int64_t>{0, 5}));
    EXPECT_EQ(reminders().reminders().size(), 4) << "id 2 replaced in place";
    EXPECT_EQ(reminders().reminders()[1]->version, 7);
    // The conversation holds all four reminders. Its simple reminders are only the undone ones: 3
    // (join request, version 5) and 4 (mention, version 6).
    EXPECT_EQ(conversation->reminders().size(), 4);
    ASSERT_EQ(conversation->simpleReminders().size(), 2);
    // Mentions 1 and 2 are done: the join request now comes first.
    EXPECT_EQ(conversation->simpleReminders()[0]->reminderID, 3);
    EXPECT_EQ(conversation->simpleReminders()[1]->reminderID, 4);
    // Each sync that touched the group's conversation emits one update event.
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(ManagersTest, RemindersOfAChannelWithoutConversationChangeNothing) {
    build([&](SDKConfig& c) {
        c.provider.syncRemindersCallback = [](std::int64_t, Completion<QList<ReminderPtr>> done) {
            done(QList<ReminderPtr>{
                    reminder(1, Channel("elsewhere", 2), ReminderType::ReminderTypeMentionMe, 1)});
        };
    });
    // The reminder's channel has no conversation. It is still stored and raises maxReminderVersion
    // to 1, but it attaches to nothing and emits no event.
    RecentConversationPtr conversation = conversations().createEmptyConversation(group);
    events.clear();
    reminders().sync();
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(conversation->reminders().isEmpty());
    EXPECT_EQ(reminders().maxReminderVersion(), 1);
}

TEST_F(ManagersTest, DoneMarksAtOnceAndCallsTheServerEvenForUnknownIds) {
    QList<std::int64_t> sent;
    Completion<void> pending;
    build([&](SDKConfig& c) {
        c.provider.syncRemindersCallback = [](std::int64_t, Completion<QList<ReminderPtr>> done) {
            done(QList<ReminderPtr>{reminder(1, group, ReminderType::ReminderTypeMentionMe, 1)});
        };
        c.provider.reminderDoneCallback = [&](const QList<std::int64_t>& ids,
                                              Completion<void> done) {
            sent = ids;
            pending = std::move(done);
        };
    });
    RecentConversationPtr conversation = conversations().createEmptyConversation(group);
    reminders().sync();
    ASSERT_EQ(conversation->simpleReminders().size(), 1);

    QString result = "not yet";
    // Unknown id 99 is still forwarded. Id 1 is marked done locally before the provider answers.
    reminders().done({1, 99}, [&](Result<void> r) { result = r.error(); });
    EXPECT_EQ(sent, (QList<std::int64_t>{1, 99}));
    EXPECT_TRUE(conversation->simpleReminders().isEmpty()) << "gone before the server answers";
    pending(Failure{"server said no"});
    EXPECT_EQ(result, "server said no");
    // The local done mark stays even though the server refused.
    EXPECT_TRUE(reminders().reminders()[0]->done) << "not undone by a failure";
}

TEST_F(ManagersTest, MissingReminderCallbacksAreLoggedAndSkipped) {
    // Without reminder callbacks, both sync and done still succeed (2 completions), and a log line
    // names each missing callback.
    build();
    LogCapture log;
    int completions = 0;
    reminders().sync([&](Result<void> r) { completions += r.isOk(); });
    reminders().done({1}, [&](Result<void> r) { completions += r.isOk(); });
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(log.contains("##########syncRemindersCallback##########"));
    EXPECT_TRUE(log.contains("##########reminderDoneCallback##########"));
}

// --- read reports ---

MessagePtr readable(const QString& clientMsgNo, bool readed = false) {
    // A group message identified only by clientMsgNo. When readed is true, the message was already
    // read, and reports leave it out.
    auto m = std::make_shared<Message>();
    m->clientMsgNo = clientMsgNo;
    m->channel = group;
    m->remoteExtra->readed = readed;
    return m;
}

TEST_F(ManagersTest, UnfinishedReportIsSentAgainAtEveryTick) {
    std::vector<QStringList> reports;
    build([&](SDKConfig& c) {
        // A 15 ms flush interval lets the timer fire several times within waitUntil's limit.
        c.receiptFlushInterval = 15;
        // This callback never completes, so the same unread messages, a and c but never the
        // already-read b, are sent at every tick.
        c.provider.messageReadedCallback =
                [&](const Channel& channel, const QList<MessagePtr>& messages, Completion<void>) {
                    EXPECT_EQ(channel, group);
                    QStringList ids;
                    for (const MessagePtr& m : messages) {
                        ids << m->clientMsgNo;
                    }
                    reports.push_back(ids);
                };
    });
    EXPECT_EQ(receipts().flushInterval(), 15);
    receipts().addReceiptMessages(group, {readable("a"), readable("b", true), readable("c")});
    ASSERT_TRUE(waitUntil([&] { return reports.size() >= 3; }));
    for (const QStringList& ids : reports) {
        EXPECT_EQ(ids, (QStringList{"a", "c"}));
    }
}

TEST_F(ManagersTest, SuccessfulReportRemovesOnlyWhatItReported) {
    std::vector<Completion<void>> calls;
    build([&](SDKConfig& c) {
        // Each report's completion is held so the test can finish them out of order.
        c.provider.messageReadedCallback = [&](const Channel&, const QList<MessagePtr>&,
                                               Completion<void> done) {
            calls.push_back(std::move(done));
        };
    });
    std::vector<int> heard;
    receipts().addListener(
            [&](const Channel&, const QList<MessagePtr>& m) { heard.push_back(int(m.size())); });
    const QString key = group.getChannelKey();
    receipts().addReceiptMessages(group, {readable("a"), readable("b")});
    receipts().flush(key);
    // Adding a again does not duplicate it, so a, b and c are pending.
    receipts().addReceiptMessages(group, {readable("c"), readable("a")});
    receipts().flush(key); // the first report has not finished: sent again
    ASSERT_EQ(calls.size(), 2u);

    // The later report fails; all three stay pending and the listener is not told.
    calls[1](Failure{"offline"});
    EXPECT_EQ(receipts().pendingMessages(group).size(), 3) << "a failed report leaves them";
    // The first report covered only a and b. Its success removes those two, leaves c and notifies
    // the listener once, with 2 messages.
    calls[0]({});
    ASSERT_EQ(receipts().pendingMessages(group).size(), 1);
    EXPECT_EQ(receipts().pendingMessages(group)[0]->clientMsgNo, "c");
    EXPECT_EQ(heard, std::vector<int>{2});

    // A new flush reports c alone, and its success empties the pending list.
    receipts().flush(key);
    ASSERT_EQ(calls.size(), 3u);
    calls[2]({});
    EXPECT_TRUE(receipts().pendingMessages(group).isEmpty());
}

TEST_F(ManagersTest, ReportWithoutCallbackFails) {
    // Without messageReadedCallback, flush fails with this exact message.
    build();
    QString error;
    receipts().addReceiptMessages(group, {readable("a")});
    receipts().flush(group.getChannelKey(), [&](Result<void> r) { error = r.error(); });
    EXPECT_EQ(error, "没有设置ZelSDK.shared().config.provider.messageReadedCallback");
}

// --- tasks ---

class CountingTask : public Task {
public:
    // Counts starts. Cancel also sets the status and calls update, so the manager's listeners hear
    // the cancel.
    void start() override { ++starts; }
    void cancel() override {
        ++cancels;
        status = TaskStatus::cancel;
        update();
    }
    int starts = 0;
    int cancels = 0;
};

// addTask starts the task at once. While the task is added, every update is relayed to the
// manager's listeners.
TEST_F(ManagersTest, TaskManagerStartsRelaysAndCancels) {
    build();
    TaskManager& tasks = core->sdk->taskManager();
    std::vector<TaskStatus> heard;
    tasks.addListener([&](const TaskPtr& t) { heard.push_back(t->status); });
    auto task = std::make_shared<CountingTask>();
    task->id = "t1";
    tasks.addTask(task);
    EXPECT_EQ(task->starts, 1);
    task->status = TaskStatus::processing;
    task->update();
    // Removing the task cancels it, which relays cancel, and the manager stops tracking it. Later
    // updates are not relayed, so exactly processing then cancel are heard.
    tasks.removeTask("t1");
    EXPECT_EQ(task->cancels, 1);
    EXPECT_EQ(tasks.task("t1"), nullptr);
    task->update(); // no longer relayed
    EXPECT_EQ(heard, (std::vector<TaskStatus>{TaskStatus::processing, TaskStatus::cancel}));
}

} // namespace
