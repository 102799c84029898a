// The application core against a real zelchat-server: signing in, the
// connection, conversation and member sync, reminders, friends, a friend
// request between two users and a picture upload that is then sent.
#include "ServerProcess.h"
#include "app/base/BaseModule.h"
#include "app/core/StorageService.h"
#include "app/core/ZelApp.h"
#include "app/datasource/DataSource.h"
#include "app/datasource/DataSourceModule.h"
#include "sdk/ZelSDK.h"
#include "sdk/chat/ChatManager.h"
#include "sdk/connect/ConnectManager.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/managers/ConversationManager.h"
#include "sdk/managers/ReminderManager.h"
#include "sdk/model/CMDContent.h"
#include "sdk/model/MessageImage.h"
#include "sdk/model/MessageText.h"
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace zel;
using zel::test::ServerProcess;

namespace {

// Upper bound in milliseconds for every asynchronous wait in this file.
constexpr int waitMs = 15000;

// One user's client as the interface builds it: storage that outlives the
// sessions, and per session a core, the application and its two modules.
class AppClient {
public:
    // m_dir is declared before m_storage, so the temporary directory exists when the storage is
    // built from its path. The server origin is written once, and every later session reads it
    // from this storage.
    AppClient(const ServerProcess& server)
        : m_storage(m_dir.path(), SecretStore::Backend::FileOnly) {
        m_storage.setItem(QStringLiteral("server/origin"),
                          QStringLiteral("http://127.0.0.1:%1").arg(server.httpPort()));
    }
    // Closes the session before the storage and directory, members that are destroyed after this
    // body, go away.
    ~AppClient() { close(); }

    void open() {
        // open replaces any earlier session. The storage is kept, so a saved login record carries
        // over into the new core and application.
        close();
        sdk = std::make_unique<ZelSDK>();
        // A 200 ms reconnect delay keeps reconnection fast during tests.
        sdk->config().reconnectDelay = 200;
        app = std::make_unique<ZelApp>(*sdk, m_storage);
        // The handler only counts requests, so a logout's restart can be observed without anything
        // restarting.
        app->setRestartHandler([this] { ++restarts; });
        // Reset so each new session's connection is awaited afresh, not carried over from the
        // previous one.
        connected = false;
        sdk->connectManager().addConnectStatusListener([this](ConnectStatus status, int) {
            connected = status == ConnectStatus::Connected;
        });
        sdk->chatManager().addMessageListener([this](const MessagePtr& m) {
            // Messages for which send() with this user's uid is false are collected. Tests read
            // received as what arrived from the other side.
            if (!m->send(app->loginInfo().uid)) {
                received.push_back(m);
            }
        });
        sdk->chatManager().addCMDListener([this](const MessagePtr& m) {
            // Every CMD message's content is treated as CMDContent, and only its command name is
            // kept.
            commands << static_cast<const CMDContent&>(*m->content).cmd;
        });
        bool loaded = false;
        // The login record is loaded before the modules are registered and startup runs, so
        // startup knows whether the user is logged in.
        app->loginInfo().loadAsync([&] { loaded = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded; }, waitMs));
        app->registerModule(std::make_shared<BaseModule>(*app));
        app->registerModule(std::make_shared<DataSourceModule>(*app));
        app->startup();
    }

    void close() {
        if (sdk) {
            // Disconnects while the SDK still exists. The application is released first because it
            // was built over *sdk.
            sdk->disconnect();
        }
        app.reset();
        sdk.reset();
    }

    // Phone and password, as the login page posts them; then the session
    // restarts logged in.
    bool signIn(const QString& phone, const QString& password) {
        // The optional stays empty until the callback runs, which tells a missing reply apart from
        // a failed one.
        std::optional<APIResult<Json>> reply;
        app->apiClient().post(QStringLiteral("user/login"),
                              {{"username", phone.toStdString()},
                               {"password", password.toStdString()},
                               {"flag", 1}},
                              [&](APIResult<Json> r) { reply.emplace(std::move(r)); });
        // Returns false on a timeout or an error reply. The login record is not touched in either
        // case.
        if (!QTest::qWaitFor([&] { return reply.has_value(); }, waitMs) || !*reply) {
            return false;
        }
        LoginInfo& login = app->loginInfo();
        const Json& body = reply->value();
        login.appID = JsonUtil::string(body, "app_id").value_or(QString());
        login.uid = JsonUtil::string(body, "uid").value_or(QString());
        login.shortNo = JsonUtil::string(body, "short_no").value_or(QString());
        login.token = JsonUtil::string(body, "token").value_or(QString());
        login.name = JsonUtil::string(body, "name").value_or(QString());
        // Stored as 1 only when the reply says 1. A missing or different value becomes 0.
        login.sex = JsonUtil::integer(body, "sex").value_or(0) == 1 ? 1 : 0;
        login.save();
        // Reopening starts a session from the record just saved. Sign-in succeeds only once that
        // session connects.
        open();
        return QTest::qWaitFor([&] { return connected; }, waitMs);
    }

