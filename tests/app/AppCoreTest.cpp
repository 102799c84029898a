// The application singleton: start-up, addresses, avatars, friend
// applications, logout and the contribution points.
#include "AppFixture.h"
#include "app/datasource/DataSource.h"
#include "sdk/connect/ConnectStatus.h"
#include "sdk/managers/ConversationManager.h"
#include "sdk/model/MessageText.h"

using namespace zel;
using namespace zel::test;

namespace {

// This uses the shared session fixture unchanged: logged in as "me", with both modules registered.
class AppCoreTest : public AppFixture {};

TEST_F(AppCoreTest, ApiBaseFollowsTheStoredOrigin) {
    EXPECT_EQ(app->apiClient().config.apiURL, server.origin() + "/v1/");
    storage->setItem(QStringLiteral("server/origin"), QStringLiteral("https://im.example.com/"));
    makeSession();
    EXPECT_EQ(app->apiClient().config.apiURL, "https://im.example.com/v1/");
    storage->removeItem(QStringLiteral("server/origin"));
    makeSession();
    EXPECT_EQ(app->apiClient().config.apiURL, "http://127.0.0.1:8090/v1/");
}

TEST_F(AppCoreTest, AvatarAddressesCarryTheAvatarTag) {
    const QString base = app->apiClient().config.apiURL;
    // The avatar tag starts at "0" and is added as v=. A channel of type 3 and a missing channel
    // both give an empty address.
    EXPECT_EQ(app->avatarUser("u1"), base + "users/u1/avatar?v=0");
    EXPECT_EQ(app->avatarGroup("g1"), base + "groups/g1/avatar?v=0");
    EXPECT_EQ(app->avatarChannel(Channel("c", 3)), QString());
    EXPECT_EQ(app->avatarChannel(std::nullopt), QString());

    struct Case {
        QString logo;
        QString expected;
    };
    // A relative logo is joined to the API base. A logo that already has a query gets "&v=" added
    // instead of "?v=". An absolute URL keeps its host and only gains the tag.
    const Case cases[] = {
            {"users/u2/avatar", base + "users/u2/avatar?v=0"},
            {"file/preview/avatar/x.png?w=40", base + "file/preview/avatar/x.png?w=40&v=0"},
            {"https://cdn.example.com/a.png", "https://cdn.example.com/a.png?v=0"},
    };
    for (const Case& c : cases) {
        // Each pass replaces the cached info for u2, so only that case's logo is in effect.
        ChannelInfoPtr info = cacheInfo(Channel("u2", ChannelTypePerson), "u2");
        info->logo = c.logo;
        EXPECT_EQ(app->avatarUser("u2"), c.expected);
    }

    // After the user's avatar changes, the tag becomes the current time in milliseconds. Every
    // later address uses it, which makes cached images stale. The check allows 60 seconds of
    // drift.
    app->myUserAvatarChange();
    const QString tag = app->getChannelAvatarTag();
    ASSERT_FALSE(tag.isEmpty());
    EXPECT_NEAR(tag.toDouble(), double(QDateTime::currentMSecsSinceEpoch()), 60000);
    EXPECT_EQ(app->avatarUser("u1"), base + "users/u1/avatar?v=" + tag);
}

TEST_F(AppCoreTest, NotificationSwitchIsStored) {
    app->setNotificationIsClose(true);
    // The switch is stored as "1" when on and cleared when off, and reading it back reflects the
    // stored value.
    EXPECT_EQ(storage->getItem("NotificationIsClose"), "1");
    app->setNotificationIsClose(false);
    EXPECT_EQ(storage->getItem("NotificationIsClose"), "");
    EXPECT_FALSE(app->notificationIsClose());
}

TEST_F(AppCoreTest, StartupWithoutLoginRestoresSettingsAndFetchesTheConfiguration) {
    makeSession(false);
    storage->setItem("theme-mode", "1");
    storage->setItem("NotificationIsClose", "1");
    // The && short-circuits, so failures counts down only for appconfig requests. The first two
    // attempts get 500, and later ones succeed.
    int failures = 2;
    server.handler = [&](const RecordedRequest& r) {
        if (r.path() == "/v1/common/appconfig" && failures-- > 0) {
            return FakeResponse{500, R"({"msg":"down"})"};
        }
        return FakeResponse{200, R"({"revoke_second": 300, "oss": "oss://x"})"};
    };
    // A 20 ms retry interval keeps the two failed attempts quick.
    app->remoteConfig().setRetryInterval(20);
    app->startup();
    EXPECT_EQ(app->config().themeMode(), ThemeMode::dark);
    EXPECT_TRUE(app->notificationIsClose());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->remoteConfig().requestSuccess; }, 10000));
    EXPECT_EQ(app->remoteConfig().revokeSecond, 300);
    EXPECT_EQ(app->remoteConfig().oss, "oss://x");
    EXPECT_FALSE(app->remoteConfig().retrying());
    // At least three attempts are made: two failures and one success. settle then shows that no
    // attempt follows a success.
    const int attempts = server.count("/v1/common/appconfig");
    EXPECT_GE(attempts, 3);
    settle();
    EXPECT_EQ(server.count("/v1/common/appconfig"), attempts);
    // Not logged in: no connection, no friend sync.
    EXPECT_EQ(server.count("/v1/users/me/im"), 0);
    EXPECT_EQ(server.count("/v1/friend/sync"), 0);
}

