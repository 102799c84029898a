// The base module: server commands, received messages, notifications and
// the contributions.
#include "AppFixture.h"
#include "app/base/ContactsSelectRequest.h"
#include "app/datasource/DataSource.h"
#include "sdk/chat/ChatManager.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/managers/ConversationManager.h"
#include "sdk/model/CMDContent.h"
#include "sdk/model/MessageImage.h"
#include "sdk/model/MessageText.h"
#include "sdk/model/SystemContent.h"

using namespace zel;
using namespace zel::test;

namespace {

class BaseModuleTest : public AppFixture {
protected:
    // Default target of every command built without a channel (see command below), standing for
    // the system account that also appears as the default sender.
    const Channel system{"u_10000", ChannelTypePerson};
    const Channel group{"g1", ChannelTypeGroup};
    const Channel friendChannel{"u2", ChannelTypePerson};

    // Wraps a CMDContent in a message; an empty channel id falls back to the system channel. The
    // fixed timestamp 1700000123 lets tests check values copied from the command, such as a friend
    // apply's createdAt.
    MessagePtr command(const char* cmd, const Json& param, const Channel& channel = {},
                       const QString& from = "u_10000") {
        auto content = std::make_shared<CMDContent>();
        content->cmd = QString::fromUtf8(cmd);
        content->param = param;
        auto m = message("cmd", channel.channelID.isEmpty() ? system : channel, from, content);
        m->timestamp = 1700000123;
        return m;
    }

    // The client message id is "t-" plus the body, which is why the menu callbacks later record
    // "t-hello". The red dot defaults to on, and the notification cases depend on it.
    MessagePtr text(const Channel& channel, const QString& from, const QString& body,
                    bool reddot = true) {
        auto m = message("t-" + body, channel, from, std::make_shared<MessageText>(body));
        m->header.reddot = reddot;
        return m;
    }

    // Feeding the message to the conversation manager creates the conversation or makes this
    // message its last one. The conversation is then looked up by the message's channel, so two
    // calls for the same channel return the same object.
    RecentConversationPtr conversationWith(const MessagePtr& last) {
        sdk->conversationManager().updateOrAddConversation(last);
        return sdk->conversationManager().findConversation(last->channel);
    }