    QString uid() const { return app->loginInfo().uid; }

    template <class T, class F>
    T wait(F&& start) {
        std::optional<T> result;
        start([&](T r) { result.emplace(std::move(r)); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, waitMs));
        return std::move(*result);
    }

    std::unique_ptr<ZelSDK> sdk;
    std::unique_ptr<ZelApp> app;
    bool connected = false;
    int restarts = 0;
    std::vector<MessagePtr> received;
    QStringList commands;

private:
    QTemporaryDir m_dir;
    StorageService m_storage;
};

class AppSessionTest : public ::testing::Test {
protected:
    // One server process serves the whole suite. It is started once before the first test and
    // deleted after the last, and its stderr is attached if it fails to start.
    static void SetUpTestSuite() {
        server = new ServerProcess();
        ASSERT_TRUE(server->start()) << server->stderrText().toStdString();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server->running());
        // Every test registers two new users, so tests share the server but never accounts.
        accountA = server->registerUser(QStringLiteral("甲"));
        accountB = server->registerUser(QStringLiteral("乙"));
        ASSERT_TRUE(accountA.ok() && accountB.ok());
        a = std::make_unique<AppClient>(*server);
        b = std::make_unique<AppClient>(*server);
        // Each client opens a session first because signIn posts through app->apiClient(). signIn
        // then reopens the session logged in.
        a->open();
        b->open();
        ASSERT_TRUE(a->signIn(accountA.phone, accountA.password));
        ASSERT_TRUE(b->signIn(accountB.phone, accountB.password));
    }

    void TearDown() override {
        a.reset();
        b.reset();
    }

    static ServerProcess* server;
    ServerProcess::Account accountA;
    ServerProcess::Account accountB;
    std::unique_ptr<AppClient> a;
    std::unique_ptr<AppClient> b;
};

ServerProcess* AppSessionTest::server = nullptr;

TEST_F(AppSessionTest, SignInStoresTheRecordAndConnects) {
    // A new client has its own empty storage and is not logged in.
    AppClient fresh(*server);
    fresh.open();
    EXPECT_FALSE(fresh.app->isLogined());
    // With a wrong password, signIn fails before anything is saved, so the client stays logged
    // out.
    EXPECT_FALSE(fresh.signIn(accountA.phone, QStringLiteral("wrong-password")));
    EXPECT_FALSE(fresh.app->isLogined());

    EXPECT_EQ(a->uid(), accountA.uid);
    EXPECT_EQ(a->app->loginInfo().name, "甲");
    // After sign-in, the session holds one entry in wsaddrs with addrUsed set, and the SDK
    // configuration carries the account's uid.
    EXPECT_EQ(a->app->wsaddrs.size(), 1);
    EXPECT_TRUE(a->app->addrUsed);
    EXPECT_EQ(a->sdk->config().uid, accountA.uid);

    // A later session of the same storage is logged in from the record.
    a->open();
    EXPECT_TRUE(a->app->isLogined());
    EXPECT_TRUE(QTest::qWaitFor([&] { return a->connected; }, waitMs));

    // Logging out clears the token and asks for a restart.
    a->app->logout();
    // Logout calls the restart handler once. The next open starts from a record that keeps the uid
    // but can no longer log in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return a->restarts == 1; }, waitMs));
    a->open();
    EXPECT_FALSE(a->app->isLogined());
    EXPECT_EQ(a->app->loginInfo().uid, accountA.uid);
}