TEST_F(AppCoreTest, StartupLoggedInConnectsThroughTheAddressCallback) {
    storage->setItem("theme-mode", "0");
    LoginInfo& login = app->loginInfo();
    login.uid = "me";
    login.token = "tk";
    login.save();
    // The empty wss_addr is dropped, so only the ws address is kept in wsaddrs.
    server.routes["users/me/im"] = {200, R"({"ws_addr": "ws://127.0.0.1:1", "wss_addr": ""})"};
    app->startup();
    EXPECT_EQ(app->config().themeMode(), ThemeMode::light);
    EXPECT_EQ(sdk->config().uid, "me");
    EXPECT_EQ(sdk->config().token, "tk");
    ASSERT_TRUE(waitRequests("users/me/im"));
    EXPECT_EQ(lastRequest("users/me/im")->header("token"), "tk");
    // addrUsed turns true once an address has been handed to the core, after the reply to
    // users/me/im.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->addrUsed; }, 10000));
    EXPECT_EQ(app->wsaddrs, QStringList({"ws://127.0.0.1:1"}));
    ASSERT_TRUE(waitRequests("friend/sync"));
    EXPECT_EQ(lastRequest("friend/sync")->query("api_version"), "1");
    sdk->disconnect();
}

TEST_F(AppCoreTest, AnEmptyAddressListNeverConnects) {
    server.routes["users/me/im"] = {200, R"({})"};
    app->loginInfo().save();
    std::optional<QString> handed;
    app->startup();
    // The test calls the provider's address callback itself, which makes a second request. With an
    // empty address object, the completion must never receive an address.
    sdk->config().provider.connectAddrCallback([&](const QString& addr) { handed = addr; });
    ASSERT_TRUE(waitRequests("users/me/im", 2));
    settle();
    EXPECT_FALSE(handed.has_value());
    EXPECT_FALSE(app->addrUsed);
    sdk->disconnect();
}

TEST_F(AppCoreTest, AFailedAddressRequestIsAskedAgain) {
    // The business server is down when the client starts: once it answers,
    // the client connects without waiting for the next login.
    sdk->config().reconnectDelay = 20;
    int failures = 2;
    server.handler = [&](const RecordedRequest& r) {
        if (r.path() == "/v1/users/me/im" && failures-- > 0) {
            return FakeResponse{502, R"({"msg":"down"})"};
        }
        if (r.path() == "/v1/users/me/im") {
            return FakeResponse{200, R"({"ws_addr": "ws://127.0.0.1:1"})"};
        }
        return FakeResponse{200, "{}"};
    };
    LoginInfo& login = app->loginInfo();
    login.uid = "me";
    login.token = "tk";
    login.save();
    app->startup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->addrUsed; }, 10000));
    // Two failures and then a success make three requests in total.
    EXPECT_EQ(server.count("/v1/users/me/im"), 3);
    EXPECT_EQ(app->wsaddrs, QStringList({"ws://127.0.0.1:1"}));

    // After an explicit disconnect nothing asks again.
    sdk->disconnect();
    app->wsaddrs.clear();
    // The next request is set to fail. After sdk->disconnect, that failure must not lead to a
    // retry, so the count stays at 4 even after five reconnect delays.
    failures = 1;
    sdk->config().provider.connectAddrCallback([](const QString&) {});
    ASSERT_TRUE(waitRequests("users/me/im", 4));
    QTest::qWait(5 * sdk->config().reconnectDelay);
    EXPECT_EQ(server.count("/v1/users/me/im"), 4);
}