    // Each listener call appends the channel key and the action. Tests clear this after their own
    // setup so that the counts cover only the command under test.
    std::vector<std::pair<QString, ConversationAction>> conversationEvents;
    void SetUp() override {
        AppFixture::SetUp();
        sdk->conversationManager().addConversationListener(
                [this](const RecentConversationPtr& c, ConversationAction a) {
                    conversationEvents.emplace_back(c->channel.getChannelKey(), a);
                });
        tone.played = 0; // init plays it once
    }
};

// Session start plays the tone once, installs the logout callback and registers the emoji service
// endpoint. It also maps message content types to cell kinds.
TEST_F(BaseModuleTest, InitRegistersTheToneCellsAndEmojiEndpoint) {
    makeSession();
    EXPECT_EQ(tone.played, 1);
    EXPECT_TRUE(app->apiClient().logoutCallback);
    EXPECT_TRUE(std::any_cast<DefaultEmojiService*>(
            app->endpointManager().invoke(EndpointID::emojiService)));
    struct Case {
        int type;
        const char* cell;
    };
    // Types without a registration, such as 8 and 0, fall to the unknown cell. The negative types
    // are local-only kinds: typing and the history split line.
    const Case cases[] = {{1, CellKinds::text},           {2, CellKinds::image},
                          {13, CellKinds::lottieSticker}, {1014, CellKinds::screenshot},
                          {1002, CellKinds::system},      {-2, CellKinds::typing},
                          {98, CellKinds::signalMessage}, {8, CellKinds::unknown},
                          {0, CellKinds::unknown},        {-3, CellKinds::historySplit}};
    for (const Case& c : cases) {
        EXPECT_EQ(app->messageManager().getCell(c.type), CellKind(c.cell)) << c.type;
    }
}

// unreadClear writes the command's unread value into the conversation, clamping negatives to zero.
// Each of the three commands raises one event, even the last one, which leaves the count at 0.
TEST_F(BaseModuleTest, UnreadClearSetsTheCountNeverBelowZero) {
    const RecentConversationPtr c = conversationWith(text(group, "u2", "x"));
    conversationEvents.clear();
    struct Case {
        int unread;
        int expected;
    };
    // The cases run in order on the same conversation: 7 stays 7, then -3 becomes 0, then 0 stays
    // 0.
    for (const Case& k : {Case{7, 7}, Case{-3, 0}, Case{0, 0}}) {
        base->handleCommand(command(
                "unreadClear", {{"channel_id", "g1"}, {"channel_type", 2}, {"unread", k.unread}}));
        EXPECT_EQ(c->unread, k.expected);
    }
    EXPECT_EQ(conversationEvents.size(), 3u);
    // No conversation exists for channel "none", so nothing is updated and no event is raised.
    base->handleCommand(command("unreadClear", {{"channel_id", "none"}, {"channel_type", 2}}));
    EXPECT_EQ(conversationEvents.size(), 3u);
}

// A friendAccept without a to_uid, or with an empty one, must not send any request.
TEST_F(BaseModuleTest, FriendAcceptWithoutTargetChangesNothing) {
    base->handleCommand(command("friendAccept", {{"from_uid", "u2"}}));
    base->handleCommand(command("friendAccept", {{"to_uid", ""}, {"from_uid", "u2"}}));
    // Lets pending work run; the count below leaves out the request that settle itself makes.
    settle();
    EXPECT_EQ(requestsExceptSettle(), 0);
}

// A friendRequest command stores a friend apply and announces it; accepting it later marks it
// accepted and read, and syncs contacts.
TEST_F(BaseModuleTest, FriendRequestThenAcceptance) {
    int changes = 0;
    // The method is registered under the friendApplyDataChange category, so changes counts every
    // friend-apply change notification.
    app->endpointManager().setMethod("watch",
                                     [&](const std::any&) {
                                         ++changes;
                                         return std::any();
                                     },
                                     {EndpointCategory::friendApplyDataChange, 0});
    base->handleCommand(command(
            "friendRequest",
            {{"apply_uid", "u5"}, {"apply_name", "五"}, {"remark", "我是五"}, {"token", "t5"}}));
    QList<FriendApply> applys = app->getFriendApplys();
    ASSERT_EQ(applys.size(), 1);
    EXPECT_EQ(applys[0].uid, "u5");
    // The apply's apply_name lands in to_name, and its createdAt comes from the command timestamp
    // set in command().
    EXPECT_EQ(applys[0].to_name, "五");
    EXPECT_EQ(applys[0].token, "t5");
    EXPECT_TRUE(applys[0].unread);
    EXPECT_EQ(applys[0].createdAt, 1700000123);
    EXPECT_EQ(changes, 1);

    // With this route in place, the friend sync triggered by the acceptance returns u5, so the
    // contacts list can fill.
    server.routes["friend/sync"] = {200, R"([{"uid":"u5","name":"五","version":1}])"};
    base->handleCommand(command("friendAccept", {{"to_uid", "u5"}, {"from_uid", "u5"}}));
    applys = app->getFriendApplys();
    EXPECT_EQ(applys[0].status, FriendApplyState::accepted);
    EXPECT_FALSE(applys[0].unread);
    EXPECT_EQ(changes, 2);
    // The acceptance also fetches u5's person channel information. The contacts list fills
    // asynchronously, so the test polls for up to 10 s.
    ASSERT_TRUE(waitRequests("channels/u5/1"));
    ASSERT_TRUE(
            QTest::qWaitFor([&] { return app->dataSource().contactsList().size() == 1; }, 10000));
}

// A revoke changes only the message that is currently the conversation's last one. A revoke of an
// older message has no effect.
TEST_F(BaseModuleTest, MessageRevokeOnlyTouchesTheLastMessage) {
    auto older = text(group, "u2", "old");
    older->messageID = "100";
    auto last = text(group, "u2", "new");
    // This id is one past 2^53, which a double cannot hold exactly, so the revoke below only works
    // if the id is compared without passing through floating point.
    last->messageID = "9007199254740993";
    const RecentConversationPtr c = conversationWith(older);
    // Same channel, so this replaces the last message of the conversation c instead of adding a
    // second conversation.
    conversationWith(last);
    conversationEvents.clear();

    // "100" is no longer the last message, so nothing changes and no event is raised.
    base->handleCommand(command("messageRevoke", {{"message_id", "100"}}, group, "u9"));
    EXPECT_TRUE(conversationEvents.empty());
    EXPECT_FALSE(older->remoteExtra->revoke);

    base->handleCommand(
            command("messageRevoke", {{"message_id", "9007199254740993"}}, group, "u9"));
    EXPECT_TRUE(c->lastMessage->remoteExtra->revoke);
    // The revoker is the command's sender, u9, not the message's author u2.
    EXPECT_EQ(c->lastMessage->remoteExtra->revoker, "u9");
    ASSERT_EQ(conversationEvents.size(), 1u);
    EXPECT_EQ(conversationEvents[0].second, ConversationAction::update);
}

// For a user with no cached information, onlineStatus only fetches it. Once the information is
// cached, the online flag is updated in place and the channel listeners are notified.
TEST_F(BaseModuleTest, OnlineStatus) {
    base->handleCommand(command("onlineStatus", {{"uid", "u2"}, {"online", 1}}));
    ASSERT_TRUE(waitRequests("channels/u2/1"));
    settle();
    // The existing comment on this line states the expectation; the settle request is excluded
    // from the count.
    EXPECT_EQ(requestsExceptSettle(), 1); // only the user's information

    const ChannelInfoPtr info = cacheInfo(friendChannel, "李四");
    std::vector<bool> heard;
    sdk->channelManager().addListener([&](const ChannelInfoPtr& i) { heard.push_back(i->online); });
    // A fixed clock makes the offline time exact: going offline stores 1700000999 as lastOffline.
    base->setClock([] { return std::int64_t(1700000999); });
    base->handleCommand(command("onlineStatus", {{"uid", "u2"}, {"online", 1}}));
    EXPECT_TRUE(info->online);
    base->handleCommand(command("onlineStatus", {{"uid", "u2"}, {"online", 0}}));
    EXPECT_FALSE(info->online);
    EXPECT_EQ(info->lastOffline, 1700000999);
    // One notification per change: online, then offline.
    EXPECT_EQ(heard, std::vector<bool>({true, false}));
}

// Each command in the table must produce a request to its path. groupAvatarUpdate refreshes the
// group's channel information, which is why its path is channels/g9/2.
TEST_F(BaseModuleTest, CommandsThatAskTheServer) {
    server.routes["conversation/extra/sync"] = {200, "[]"};
    server.routes["message/reminder/sync"] = {200, "[]"};
    server.routes["groups/g7/membersync"] = {200, "[]"};
    server.routes["channels/g1/2"] = {200, R"({"name":"群"})"};
    server.routes["friend/sync"] = {200, "[]"};
    struct Case {
        const char* cmd;
        Json param;
        const char* path;
    };
    const Case cases[] = {
            {"syncConversationExtra", Json::object(), "conversation/extra/sync"},
            {"syncReminders", Json::object(), "message/reminder/sync"},
            {"memberUpdate", {{"group_no", "g7"}}, "groups/g7/membersync"},
            {"groupAvatarUpdate", {{"group_no", "g9"}}, "channels/g9/2"},
            {"friendDeleted", Json::object(), "friend/sync"},
            {"channelUpdate", {{"channel_id", "g1"}, {"channel_type", 2}}, "channels/g1/2"},
    };
    for (const Case& c : cases) {
        base->handleCommand(command(c.cmd, c.param));
        // The command name labels any failure.
        EXPECT_TRUE(waitRequests(c.path)) << c.cmd;
    }
    // channelUpdate plays the tone once the information is in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tone.played == 1; }, 10000));
    // The channelUpdate fetch stored the route's name as the group title.
    EXPECT_EQ(sdk->channelManager().getChannelInfo(group)->title, "群");

    // These two calls have no expectations. The first is a command with no handler; the second
    // deletes a conversation that does not exist here.
    base->handleCommand(command("unknownCommand", Json::object()));
    base->handleCommand(
            command("conversationDeleted", {{"channel_id", "g1"}, {"channel_type", 2}}));
}

// conversationDeleted removes the conversation. A typing command records who is typing, and typing
// from "me", the test's own user, does not replace the entry.
TEST_F(BaseModuleTest, ConversationDeletedAndTypingCommands) {
    conversationWith(text(group, "u2", "x"));
    base->handleCommand(
            command("conversationDeleted", {{"channel_id", "g1"}, {"channel_type", 2}}));
    EXPECT_EQ(sdk->conversationManager().findConversation(group), nullptr);

    base->handleCommand(command("typing", {{"channel_id", "g1"},
                                           {"channel_type", 2},
                                           {"from_uid", "u2"},
                                           {"from_name", "李四"}}));
    ASSERT_TRUE(app->typingManager().hasTyping(group));
    EXPECT_EQ(app->typingManager().getTyping(group)->fromName, "李四");
    base->handleCommand(command(
            "typing",
            {{"channel_id", "g1"}, {"channel_type", 2}, {"from_uid", "me"}, {"from_name", "我"}}));
    EXPECT_EQ(app->typingManager().getTyping(group)->fromUID, "u2");

    // The next message of the channel ends it.
    base->handleMessage(text(group, "u2", "hi"));
    EXPECT_FALSE(app->typingManager().hasTyping(group));
}

// Each case sets whether a desktop notification is shown and whether the tone plays. A muted
// channel or a message without a red dot still plays the tone but shows nothing, while own
// messages and system messages do neither.
TEST_F(BaseModuleTest, NotificationsAndTone) {
    cacheInfo(group, "工作群");
    cacheInfo(friendChannel, "李四");
    // The third argument marks the channel muted, as the "muted channel" case relies on.
    cacheInfo(Channel("muted", 1), "静音", true);
    struct Case {
        const char* name;
        MessagePtr message;
        bool notified;
        bool tone;
    };
    auto systemMessage = message("s", group, "u2", std::make_shared<SystemContent>());
    // Type 1002 is the system cell kind in the init test's table.
    systemMessage->content->setContentType(1002);
    const Case cases[] = {
            {"group, sender known", text(group, "u2", "你好"), true, true},
            {"own message", text(group, "me", "mine"), false, false},
            {"system message", systemMessage, false, false},
            {"muted channel", text(Channel("muted", 1), "muted", "m"), false, true},
            {"no red dot", text(friendChannel, "u2", "quiet", false), false, true},
            {"unknown channel", text(Channel("u8", 1), "u8", "hey"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notifier.shown.clear();
        tone.played = 0;
        base->handleMessage(c.message);
        EXPECT_EQ(notifier.shown.size(), c.notified ? 1u : 0u);
        EXPECT_EQ(tone.played, c.tone ? 1 : 0);
    }

    // A group message titled with the cached group name and prefixed by the cached sender name
    // ("李四: 你好"). Clicking the notification opens its channel.
    notifier.shown.clear();
    base->handleMessage(text(group, "u2", "你好"));
    ASSERT_EQ(notifier.shown.size(), 1u);
    DesktopNotification n = notifier.shown[0];
    EXPECT_EQ(n.title, "工作群");
    EXPECT_EQ(n.body, "李四: 你好");
    EXPECT_EQ(n.icon, app->avatarGroup("g1"));
    EXPECT_EQ(n.tag, "tag");
    EXPECT_EQ(n.lang, "zh-CN");
    EXPECT_EQ(n.closeAfterMs, 5000);
    n.onClick();
    EXPECT_EQ(app->openChannel, group);

    notifier.shown.clear();
    // With no cached information, the title falls back to "通知" and the body has no sender prefix.
    base->handleMessage(text(Channel("u8", 1), "u8", "hey"));
    EXPECT_EQ(notifier.shown[0].title, "通知");
    EXPECT_EQ(notifier.shown[0].body, "hey");
    auto picture = message("p", Channel("g2", 2), "u9", std::make_shared<MessageImage>());
    picture->header.reddot = true;
    base->handleMessage(picture);
    // Non-text content is shown by its placeholder. The image comes from u9, who is not cached, so
    // no name is added.
    EXPECT_EQ(notifier.shown[1].body, "[图片]"); // sender unknown: no name

    // When the notifier is not offered, nothing is shown but the tone still plays.
    notifier.offered = false;
    tone.played = 0;
    base->handleMessage(text(group, "u2", "x"));
    EXPECT_EQ(notifier.shown.size(), 2u);
    EXPECT_EQ(tone.played, 1);

    // With notifications switched off in the app, neither a notification nor the tone happens,
    // even when the notifier is offered.
    app->setNotificationIsClose(true);
    notifier.offered = true;
    tone.played = 0;
    base->handleMessage(text(group, "u2", "x"));
    EXPECT_EQ(notifier.shown.size(), 2u);
    EXPECT_EQ(tone.played, 0);
}

// System message type 1005 re-fetches the group's channel information, and type 1002 re-syncs its
// members.
TEST_F(BaseModuleTest, SystemMessagesRefreshTheChannel) {
    server.routes["channels/g1/2"] = {200, R"({"name":"改名了"})"};
    server.routes["groups/g1/membersync"] = {200, "[]"};
    auto update = message("s1", group, "u2", std::make_shared<SystemContent>());
    update->content->setContentType(1005);
    base->handleMessage(update);
    ASSERT_TRUE(waitRequests("channels/g1/2"));
    auto added = message("s2", group, "u2", std::make_shared<SystemContent>());
    added->content->setContentType(1002);
    base->handleMessage(added);
    ASSERT_TRUE(waitRequests("groups/g1/membersync"));
}

// Channel information about the logged-in user ("me") updates the login info and the stored name.
// The short number and sex come from orgData. Information about anyone else leaves the login info
// alone.
TEST_F(BaseModuleTest, OwnProfileFollowsTheChannelCache) {
    auto mine = std::make_shared<ChannelInfo>();
    mine->channel = Channel("me", 1);
    mine->title = "新名字";
    mine->orgData = {{"short_no", "zel123"}, {"sex", 1}};
    sdk->channelManager().notifyListeners(mine);
    EXPECT_EQ(app->loginInfo().name, "新名字");
    EXPECT_EQ(app->loginInfo().shortNo, "zel123");
    EXPECT_EQ(app->loginInfo().sex, 1);
    EXPECT_EQ(storage->getItem("name"), "新名字");

    auto other = std::make_shared<ChannelInfo>();
    other->channel = Channel("u2", 1);
    other->title = "别人";
    sdk->channelManager().notifyListeners(other);
    EXPECT_EQ(app->loginInfo().name, "新名字");
}

// Collects the menu titles in order, so whole menus can be compared as one list.
QStringList titles(const QList<MessageContextMenus>& menus) {
    QStringList out;
    for (const MessageContextMenus& m : menus) {
        out << m.title;
    }
    return out;
}

// A text message gets reply, copy, forward, multi-select and revoke. An image has no copy entry,
// and listing content type 2 (image) in notSupportForward also drops forward.
TEST_F(BaseModuleTest, MessageMenusInOrder) {
    RecordingContext context;
    context.current = friendChannel;
    auto mine = text(friendChannel, "me", "hello");
    mine->messageID = "1";
    EXPECT_EQ(titles(app->endpoints().messageContextMenus(mine, context)),
              QStringList({"回复", "复制", "转发", "多选", "撤回"}));
    auto picture = message("p", friendChannel, "me", std::make_shared<MessageImage>());
    picture->messageID = "2";
    EXPECT_EQ(titles(app->endpoints().messageContextMenus(picture, context)),
              QStringList({"回复", "转发", "多选", "撤回"}));
    app->notSupportForward = {2};
    EXPECT_EQ(titles(app->endpoints().messageContextMenus(picture, context)),
              QStringList({"回复", "多选", "撤回"}));

    // Clicking every entry records the context calls in menu order. Copy writes the body to the
    // clipboard instead of calling the context.
    for (const MessageContextMenus& menu : app->endpoints().messageContextMenus(mine, context)) {
        menu.onClick();
    }
    EXPECT_EQ(context.calls, QStringList({"reply:t-hello", "forward:t-hello", "edit:1",
                                          "check:t-hello:1", "revoke:t-hello"}));
    EXPECT_EQ(clipboard.texts, QStringList({"hello"}));

    // When the revoke call fails, the server's message is shown as an error toast.
    context.revokeAnswer = APIResult<Json>(APIError{"撤回时间已过", 400, {}});
    const QList<MessageContextMenus> menus = app->endpoints().messageContextMenus(mine, context);
    menus.last().onClick();
    EXPECT_EQ(toaster.errors, QStringList({"撤回时间已过"}));
}

// Revoke is offered for one's own acknowledged messages within revokeSecond; the limit is
// inclusive. With now 1700000000 and age 120, the timestamp is 1699999880 and the gap 120 ≤ 120 is
// allowed; at 121 it is not. A limit of zero or below means no limit.
TEST_F(BaseModuleTest, RevokeRule) {
    const std::int64_t now = 1700000000;
    base->setClock([now] { return now; });
    // Builds a text message that is age seconds old. An empty id stands for a message the server
    // has not acknowledged.
    auto at = [&](const Channel& channel, const QString& from, std::int64_t age,
                  const QString& id = "9") {
        auto m = text(channel, from, "x");
        m->messageID = id;
        m->timestamp = now - age;
        return m;
    };
    struct Case {
        const char* name;
        MessagePtr message;
        int revokeSecond;
        bool offered;
    };
    const Case cases[] = {
            {"own, 119 s", at(friendChannel, "me", 119), 120, true},
            {"own, 120 s", at(friendChannel, "me", 120), 120, true},
            {"own, 121 s", at(friendChannel, "me", 121), 120, false},
            {"own, no limit", at(friendChannel, "me", 999999), 0, true},
            {"own, negative limit", at(friendChannel, "me", 999999), -1, true},
            {"other's", at(friendChannel, "u2", 1), 120, false},
            {"not acknowledged", at(friendChannel, "me", 1, ""), 120, false},
            {"group member, other's", at(group, "u2", 1), 120, false},
    };
    RecordingContext context;
    for (const Case& c : cases) {
        app->remoteConfig().revokeSecond = c.revokeSecond;
        EXPECT_EQ(titles(app->endpoints().messageContextMenus(c.message, context)).contains("撤回"),
                  c.offered)
                << c.name;
    }

    // Owners and managers revoke anything in their group.
    app->remoteConfig().revokeSecond = 120;
    server.routes["groups/g1/membersync"] = {200, R"([{"uid":"me","role":2,"version":1}])"};
    bool synced = false;
    sdk->channelManager().syncSubscribes(group, [&](Result<void>) { synced = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return synced; }, 10000));
    // A week-old message from someone else can be revoked by this role, but an unacknowledged one
    // still cannot. In g2, where "me" has no membership, it is still refused.
    EXPECT_TRUE(BaseModule::canRevoke(*app, at(group, "u2", 7 * 86400), now));
    EXPECT_FALSE(BaseModule::canRevoke(*app, at(group, "u2", 7 * 86400, ""), now));
    EXPECT_FALSE(BaseModule::canRevoke(*app, at(Channel("g2", 2), "u2", 1), now));
}

// By default there are emoji and image toolbars, each carrying the context. A stored screenshot
// address inserts a screenshot toolbar second, and the dark theme adds "_dark" to icons.
TEST_F(BaseModuleTest, ChatToolbarsAndStartChat) {
    RecordingContext context;
    QStringList kinds;
    for (const ChatToolbar& t : app->endpoints().chatToolbars(context)) {
        kinds << t.sid + "/" + t.kind + "/" + t.icon;
        EXPECT_EQ(t.context, &context);
    }
    EXPECT_EQ(kinds,
              QStringList({"chattoolbar.emoji/emoji/emoji", "chattoolbar.image/image/picture"}));
    storage->setItem("screenshot/url", "https://shot.example.com/");
    app->config().setThemeMode(ThemeMode::dark);
    const QList<ChatToolbar> bars = app->endpoints().chatToolbars(context);
    ASSERT_EQ(bars.size(), 3);
    EXPECT_EQ(bars[1].sid, "chattoolbar.screenshot");
    EXPECT_EQ(bars[0].icon, "emoji_dark");

    std::vector<std::any> pushed;
    int pops = 0;
    app->routeLeft().setPush([&](const std::any& v) { pushed.push_back(v); });
    app->routeLeft().setPop([&] { ++pops; });
    const QList<ChatMenus> menus = app->chatMenus();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0].icon, "start_chat_dark");
    // Start chat pushes a contacts selection request onto the left route.
    menus[0].onClick();
    ASSERT_EQ(pushed.size(), 1u);
    const auto* request = std::any_cast<ContactsSelectRequest>(&pushed[0]);
    ASSERT_TRUE(request);

    // A failed group creation toasts the server's msg, reports false to the close callback and
    // leaves the route alone.
    server.routes["group/create"] = {400, R"({"msg":"人数不足"})"};
    std::optional<bool> closed;
    request->onFinish({"u2"}, [&](bool c) { closed = c; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.has_value(); }, 10000));
    EXPECT_FALSE(*closed);
    EXPECT_EQ(toaster.errors, QStringList({"人数不足"}));
    EXPECT_EQ(pops, 0);

    // On success the callback gets true and the left route pops once. The selected members form
    // the request body.
    server.routes["group/create"] = {200, R"({"group_no":"g9"})"};
    closed.reset();
    request->onFinish({"u2", "u3"}, [&](bool c) { closed = c; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.has_value(); }, 10000));
    EXPECT_TRUE(*closed);
    EXPECT_EQ(pops, 1);
    EXPECT_EQ(lastBody("group/create"), Json({{"members", {"u2", "u3"}}}));
}

} // namespace