TEST_F(AppSessionTest, ConversationsMembersAndReminders) {
    // B writes first so that A has exactly one conversation to sync.
    b->sdk->chatManager().send(ZelSDK::newMessageText(QStringLiteral("你好")),
                               Channel(a->uid(), ChannelTypePerson));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a->received.empty(); }, waitMs));

    using Conversations = Result<QList<RecentConversationPtr>>;
    Conversations list = a->wait<Conversations>(
            [&](auto done) { a->sdk->conversationManager().sync(Json::object(), done); });
    ASSERT_TRUE(list) << list.error().toStdString();
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ(list->at(0)->channel, Channel(b->uid(), ChannelTypePerson));
    ASSERT_TRUE(list->at(0)->lastMessage);
    // The last message is treated as text content and compared with what B sent.
    EXPECT_EQ(static_cast<MessageText&>(*list->at(0)->lastMessage->content).text, "你好");
    EXPECT_FALSE(list->at(0)->lastMessage->messageID.isEmpty());
    const ChannelInfoPtr peer =
            a->sdk->channelManager().getChannelInfo(Channel(b->uid(), ChannelTypePerson));
    ASSERT_TRUE(peer); // filled from the reply's users
    EXPECT_EQ(peer->title, "乙");

    // A group of the two.
    const APIResult<Json> created = a->wait<APIResult<Json>>([&](auto done) {
        // Only B is listed. The creator A becomes the owner, giving a group of two.
        a->app->dataSource().channelDataSource()->createChannel({b->uid()}, done);
    });
    ASSERT_TRUE(created) << created.error().toStdString();
    const QString groupNo = JsonUtil::string(created.value(), "group_no").value_or(QString());
    ASSERT_FALSE(groupNo.isEmpty());
    const Channel group(groupNo, ChannelTypeGroup);

    // The group's system message may already have started the member sync:
    // then this call returns at once and the running sync fills the cache.
    ASSERT_TRUE(a->wait<Result<void>>(
            [&](auto done) { a->sdk->channelManager().syncSubscribes(group, done); }));
    ASSERT_TRUE(QTest::qWaitFor(
            [&] { return a->sdk->channelManager().getSubscribes(group).size() == 2; }, waitMs));
    const QList<SubscriberPtr> members = a->sdk->channelManager().getSubscribes(group);
    EXPECT_EQ(members[0]->uid, a->uid()); // the owner first
    EXPECT_EQ(members[0]->role, 1);
    EXPECT_EQ(members[1]->uid, b->uid());
    // A member's avatar is expected to match the application's avatarUser for that uid.
    EXPECT_EQ(members[1]->avatar, a->app->avatarUser(b->uid()));

    // A mention in the group becomes a reminder after the next sync.
    auto mention = ZelSDK::newMessageText(QStringLiteral("@甲 看一下"));
    // The mention names A's uid, which is what the server turns into a mention reminder for A.
    mention->mention = Mention{false, QStringList{a->uid()}};
    b->sdk->chatManager().send(mention, group);
    // Waits until the group text itself has reached A, so the following sync sees the mention.
    ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const MessagePtr& m : a->received) {
                    if (m->channel == group && m->contentType() == MessageContentType::text) {
                        return true;
                    }
                }
                return false;
            },
            waitMs));
    list = a->wait<Conversations>(
            [&](auto done) { a->sdk->conversationManager().sync(Json::object(), done); });
    ASSERT_TRUE(list);
    // Two conversations now: the one with B and the group.
    EXPECT_EQ(list->size(), 2);
    ASSERT_TRUE(a->sdk->channelManager().getChannelInfo(group));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !a->sdk->reminderManager().reminders().isEmpty(); },
                                waitMs));
    const ReminderPtr reminder = a->sdk->reminderManager().reminders().first();
    EXPECT_EQ(reminder->channel, group);
    EXPECT_EQ(reminder->reminderType, ReminderType::ReminderTypeMentionMe);
    // The reminder is also listed among the group's reminders waiting to be done.
    EXPECT_EQ(a->sdk->reminderManager().getWaitDoneReminders(group).size(), 1);
    ASSERT_TRUE(a->sdk->conversationManager().findConversation(group));
}

