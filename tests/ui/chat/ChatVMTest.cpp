// The chat page's view model: ordering, the events that keep the list in
// step with the core, the context menu's actions, and what a row shows.
#include "ChatFixture.h"
#include "app/services/TypingManager.h"
#include "app/vm/AppRootVM.h"
#include "app/vm/MessageTips.h"

using namespace zel;
using namespace zel::test;

namespace {

// Adds nothing to the fixture; each test builds its own ChatVM.
class ChatVMTest : public ChatFixture {};

// 86 400 seconds.
constexpr std::int64_t kDay = 24 * 3600;

TEST_F(ChatVMTest, SortsPinnedFirstThenNewestAndKeepsTiesInOrder) {
    const std::int64_t now = nowSeconds();
    struct Case {
        const char* name;
        QList<std::tuple<QString, std::int64_t, bool>> input; // id, timestamp, top
        QStringList expected;
    };
    // Order: pinned first, then newest timestamp first, with ties kept in input order. In the
    // third case a, b and d share now and c has now + 1, so c leads and a, b, d follow as given.
    const QList<Case> cases = {
            {"pinned year-old above today's unpinned",
             {{"today", now, false}, {"old", now - 365 * kDay, true}},
             {"old", "today"}},
            {"two pinned by timestamp",
             {{"p1", now - 3 * kDay, true}, {"u", now, false}, {"p2", now - kDay, true}},
             {"p2", "p1", "u"}},
            {"equal keys keep their order",
             {{"a", now, false}, {"b", now, false}, {"c", now + 1, false}, {"d", now, false}},
             {"c", "a", "b", "d"}},
            {"top other than the integer 1 does not pin", {{"x", now, false}}, {"x"}},
    };
    // Each case clears syncResult and builds a fresh ChatVM, so nothing carries over between
    // cases.
    for (const Case& c : cases) {
        syncResult.clear();
        for (const auto& [id, ts, top] : c.input) {
            syncResult.append(conversation(person(id), ts, top));
        }
        // Not mounted: rebuilding does not need the core's listeners.
        ChatVM vm(*app);
        rebuild(vm);
        EXPECT_EQ(order(vm), c.expected) << c.name;
    }

    // A pin flag of another type is not a pin.
    syncResult = {conversation(person("a"), now), conversation(person("b"), now - 10)};
    // The JSON boolean true is not the integer 1, so b stays below the newer a.
    syncResult[1]->extra = Json{{"top", true}};
    ChatVM vm(*app);
    rebuild(vm);
    EXPECT_EQ(order(vm), QStringList({"a", "b"}));
}

TEST_F(ChatVMTest, AnAddGoesToTheTopUntilTheNextUpdateSorts) {
    const std::int64_t now = nowSeconds();
    syncResult = {conversation(person("pinned"), now - kDay, true),
                  conversation(person("recent"), now - 60)};
    ChatVM vm(*app);
    // Mounting registers the core listeners that the adds and updates below reach.
    vm.didMount();
    rebuild(vm);
    ASSERT_EQ(order(vm), QStringList({"pinned", "recent"}));

    // A first message in a new channel: the core announces an add.
    sdk->conversationManager().updateOrAddConversation(
            textMessage(person("new"), QStringLiteral("hi")));
    // The add lands at index 0 without sorting, even above the pinned row.
    EXPECT_EQ(order(vm), QStringList({"new", "pinned", "recent"}));

    // Any update sorts the whole list again.
    MessagePtr reply = textMessage(person("recent"), QStringLiteral("again"));
    // The reply at now - 30 is older than "new", stamped now, so after the re-sort pinned leads,
    // new follows and recent is last.
    reply->timestamp = now - 30;
    sdk->conversationManager().updateOrAddConversation(reply);
    EXPECT_EQ(order(vm), QStringList({"pinned", "new", "recent"}));

    // An update for a channel the list does not hold adds nothing.
    auto stranger = conversation(person("stranger"), now + 100);
    sdk->conversationManager().notifyConversationListeners(stranger, ConversationAction::update);
    EXPECT_EQ(order(vm), QStringList({"pinned", "new", "recent"}));
    // Unmounting stops core events from reaching vm before it is destroyed.
    vm.didUnMount();
}

TEST_F(ChatVMTest, RebuildsFromTheSyncAndAFailedSyncEmptiesTheList) {
    syncResult = {conversation(person("a"), nowSeconds())};
    ChatVM vm(*app);
    int redraws = 0;
    // Each rebuild calls the listeners exactly once, which the count below checks.
    vm.listen([&] { ++redraws; });
    // A sync tells no conversation listener: the tab column is redrawn so
    // that its unread badge counts the new list.
    int tabRedraws = 0;
    app->menus().setRefresh([&] { ++tabRedraws; });
    rebuild(vm);
    EXPECT_EQ(order(vm), QStringList({"a"}));
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(tabRedraws, 1);

    // A failed sync empties the list rather than keeping the old rows.
    syncFails = true;
    rebuild(vm);
    EXPECT_TRUE(vm.conversations().isEmpty());
}

TEST_F(ChatVMTest, ListenersLiveFromMountToUnmount) {
    syncResult = {conversation(person("a"), nowSeconds())};
    ChatVM vm(*app);
    rebuild(vm);
    // Not mounted: events pass it by.
    sdk->conversationManager().removeConversation(person("a"));
    EXPECT_EQ(order(vm), QStringList({"a"}));

    // b at timestamp 1 sorts after a, so removing a while mounted leaves only b.
    syncResult = {conversation(person("a"), nowSeconds()), conversation(person("b"), 1)};
    rebuild(vm);
    vm.didMount();
    sdk->conversationManager().removeConversation(person("a"));
    EXPECT_EQ(order(vm), QStringList({"b"}));
    vm.didUnMount();
    // After unmounting, the removal of b no longer reaches the list.
    sdk->conversationManager().removeConversation(person("b"));
    EXPECT_EQ(order(vm), QStringList({"b"}));
}

TEST_F(ChatVMTest, PinChangesFromChannelInformationReorder) {
    const std::int64_t now = nowSeconds();
    syncResult = {conversation(person("a"), now), conversation(person("b"), now - kDay)};
    ChatVM vm(*app);
    vm.didMount();
    rebuild(vm);
    // cacheInfo only fills the cache; notifyListeners is what makes the mounted vm take the pin
    // and sort. b is a day older than a but pinned, so it leads.
    ChannelInfoPtr info = cacheInfo(person("b"), QStringLiteral("B"), true);
    sdk->channelManager().notifyListeners(info);
    EXPECT_EQ(order(vm), QStringList({"b", "a"}));
    EXPECT_TRUE(vm.findConversation(person("b"))->top());

    info->top = false;
    sdk->channelManager().notifyListeners(info);
    EXPECT_EQ(order(vm), QStringList({"a", "b"}));
    // Unpinning writes the integer 0 under "top" in the row's extra; -1 is the default that would
    // appear if the key were missing.
    EXPECT_EQ(vm.findConversation(person("b"))->extra().value("top", -1), 0);
    vm.didUnMount();
}

TEST_F(ChatVMTest, ALocalDeletionOfTheLastMessageShowsTheNewLastOne) {
    syncResult = {conversation(person("a"), nowSeconds(), false, 0, QStringLiteral("last"))};
    ChatVM vm(*app);
    vm.didMount();
    rebuild(vm);
    cacheInfo(person("a"), QStringLiteral("A"));
    // The row reads the RecentConversation held in syncResult, which is why the check on
    // syncResult[0] below sees the vm's update.
    const MessagePtr last = syncResult[0]->lastMessage;
    const MessagePtr previous = textMessage(person("a"), QStringLiteral("previous"));

    // Another message than the last one changes nothing.
    app->notifyMessageDeleteListener(textMessage(person("a"), QStringLiteral("x")), previous);
    EXPECT_EQ(vm.row(*vm.conversations()[0], QDateTime::currentMSecsSinceEpoch()).content, "last");

    int redraws = 0;
    // Listening starts only now, so redraws counts just the deletion that matches the last
    // message.
    vm.listen([&] { ++redraws; });
    app->notifyMessageDeleteListener(last, previous);
    EXPECT_EQ(syncResult[0]->lastMessage, previous);
    EXPECT_EQ(vm.row(*vm.conversations()[0], QDateTime::currentMSecsSinceEpoch()).content,
              "previous");
    EXPECT_GE(redraws, 1);
    vm.didUnMount();
}

TEST_F(ChatVMTest, OnlineMarkBoundaries) {
    // A fixed now keeps the expectations independent of the clock.
    const std::int64_t now = 1'700'000'000;
    struct Case {
        bool online;
        std::int64_t ago;
        std::optional<QString> tip;
    };
    // Offline under 60 seconds gives the sub-minute tip. From 60 to 3599, seconds / 60 is rounded
    // to the nearest minute with halves up: 89 → 1.48 → 1, 90 → 1.5 → 2, 3599 → 59.98 → 60. From
    // 3600 on there is no tip, and online gives an empty QString, not nullopt.
    const QList<Case> cases = {
            {true, 10'000, QString()}, // online: a plain dot
            {false, 30, QStringLiteral("刚刚")},
            {false, 59, QStringLiteral("刚刚")},
            {false, 60, QStringLiteral("1分钟")},
            {false, 89, QStringLiteral("1分钟")},
            {false, 90, QStringLiteral("2分钟")},
            {false, 3599, QStringLiteral("60分钟")},
            {false, 3600, std::nullopt},
            {false, 7200, std::nullopt},
            {false, 0, std::nullopt},
            {false, -30, std::nullopt}, // offline time ahead of now
    };
    // lastOffline is now - ago, so ago 0 puts it at now, and like a future time it gives no tip.
    for (const Case& c : cases) {
        ChannelInfo info;
        info.online = c.online;
        info.lastOffline = now - c.ago;
        EXPECT_EQ(ChatVM::onlineTip(&info, now), c.tip) << c.ago;
    }
    // Without information there is no tip.
    EXPECT_EQ(ChatVM::onlineTip(nullptr, now), std::nullopt);
}

TEST_F(ChatVMTest, SecondLineDraftTypingAndReminders) {
    const Channel a = person("a");
    const Channel g = group("g");
    syncResult = {conversation(a, nowSeconds(), false, 0, QStringLiteral("last words")),
                  conversation(g, nowSeconds() - 5, false, 0, QStringLiteral("hello all")),
                  conversation(person("empty"), nowSeconds() - 9)};
    ChatVM vm(*app);
    rebuild(vm);
    // "other" is textMessage's default sender, so its cached title makes the group row's sender
    // prefix.
    cacheInfo(a, QStringLiteral("A"));
    cacheInfo(g, QStringLiteral("G"));
    cacheInfo(person("empty"), QStringLiteral("E"));
    cacheInfo(person("other"), QStringLiteral("Other"));
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // Every row uses one nowMs, so rows computed at different moments compare alike.
    const auto rowOf = [&](const Channel& channel) {
        return vm.row(*vm.findConversation(channel), nowMs);
    };

    ConversationRow row = rowOf(a);
    EXPECT_FALSE(row.draft);
    EXPECT_EQ(row.content, "last words");

    // A draft: the label, then the draft instead of the last message.
    syncResult[0]->remoteExtra()->draft = QStringLiteral("unsent");
    // The draft is set on the RecentConversation the vm reads, so the next row shows it without a
    // rebuild.
    row = rowOf(a);
    EXPECT_TRUE(row.draft);
    EXPECT_EQ(row.content, "unsent");

    // A draft without a last message: the label alone.
    syncResult[2]->remoteExtra()->draft = QStringLiteral("note");
    row = rowOf(person("empty"));
    EXPECT_TRUE(row.draft);
    EXPECT_EQ(row.content, "");

    // Reminders that are not done, one label each.
    auto mention = std::make_shared<Reminder>();
    mention->text = QStringLiteral("[有人@我]");
    auto done = std::make_shared<Reminder>();
    done->reminderType = ReminderType::ReminderTypeApplyJoinGroup;
    done->text = QStringLiteral("[进群申请]");
    done->done = true;
    // Of the two reminders only the pending one yields a label, and the content still carries the
    // sender prefix.
    syncResult[1]->setReminders({mention, done});
    row = rowOf(g);
    EXPECT_EQ(row.reminderLabels, QStringList({"[有人@我]"}));
    EXPECT_EQ(row.content, "Other: hello all");

    // Typing hides all of it; a group names the typist.
    app->typingManager().addTyping(a, QStringLiteral("u1"), QStringLiteral("小红"));
    app->typingManager().addTyping(g, QStringLiteral("u2"), QStringLiteral("小蓝"));
    // Both channels are now typing: the person row drops its draft and content, the group row its
    // reminder labels.
    row = rowOf(a);
    EXPECT_TRUE(row.typing);
    EXPECT_FALSE(row.draft);
    EXPECT_EQ(row.content, "");
    // The typing text starts with two non-breaking spaces. The person form has no name; the group
    // form puts the typist's name first.
    EXPECT_EQ(row.typingText, QStringLiteral("\u00a0\u00a0正在输入"));
    row = rowOf(g);
    EXPECT_TRUE(row.reminderLabels.isEmpty());
    EXPECT_EQ(row.typingText, QStringLiteral("\u00a0\u00a0小蓝正在输入"));
    // Once typing ends, the draft returns.
    app->typingManager().removeTyping(a);
    EXPECT_TRUE(rowOf(a).draft);
}

TEST_F(ChatVMTest, LastContentRules) {
    const Channel g = group("g");
    const Channel a = person("a");
    syncResult = {conversation(g, nowSeconds(), false, 0, QStringLiteral("hi")),
                  conversation(a, nowSeconds(), false, 0, QStringLiteral("yo"))};
    ChatVM vm(*app);
    rebuild(vm);
    // Titles for "other", the default sender, and "boss" feed the sender prefix and the revoke
    // texts.
    cacheInfo(person("other"), QStringLiteral("张三"));
    cacheInfo(person("boss"), QStringLiteral("老板"));
    ConversationWrap& groupRow = *vm.findConversation(g);
    ConversationWrap& personRow = *vm.findConversation(a);
    MessagePtr gm = syncResult[0]->lastMessage;
    MessagePtr pm = syncResult[1]->lastMessage;

    EXPECT_EQ(vm.lastContent(groupRow), "张三: hi");
    EXPECT_EQ(vm.lastContent(personRow), "yo"); // no prefix in a person channel

    // Revoked: the revoke tip, seen from the viewer.
    pm->remoteExtra->revoke = true;
    pm->remoteExtra->revoker = QStringLiteral("other");
    pm->fromUID = QStringLiteral("other");
    EXPECT_EQ(vm.lastContent(personRow), "张三撤回了一条消息");
    gm->remoteExtra->revoke = true;
    // Sent by "other" and revoked by "me", the viewer: the text names the member by title.
    gm->remoteExtra->revoker = QStringLiteral("me");
    EXPECT_EQ(vm.lastContent(groupRow), "你撤回了成员“张三”的一条消息");
    // When sender and revoker are both "me", the short form for the viewer's own message is used.
    gm->fromUID = QStringLiteral("me");
    EXPECT_EQ(vm.lastContent(groupRow), "你撤回了一条消息");
    // A revoker with cached information is named by its title.
    gm->remoteExtra->revoker = QStringLiteral("boss");
    EXPECT_EQ(vm.lastContent(groupRow), "老板撤回了一条成员消息");
    // A revoker with no cached information is shown as "--".
    gm->remoteExtra->revoker = QStringLiteral("unknown-manager");
    EXPECT_EQ(vm.lastContent(groupRow), "--撤回了一条成员消息");

    // A flame message shows the notice, whatever its type.
    pm->remoteExtra->revoke = false;
    // The flame flag in the content object takes over from the text "yo".
    pm->content->contentObj["flame"] = 1;
    EXPECT_EQ(vm.lastContent(personRow), "[此消息为阅后即焚消息，请在手机端查看]");

    // Deleted: nothing; a draft still wins over that.
    pm->isDeleted = true;
    EXPECT_EQ(vm.lastContent(personRow), "");
    // A draft on the conversation takes over even from a deleted message.
    syncResult[1]->remoteExtra()->draft = QStringLiteral("draft");
    EXPECT_EQ(vm.lastContent(personRow), "draft");
}

TEST_F(ChatVMTest, GroupSenderPrefixAppearsOnceTheMemberIsKnown) {
    const Channel g = group("g");
    syncResult = {conversation(g, nowSeconds(), false, 0, QStringLiteral("digest"))};
    // The last message comes from "member", whose information exists only in infos and is answered
    // later from the event loop.
    syncResult[0]->lastMessage->fromUID = QStringLiteral("member");
    addInfo(person("member"), QStringLiteral("李四"));
    infoDeferred = true;
    ChatVM vm(*app);
    vm.didMount();
    rebuild(vm);
    int redraws = 0;
    vm.listen([&] { ++redraws; });

    // No prefix yet on the first read, while the member's information is not cached.
    EXPECT_EQ(vm.lastContent(*vm.conversations()[0]), "digest");
    // Asked for from the event loop; the arrival redraws through the
    // channel-information listener.
    ASSERT_TRUE(waitUntil(
            [&] { return sdk->channelManager().getChannelInfo(person("member")) != nullptr; }));
    // With the information cached, the member's title heads the text.
    EXPECT_EQ(vm.lastContent(*vm.conversations()[0]), "李四: digest");
    vm.didUnMount();
}

TEST_F(ChatVMTest, MutedConversationsHaveAGreyBadgeAndStayOutOfTheTabBadge) {
    syncResult = {conversation(person("loud"), nowSeconds(), false, 3, QStringLiteral("a")),
                  conversation(person("quiet"), nowSeconds() - 1, false, 5, QStringLiteral("b"))};
    ChatVM vm(*app);
    rebuild(vm);
    cacheInfo(person("loud"), QStringLiteral("Loud"));
    // Only quiet is muted (the fourth argument).
    cacheInfo(person("quiet"), QStringLiteral("Quiet"), false, true);
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const ConversationRow loud = vm.row(*vm.findConversation(person("loud")), nowMs);
    const ConversationRow quiet = vm.row(*vm.findConversation(person("quiet")), nowMs);
    EXPECT_EQ(loud.unread, 3);
    EXPECT_FALSE(loud.muted);
    EXPECT_EQ(quiet.unread, 5);
    EXPECT_TRUE(quiet.muted);

    AppRootVM root(*app);
    // The tab badge counts loud's 3 and leaves out quiet's 5.
    EXPECT_EQ(root.chatBadge(), 3);
}

TEST_F(ChatVMTest, MenuTitlesFollowThePinAndMuteState) {
    syncResult = {conversation(person("a"), nowSeconds())};
    ChatVM vm(*app);
    rebuild(vm);
    const auto titles = [&] {
        QStringList list;
        for (const ConversationMenuItem& item : vm.conversationMenus(vm.conversations()[0])) {
            list << item.title;
        }
        return list;
    };
    // Not loaded: the plain titles, and pin and mute do nothing.
    EXPECT_EQ(titles(), QStringList({"置顶", "开启免打扰", "关闭聊天窗口", "清空聊天记录",
                                     "关闭窗口并清空聊天记录"}));
    // Index 0 is the pin item and 1 the mute item, as the title lists show.
    vm.conversationMenus(vm.conversations()[0])[0].onClick();
    vm.conversationMenus(vm.conversations()[0])[1].onClick();
    // 50 ms gives any request time to reach the server; none may arrive.
    QTest::qWait(50);
    EXPECT_EQ(server.count("/v1/users/a/setting"), 0);

    // With top and mute both true, the first two titles switch to their undo forms.
    cacheInfo(person("a"), QStringLiteral("A"), true, true);
    EXPECT_EQ(titles(), QStringList({"取消置顶", "关闭免打扰", "关闭聊天窗口", "清空聊天记录",
                                     "关闭窗口并清空聊天记录"}));
    // The cached info is pinned, so the pin item sends top 0; the mute item likewise sends mute 0.
    vm.conversationMenus(vm.conversations()[0])[0].onClick();
    ASSERT_TRUE(waitUntil([&] { return server.count("/v1/users/a/setting") == 1; }));
    EXPECT_EQ(Json::parse(server.last("/v1/users/a/setting")->body.toStdString()),
              Json({{"top", 0}}));
    vm.conversationMenus(vm.conversations()[0])[1].onClick();
    ASSERT_TRUE(waitUntil([&] { return server.count("/v1/users/a/setting") == 2; }));
    EXPECT_EQ(Json::parse(server.last("/v1/users/a/setting")->body.toStdString()),
              Json({{"mute", 0}}));
}

TEST_F(ChatVMTest, APinFailureShowsTheServersMessageAndLeavesTheList) {
    // The route answers 400 with a msg field, and that field is what the toaster receives.
    server.routes[QStringLiteral("users/a/setting")] = FakeResponse{400, R"({"msg":"不能置顶"})"};
    syncResult = {conversation(person("b"), nowSeconds()), conversation(person("a"), 1)};
    ChatVM vm(*app);
    vm.didMount();
    rebuild(vm);
    cacheInfo(person("a"), QStringLiteral("A"));
    // The cached info is unpinned, so the toggle asks to pin.
    vm.toggleTop(vm.findConversation(person("a")));
    ASSERT_TRUE(waitUntil([&] { return !toaster.errors.isEmpty(); }));
    EXPECT_EQ(toaster.errors, QStringList({"不能置顶"}));
    // After the failure, a stays below b, where its timestamp 1 put it.
    EXPECT_EQ(order(vm), QStringList({"b", "a"}));
    vm.didUnMount();
}

TEST_F(ChatVMTest, ClosingWaitsForTheServersCommand) {
    syncResult = {conversation(person("a"), nowSeconds()), conversation(person("b"), 1)};
    ChatVM vm(*app);
    vm.didMount();
    rebuild(vm);
    // Closing sends a DELETE for a's conversation path and leaves the list alone.
    vm.closeConversation(vm.findConversation(person("a")));
    ASSERT_TRUE(waitUntil([&] { return server.count("/v1/conversations/a/1") == 1; }));
    EXPECT_EQ(server.last("/v1/conversations/a/1")->method, "DELETE");
    // Waiting 20 ms shows that the server's answer alone does not drop the row.
    QTest::qWait(20);
    EXPECT_EQ(order(vm), QStringList({"a", "b"}));

    // The server's "conversationDeleted" removes it from the core.
    sdk->conversationManager().removeConversation(person("a"));
    EXPECT_EQ(order(vm), QStringList({"b"}));
    vm.didUnMount();
}

TEST_F(ChatVMTest, ClearingEmptiesTheLastMessageAndTellsTheOpenConversation) {
    syncResult = {conversation(person("a"), nowSeconds(), false, 0, QStringLiteral("old"))};
    // Seq 42 is the offset the clear request sends.
    syncResult[0]->lastMessage->messageSeq = 42;
    ChatVM vm(*app);
    vm.didMount();
    rebuild(vm);
    QList<Channel> cleared;
    // Records each channel the clearChannelMessages endpoint is called with.
    app->endpointManager().setMethod(QStringLiteral("clearChannelMessages"),
                                     [&](const std::any& param) -> std::any {
                                         cleared << std::any_cast<ChannelParam>(param).channel;
                                         return {};
                                     });
    int redraws = 0;
    vm.listen([&] { ++redraws; });

    // A failed request leaves everything as it was.
    server.routes[QStringLiteral("message/offset")] = FakeResponse{500, R"({"msg":"x"})"};
    vm.clearConversationMessages(vm.conversations()[0]);
    ASSERT_TRUE(waitUntil([&] { return server.count("/v1/message/offset") == 1; }));
    // The extra 20 ms lets anything following the failed answer run before the checks.
    QTest::qWait(20);
    EXPECT_TRUE(syncResult[0]->lastMessage);
    EXPECT_TRUE(cleared.isEmpty());

    // Removing the route sends message/offset back to the default 200 handler.
    server.routes.erase(QStringLiteral("message/offset"));
    vm.clearConversationMessages(vm.conversations()[0]);
    ASSERT_TRUE(waitUntil([&] { return !cleared.isEmpty(); }));
    EXPECT_EQ(cleared, QList<Channel>({person("a")}));
    // Success clears the last message, tells the endpoint and sends the last message's seq as
    // message_seq.
    EXPECT_FALSE(syncResult[0]->lastMessage);
    const Json body = Json::parse(server.last("/v1/message/offset")->body.toStdString());
    EXPECT_EQ(body.value("message_seq", 0), 42);
    EXPECT_GE(redraws, 1);
    vm.didUnMount();
}

TEST_F(ChatVMTest, ClickingARowSelectsItAndOpensTheConversation) {
    syncResult = {conversation(person("a"), nowSeconds())};
    ChatVM vm(*app);
    rebuild(vm);
    std::vector<KeyedView> shown;
    app->routeRight().setReplaceToRoot(
            [&](const std::any& v) { shown.push_back(std::any_cast<KeyedView>(v)); });
    EXPECT_FALSE(vm.isSelected(*vm.conversations()[0]));
    vm.onConversationClick(vm.conversations()[0]);
    EXPECT_EQ(vm.selectedConversation(), vm.conversations()[0]);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].key, "a-1");
    EXPECT_TRUE(vm.isSelected(*vm.conversations()[0]));
    // The row's selected flag follows the vm's selection, even with a nowMs of 0.
    EXPECT_TRUE(vm.row(*vm.conversations()[0], 0).selected);
}

TEST_F(ChatVMTest, AvatarCarriesTheCacheTag) {
    syncResult = {conversation(person("a"), nowSeconds()), conversation(group("g"), 1)};
    ChatVM vm(*app);
    rebuild(vm);
    // Expected avatars start from the API client's base URL.
    const QString base = app->apiClient().config.apiURL;
    // Without information: the channel's avatar address.
    EXPECT_EQ(vm.findConversation(group("g"))->avatar(), base + "groups/g/avatar?v=0");
    ChannelInfoPtr info = cacheInfo(person("a"), QStringLiteral("A"));
    info->logo = QStringLiteral("users/a/avatar");
    // The tag is read when avatar() is called, so setting it after the information still gives
    // v=123.
    storage->setItem(QStringLiteral("channelAvatarTag"), QStringLiteral("123"));
    EXPECT_EQ(vm.findConversation(person("a"))->avatar(), base + "users/a/avatar?v=123");
    // An absolute logo keeps its address and query, and the tag is appended with & because a query
    // is already there.
    info->logo = QStringLiteral("https://cdn.example/a.png?size=2");
    EXPECT_EQ(vm.findConversation(person("a"))->avatar(), "https://cdn.example/a.png?size=2&v=123");
}

} // namespace