TEST_F(AppCoreTest, ConnectionStatusLogsOutOrRotatesAddresses) {
    LoginInfo& login = app->loginInfo();
    login.save();
    app->wsaddrs = {"ws://a", "ws://b", "ws://c"};

    // A Disconnect after the first address was used moves that address to the end and clears
    // addrUsed. A second Disconnect without a use in between, and a Connecting status, leave the
    // order as it is.
    app->addrUsed = true;
    app->handleConnectStatus(int(ConnectStatus::Disconnect), 0);
    EXPECT_EQ(app->wsaddrs, QStringList({"ws://b", "ws://c", "ws://a"}));
    EXPECT_FALSE(app->addrUsed);
    app->handleConnectStatus(int(ConnectStatus::Disconnect), 0); // not used since: no rotation
    EXPECT_EQ(app->wsaddrs.first(), "ws://b");
    app->addrUsed = true;
    app->handleConnectStatus(int(ConnectStatus::Connecting), 0);
    EXPECT_EQ(app->wsaddrs.first(), "ws://b");
    EXPECT_EQ(restarts, 0);

    // A ConnectFail or ConnectKick with the codes passed here clears the token and asks for a
    // restart. The restart arrives later, so the test waits for it.
    app->handleConnectStatus(int(ConnectStatus::ConnectFail), 2);
    EXPECT_TRUE(login.token.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return restarts == 1; }, 5000));

    login.token = "again";
    app->handleConnectStatus(int(ConnectStatus::ConnectKick), 12);
    EXPECT_TRUE(login.token.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return restarts == 2; }, 5000));
}

TEST_F(AppCoreTest, AnyUnauthorisedReplyLogsOut) {
    // A 401 on any business call logs out: the login is cleared, the restart handler runs, and the
    // error message is empty.
    server.routes["friend/sync"] = {401, R"({"msg":"bad token"})"};
    std::optional<APIResult<QList<Contacts>>> result;
    app->dataSource().contactsSync([&](APIResult<QList<Contacts>> r) { result.emplace(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    EXPECT_EQ(result->apiError()->msg, "");
    EXPECT_EQ(result->status(), 401);
    EXPECT_FALSE(app->loginInfo().isLogined());
    EXPECT_TRUE(QTest::qWaitFor([&] { return restarts == 1; }, 5000));
}

TEST_F(AppCoreTest, FriendApplicationsAreKeptPerUser) {
    int changes = 0;
    app->endpointManager().setMethod("menus.friendapply.change",
                                     [&](const std::any&) {
                                         ++changes;
                                         return std::any();
                                     },
                                     {EndpointCategory::friendApplyDataChange, 0});
    // Adding the same uid again replaces the earlier entry, and the list is read back newest first
    // by creation time. So u2 (300) comes before the re-added u1 (200), and each add raises one
    // change notice.
    FriendApply a{"u1", {}, "甲", "hi", "t1", FriendApplyState::apply, true, 100};
    FriendApply b{"u2", {}, "乙", "yo", "t2", FriendApplyState::apply, true, 300};
    app->addFriendApply(a);
    app->addFriendApply(b);
    a.remark = "again";
    a.createdAt = 200;
    app->addFriendApply(a);
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(storage->getItem("mefriendApplys").has_value());

    QList<FriendApply> list = app->getFriendApplys();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].uid, "u2");
    EXPECT_EQ(list[1].remark, "again");

    b.status = FriendApplyState::accepted;
    // Updating changes the stored entry for that uid without raising a change notice. An update
    // for an unknown uid changes nothing.
    app->updateFriendApply(b);
    app->updateFriendApply(FriendApply{"nobody", {}, {}, {}, {}, {}, false, 0});
    list = app->getFriendApplys();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].status, FriendApplyState::accepted);
    EXPECT_EQ(changes, 3); // updates tell nobody

    // The list is kept per login uid (here it was stored under "mefriendApplys"), so another uid
    // sees none of it.
    app->loginInfo().uid = "other";
    EXPECT_TRUE(app->getFriendApplys().isEmpty());
}