TEST_F(AppSessionTest, FriendRequestReachesTheOtherSideAndFriendsSyncIncrementally) {
    CommonDataSource& commonA = *a->app->dataSource().commonDataSource();
    const APIResult<Json> found =
            a->wait<APIResult<Json>>([&](auto done) { commonA.searchUser(accountB.phone, done); });
    ASSERT_TRUE(found);
    ASSERT_EQ(JsonUtil::integer(found.value(), "exist"), 1);
    const QString vercode = JsonUtil::string(found.value()["data"], "vercode").value_or(QString());
    ASSERT_TRUE(a->wait<APIResult<Json>>([&](auto done) {
        commonA.friendApply(b->uid(), QStringLiteral("我是甲"), vercode, done);
    }));

    // B's command listener stores the application.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b->app->getFriendApplys().isEmpty(); }, waitMs));
    // The application records A as the sender, with A's name, the remark and an unread flag. Its
    // token is what B uses to accept.
    const FriendApply apply = b->app->getFriendApplys().first();
    EXPECT_EQ(apply.uid, a->uid());
    EXPECT_EQ(apply.to_name, "甲");
    EXPECT_EQ(apply.remark, "我是甲");
    EXPECT_TRUE(apply.unread);
    EXPECT_FALSE(apply.token.isEmpty());
    // Recorded by the CMD listener that AppClient::open installs.
    EXPECT_TRUE(b->commands.contains("friendRequest"));

    ASSERT_TRUE(b->wait<APIResult<Json>>([&](auto done) {
        // B accepts with the token from the stored application.
        b->app->dataSource().commonDataSource()->friendSure(apply.token, done);
    }));
    // Both sides hear friendAccept: A syncs its friends, B marks the application.
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->app->dataSource().contactsList().size() == 1; },
                                waitMs));
    EXPECT_EQ(a->app->dataSource().contactsList().first().uid, b->uid());
    ASSERT_TRUE(QTest::qWaitFor(
            [&] { return b->app->getFriendApplys().first().status == FriendApplyState::accepted; },
            waitMs));
    EXPECT_FALSE(b->app->getFriendApplys().first().unread);

    // Friend sync twice: nothing new, then one changed entry.
    DataSource& data = a->app->dataSource();
    // The version after the first friend sync. The incremental sync below must advance it.
    const QString version = data.contactsMaxSyncVersion();
    EXPECT_FALSE(version.isEmpty());
    using Friends = APIResult<QList<Contacts>>;
    // A sync with no changes since that version leaves the list at one entry.
    ASSERT_TRUE(a->wait<Friends>([&](auto done) { data.contactsSync(done); }));
    EXPECT_EQ(data.contactsList().size(), 1);
    ASSERT_TRUE(a->wait<APIResult<Json>>([&](auto done) {
        a->app->dataSource().commonDataSource()->userRemark(b->uid(), QStringLiteral("老乙"), done);
    }));
    // After the remark changes on the server, the incremental sync returns just that friend. The
    // list keeps a single entry, now updated in place.
    const Friends changed = a->wait<Friends>([&](auto done) { data.contactsSync(done); });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->size(), 1);
    ASSERT_EQ(data.contactsList().size(), 1);
    EXPECT_EQ(data.contactsList().first().remark, "老乙");
    EXPECT_NE(data.contactsMaxSyncVersion(), version);
}

TEST_F(AppSessionTest, APictureIsUploadedBeforeItsMessageLeaves) {
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray bytes;
    // 65536 bytes of a repeating pattern, for example 0, 7, 14 for the first three, not a real
    // image. Only the bytes are compared.
    for (int i = 0; i < 64 * 1024; ++i) {
        bytes.append(char(i * 7));
    }
    file.write(bytes);
    file.close();

    // The declared 640 by 480 size travels with the message whatever the file holds.
    auto picture = std::make_shared<MessageImage>(path, 640, 480);
    const MessagePtr sent =
            a->sdk->chatManager().send(picture, Channel(b->uid(), ChannelTypePerson));
    ASSERT_TRUE(sent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b->received.empty(); }, waitMs));
    const MessagePtr got = b->received.front();
    auto image = std::dynamic_pointer_cast<MessageImage>(got->content);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 640);
    EXPECT_EQ(image->height, 480);
    // The receiver gets a server path under file/preview/, and the sender's content has the same
    // remoteUrl. That shows the upload finished before the message was sent.
    EXPECT_TRUE(image->url().startsWith(QLatin1String("file/preview/")))
            << image->url().toStdString();
    EXPECT_EQ(picture->remoteUrl, image->url());

    // The stored file is what was picked.
    const ServerProcess::Reply download = server->request("GET", image->url());
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, bytes);
}

} // namespace