TEST_F(AppCoreTest, FriendApplicationRedDot) {
    server.routes["user/reddot/friendApply"] = {200, R"({"count": 4})"};
    std::optional<Result<int>> count;
    app->getFriendApplysUnreadCount([&](Result<int> r) { count.emplace(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return count.has_value(); }, 10000));
    EXPECT_EQ(count->value(), 4);

    bool cleared = false;
    app->friendApplyMarkAllReaded([&](APIResult<Json> r) { cleared = r.isOk(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return cleared; }, 10000));
    EXPECT_EQ(server.requests.back().method, "DELETE");

    // Without a login, the count is answered at once with 0, and no request is made.
    makeSession(false);
    count.reset();
    app->getFriendApplysUnreadCount([&](Result<int> r) { count.emplace(r); });
    ASSERT_TRUE(count.has_value()); // at once, without asking
    EXPECT_EQ(count->value(), 0);
}

TEST_F(AppCoreTest, ShowConversationOpensItOnTheRight) {
    std::vector<KeyedView> shown;
    app->routeRight().setReplaceToRoot(
            [&](const std::any& v) { shown.push_back(std::any_cast<KeyedView>(v)); });
    app->endpoints().setConversationPageBuilder([](const Channel& channel, std::int64_t seq) {
        return std::any(channel.channelID + QStringLiteral("@%1").arg(seq));
    });
    int notified = 0;
    app->listen([&] { ++notified; });

    const Channel group("g1", ChannelTypeGroup);
    auto last = message("m1", group, "u2", std::make_shared<MessageText>("hi"));
    last->messageSeq = 40;
    last->header.reddot = true;
    sdk->conversationManager().updateOrAddConversation(last);
    sdk->conversationManager().findConversation(group)->unread = 5;

    app->endpoints().showConversation(group);
    ASSERT_EQ(shown.size(), 1u);
    // The view key joins the channel id and the channel type with "-".
    EXPECT_EQ(shown[0].key, "g1-2");
    // The locate seq is the last seq minus the unread count, here 40 - 5 = 35. With no unread
    // messages it is 0, which is also what a new conversation gets.
    EXPECT_EQ(std::any_cast<QString>(shown[0].view), "g1@35");
    EXPECT_EQ(app->openChannel, group);
    EXPECT_EQ(notified, 1);

    app->endpoints().showConversation(Channel("new", ChannelTypePerson));
    EXPECT_EQ(std::any_cast<QString>(shown[1].view), "new@0");

    EXPECT_EQ(EndpointCommon::initLocateMessageSeq(40, 0), 0);
    EXPECT_EQ(EndpointCommon::initLocateMessageSeq(5, 5), 0);
    EXPECT_EQ(EndpointCommon::initLocateMessageSeq(6, 5), 1);
}

TEST_F(AppCoreTest, LoginHooksAndDeleteListenersRunInOrder) {
    QStringList calls;
    // Hooks run in the order they were added. The token returned by addOnLogin removes exactly
    // that hook.
    const auto first = app->endpoints().addOnLogin([&] { calls << "first"; });
    app->endpoints().addOnLogin([&] { calls << "second"; });
    app->endpoints().callOnLogin();
    app->endpoints().removeOnLogin(first);
    app->endpoints().callOnLogin();
    EXPECT_EQ(calls, QStringList({"first", "second", "second"}));

    std::vector<QString> deleted;
    const auto token = app->addMessageDeleteListener([&](const MessagePtr& m, const MessagePtr& l) {
        // A null second message is recorded as "-". After removal, a later notify reaches nobody,
        // so only "a/-" is recorded.
        deleted.push_back(m->clientMsgNo + "/" + (l ? l->clientMsgNo : "-"));
    });
    auto m = message("a", Channel("u", 1), "u", nullptr);
    app->notifyMessageDeleteListener(m, nullptr);
    app->removeMessageDeleteListener(token);
    app->notifyMessageDeleteListener(m, m);
    EXPECT_EQ(deleted, std::vector<QString>({"a/-"}));
}

TEST_F(AppCoreTest, SectionsAndChatMenus) {
    // Sections come back in registration order, not sorted by key. sectionAddRow returns the
    // section built by that key's builder with the row added.
    app->userInfoRegister("b", [](const std::any&) { return Section{"B", {}, {}}; });
    app->userInfoRegister("a", [](const std::any&) { return Section{"A", {}, {}}; });
    QList<Section> sections = app->userInfos({});
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].title, "B"); // registration order
    const std::optional<Section> grown = app->sectionAddRow("a", Row{"tip", {}, 0}, {});
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->rows.size(), 1);

    const QList<ChatMenus> menus = app->chatMenus();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0].title, "发起群聊");
}

} // namespace
