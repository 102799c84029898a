// Data sources, provider callbacks and media uploads against a scripted server.
#include "app/datasource/DataSource.h"
#include "AppFixture.h"
#include "app/datasource/ConversationProvider.h"
#include "app/datasource/MediaUploadTask.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/managers/ConversationManager.h"
#include "sdk/managers/ReminderManager.h"
#include "sdk/model/MessageImage.h"
#include "sdk/model/MessageText.h"
#include <QFile>
#include <QRegularExpression>

using namespace zel;
using namespace zel::test;

namespace {

// wait<T> starts an asynchronous call with a callback that stores its result. It then pumps events
// for up to 10 s until the result arrives. uids lists contact ids in order.
class DataSourceTest : public AppFixture {
protected:
    template <class T, class F>
    T wait(F&& start) {
        std::optional<T> result;
        start([&](T r) { result.emplace(std::move(r)); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        return std::move(*result);
    }

    QStringList uids(const QList<Contacts>& list) {
        QStringList out;
        for (const Contacts& c : list) {
            out << c.uid;
        }
        return out;
    }
};

// The first sync sends no version and receives everything. Later syncs send the highest version
// seen, and updated contacts move to the end of the list.
TEST_F(DataSourceTest, FriendSyncIsIncremental) {
    DataSource& data = app->dataSource();
    int changes = 0;
    data.addContactsChangeListener([&] { ++changes; });
    // The scripted server answers by the version query: none gives three friends, "3" gives an
    // update of a plus a new d, anything else gives nothing.
    server.handler = [](const RecordedRequest& r) {
        if (r.query("version").isEmpty()) {
            return FakeResponse{200, R"([{"uid":"a","name":"A","version":1},
                                         {"uid":"b","name":"B","remark":"老B","version":2},
                                         {"uid":"c","name":"C","version":3,"status":2,"follow":1,
                                          "vercode":"vc"}])"};
        }
        if (r.query("version") == "3") {
            return FakeResponse{200, R"([{"uid":"a","name":"A2","version":4},
                                         {"uid":"d","name":"D","version":9007199254740993}])"};
        }
        return FakeResponse{200, "[]"};
    };
    using R = APIResult<QList<Contacts>>;
    ASSERT_TRUE(wait<R>([&](auto done) { data.contactsSync(done); }));
    EXPECT_EQ(uids(data.contactsList()), QStringList({"a", "b", "c"}));
    EXPECT_EQ(data.contactsList()[1].remark, "老B");
    EXPECT_EQ(data.contactsList()[2].status, 2);
    EXPECT_EQ(data.contactsList()[2].follow, 1);
    EXPECT_EQ(data.contactsList()[2].vercode, "vc");
    EXPECT_EQ(data.contactsList()[0].avatar, app->avatarUser("a"));
    // The maximum version is kept as text: "3" now, and later 9007199254740993, which a double
    // could not hold exactly.
    EXPECT_EQ(data.contactsMaxSyncVersion(), "3");
    EXPECT_EQ(changes, 1);

    ASSERT_TRUE(wait<R>([&](auto done) { data.contactsSync(done); }));
    // a was updated, so it leaves its place and is appended after b and c, followed by the new d.
    EXPECT_EQ(uids(data.contactsList()), QStringList({"b", "c", "a", "d"}));
    EXPECT_EQ(data.contactsList()[2].name, "A2");
    EXPECT_EQ(data.contactsMaxSyncVersion(), "9007199254740993");
    EXPECT_EQ(changes, 2);

    ASSERT_TRUE(wait<R>([&](auto done) { data.contactsSync(done); }));
    // The existing comment on this line states the expectation; the request still carries the
    // stored version.
    EXPECT_EQ(changes, 2); // nothing new: no notification
    EXPECT_EQ(lastRequest("friend/sync")->query("version"), "9007199254740993");

    // A 500 with an empty body produces the message "500-" and leaves the four cached contacts in
    // place.
    server.handler = [](const RecordedRequest&) { return FakeResponse{500, "{}"}; };
    const R failed = wait<R>([&](auto done) { data.contactsSync(done); });
    EXPECT_EQ(failed.apiError()->msg, "500-");
    EXPECT_EQ(data.contactsList().size(), 4);
}

// These three cases pin which strings get the API base prepended: "http" alone does, a full https
// address and "httpx" do not. File paths are always prefixed.
TEST_F(DataSourceTest, ImageAddresses) {
    CommonDataSource& common = *app->dataSource().commonDataSource();
    const QString base = app->apiClient().config.apiURL;
    EXPECT_EQ(common.getImageURL("http"), base + "http");
    EXPECT_EQ(common.getImageURL("https://x/a.png"), "https://x/a.png");
    EXPECT_EQ(common.getImageURL("httpx"), "httpx");
    EXPECT_EQ(common.getFileURL("file/preview/chat/a.png"), base + "file/preview/chat/a.png");
}

// Friend search passes the keyword through to the query unchanged, including "&" and spaces, and
// drops entries with is_deleted. mute, top, remark (as displayName) and avatar are mapped onto the
// channel information.
TEST_F(DataSourceTest, SearchesEncodeTheirKeywordAndSkipDeletedFriends) {
    CommonDataSource& common = *app->dataSource().commonDataSource();
    server.routes["friend/sync"] = {200, R"([{"uid":"a","name":"A&B","mute":1},
                                             {"uid":"x","name":"gone","is_deleted":1},
                                             {"uid":"b","name":"B","remark":"小b","top":1}])"};
    using R = APIResult<QList<ChannelInfoPtr>>;
    const R friends = wait<R>([&](auto done) { common.searchFriends("A&B 张", done); });
    ASSERT_TRUE(friends);
    ASSERT_EQ(friends->size(), 2);
    EXPECT_EQ(friends->at(0)->channel, Channel("a", ChannelTypePerson));
    EXPECT_TRUE(friends->at(0)->mute);
    EXPECT_EQ(friends->at(1)->orgData["displayName"], "小b");
    EXPECT_TRUE(friends->at(1)->top);
    EXPECT_EQ(friends->at(1)->logo, app->avatarUser("b"));
    EXPECT_EQ(lastRequest("friend/sync")->query("keyword"), "A&B 张");

    (void)wait<APIResult<Json>>([&](auto done) { common.searchUser("+86 138&x", done); });
    EXPECT_EQ(lastRequest("user/search")->query("keyword"), "+86 138&x");
    (void)wait<APIResult<Json>>([&](auto done) { common.getStickers("猫&狗", done); });
    EXPECT_EQ(lastRequest("sticker/user/sticker")->query("category"), "猫&狗");
}

// Group settings go to groups/…/setting and person settings to users/…/setting. Both use PUT.
TEST_F(DataSourceTest, ChannelOperationsByChannelType) {
    ChannelDataSource& groups = *app->dataSource().channelDataSource();
    const Channel group("g1", ChannelTypeGroup);
    const Channel person("u2", ChannelTypePerson);
    using R = APIResult<Json>;

    (void)wait<R>([&](auto d) { groups.updateSetting({{"mute", 1}}, group, d); });
    EXPECT_EQ(server.requests.back().method, "PUT");
    EXPECT_EQ(lastBody("groups/g1/setting"), Json({{"mute", 1}}));
    (void)wait<R>([&](auto d) { groups.updateSetting({{"top", 0}}, person, d); });
    EXPECT_EQ(lastBody("users/u2/setting"), Json({{"top", 0}}));

    // Channel type 3 and the group-only operations on a person channel report success without
    // sending anything.
    const std::size_t before = server.requests.size();
    EXPECT_TRUE(wait<R>([&](auto d) { groups.updateSetting({{"x", 1}}, Channel("c", 3), d); }));
    EXPECT_TRUE(wait<R>([&](auto d) { groups.exitChannel(person, d); }));
    EXPECT_TRUE(wait<R>([&](auto d) { groups.channelTransferOwner(person, "u3", d); }));
    EXPECT_TRUE(wait<R>([&](auto d) { groups.subscriberAttrUpdate(person, "u3", {}, d); }));
    settle();
    EXPECT_EQ(server.requests.size(), before + 1); // only the settle request

    (void)wait<R>([&](auto d) { groups.removeSubscribers(group, {"u3", "u4"}, d); });
    EXPECT_EQ(server.requests.back().method, "DELETE");
    EXPECT_EQ(lastBody("groups/g1/members"), Json({{"members", {"u3", "u4"}}}));
    (void)wait<R>([&](auto d) { groups.managerAdd(group, {"u3"}, d); });
    EXPECT_EQ(lastBody("groups/g1/managers"), Json::array({"u3"}));
    (void)wait<R>([&](auto d) { groups.updateField(group, ChannelField::notice, "公告", d); });
    EXPECT_EQ(lastBody("groups/g1"), Json({{"notice", "公告"}}));
    (void)wait<R>([&](auto d) { groups.channelTransferOwner(group, "u/3", d); });
    EXPECT_TRUE(lastRequest("groups/g1/transfer/u/3")); // the id stays one path segment
    EXPECT_EQ(server.requests.back().url.toString(QUrl::FullyEncoded).count("%2F"), 1);

    server.routes["groups/g1/qrcode"] = {200, R"({"qrcode":"zel://g1","expire":"7天"})"};
    const APIResult<ChannelQrcodeResp> qr =
            wait<APIResult<ChannelQrcodeResp>>([&](auto d) { groups.qrcode(group, d); });
    EXPECT_EQ(qr->qrcode, "zel://g1");
    EXPECT_EQ(qr->expire, "7天");

    // The group list asks for limit 100000. An empty remark leaves the group name as the
    // displayName.
    server.routes["group/my"] = {200, R"([{"group_no":"g1","name":"群","remark":"","top":1}])"};
    const auto saved =
            wait<APIResult<QList<ChannelInfoPtr>>>([&](auto d) { groups.groupSaveList(d); });
    ASSERT_EQ(saved->size(), 1);
    EXPECT_EQ(saved->at(0)->orgData["displayName"], "群");
    EXPECT_EQ(lastRequest("group/my")->query("limit"), "100000");
}

// Setting switches always report success. A server refusal only becomes an error toast, and true
// is sent as 1.
TEST_F(DataSourceTest, SettingSwitchesNeverFail) {
    ChannelSettingManager& settings = *app->dataSource().channelSettingManager();
    server.routes["groups/g1/setting"] = {400, R"({"msg":"只有管理员可以设置"})"};
    const Result<void> r = wait<Result<void>>(
            [&](auto d) { settings.forbiddenAddFriend(true, Channel("g1", 2), d); });
    EXPECT_TRUE(r.isOk());
    EXPECT_EQ(toaster.errors, QStringList({"只有管理员可以设置"}));
    EXPECT_EQ(lastBody("groups/g1/setting"), Json({{"forbidden_add_friend", 1}}));

    server.routes["users/u2/setting"] = {200, "{}"};
    // A successful call adds no toast, so only the earlier error remains.
    EXPECT_TRUE(wait<Result<void>>([&](auto d) { settings.mute(false, Channel("u2", 1), d); }));
    EXPECT_EQ(lastBody("users/u2/setting"), Json({{"mute", 0}}));
    EXPECT_EQ(toaster.errors.size(), 1);
}

// A zero limit is replaced by 15 and pull_mode is left out. Options with only a pull mode and a
// start sequence send limit 30, end_message_seq 0 and pull_mode 1 for PullMode::Up.
TEST_F(DataSourceTest, ConversationOperations) {
    ConversationProvider& conversations = *app->conversationProvider();
    const Channel group("g1", ChannelTypeGroup);
    server.routes["message/channel/sync"] = {200, R"({"messages":[
        {"message_id": 9007199254740993, "message_seq": 1, "payload": {"type": 1, "content": "a"}},
        {"message_id": 2, "message_seq": 2}]})"};
    using Messages = APIResult<QList<MessagePtr>>;
    SyncMessageOptions zero;
    zero.limit = 0;
    const Messages page =
            wait<Messages>([&](auto d) { conversations.syncMessages(group, zero, d); });
    ASSERT_EQ(page->size(), 2);
    // The numeric message_id from the server becomes an exact string, even above 2^53.
    EXPECT_EQ(page->at(0)->messageID, "9007199254740993");
    EXPECT_EQ(lastBody("message/channel/sync")["limit"], 15);
    EXPECT_FALSE(lastBody("message/channel/sync").contains("pull_mode"));
    SyncMessageOptions up;
    up.pullMode = PullMode::Up;
    up.startMessageSeq = 7;
    (void)wait<Messages>([&](auto d) { conversations.syncMessages(group, up, d); });
    EXPECT_EQ(lastBody("message/channel/sync"), Json({{"limit", 30},
                                                      {"channel_id", "g1"},
                                                      {"channel_type", 2},
                                                      {"start_message_seq", 7},
                                                      {"end_message_seq", 0},
                                                      {"pull_mode", 1}}));

    auto m = message("c1", group, "me", std::make_shared<MessageText>("x"));
    m->messageID = "9007199254740993";
    m->messageSeq = 4;
    (void)wait<APIResult<Json>>([&](auto d) { conversations.revokeMessage(m, d); });
    // Revoke sends everything as query parameters and no body.
    const RecordedRequest* revoke = lastRequest("message/revoke");
    ASSERT_TRUE(revoke);
    EXPECT_EQ(revoke->query("message_id"), "9007199254740993");
    EXPECT_EQ(revoke->query("client_msg_no"), "c1");
    EXPECT_EQ(revoke->query("channel_type"), "2");
    EXPECT_TRUE(revoke->body.isEmpty());

    const std::size_t before = server.requests.size();
    // Deleting an empty list succeeds without any request.
    EXPECT_TRUE(wait<APIResult<APIReply>>([&](auto d) { conversations.deleteMessages({}, d); }));
    EXPECT_EQ(server.requests.size(), before);
    (void)wait<APIResult<APIReply>>([&](auto d) { conversations.deleteMessages({m}, d); });
    EXPECT_EQ(lastBody("message"), Json::array({Json{{"message_id", "9007199254740993"},
                                                     {"channel_id", "g1"},
                                                     {"channel_type", 2},
                                                     {"message_seq", 4}}}));

    auto conversation = std::make_shared<RecentConversation>();
    conversation->channel = group;
    (void)wait<APIResult<APIReply>>(
            [&](auto d) { conversations.clearConversationMessages(conversation, d); });
    // Without a last message, the offset is 0; with one, it is that message's sequence (4).
    EXPECT_EQ(lastBody("message/offset")["message_seq"], 0);
    conversation->lastMessage = m;
    (void)wait<APIResult<APIReply>>(
            [&](auto d) { conversations.clearConversationMessages(conversation, d); });
    EXPECT_EQ(lastBody("message/offset")["message_seq"], 4);

    const APIResult<APIReply> removed =
            wait<APIResult<APIReply>>([&](auto d) { conversations.deleteConversation(group, d); });
    EXPECT_EQ(removed->status, 200);
    EXPECT_EQ(server.requests.back().method, "DELETE");
    EXPECT_TRUE(lastRequest("conversations/g1/2"));

    // The route spelling "coversation" is the path the provider calls. The unread value -3 is sent
    // as 0, and the 500 reply is only waited for, not checked.
    server.routes["coversation/clearUnread"] = {500, "{}"};
    conversations.markConversationUnread(group, -3);
    ASSERT_TRUE(waitRequests("coversation/clearUnread"));
    EXPECT_EQ(lastBody("coversation/clearUnread")["unread"], 0);
}

// A conversation sync stores the users and groups it receives as channel information. A user with
// an empty logo gets the users/<uid>/avatar path.
TEST_F(DataSourceTest, ConversationSyncFillsTheChannelCache) {
    server.routes["conversation/sync"] = {200, R"({
        "conversations": [
            {"channel_id": "u2", "channel_type": 1, "unread": 2, "timestamp": 5,
             "recents": [{"message_id": 3, "message_seq": 3, "from_uid": "u2",
                          "payload": {"type": 1, "content": "hello"}}]},
            {"channel_id": "g1", "channel_type": 2, "unread": 0, "timestamp": 4, "recents": []}],
        "users": [{"uid": "u2", "name": "李四", "logo": ""}],
        "groups": [{"group_no": "g1", "name": "群聊"}]})"};
    server.routes["message/reminder/sync"] = {200, "[]"};
    using R = Result<QList<RecentConversationPtr>>;
    const R list = wait<R>([&](auto d) { sdk->conversationManager().sync(Json::object(), d); });
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ(list->at(0)->lastMessage->fromUID, "u2");
    EXPECT_EQ(lastBody("conversation/sync"), Json({{"msg_count", 1}}));
    const ChannelInfoPtr user = sdk->channelManager().getChannelInfo(Channel("u2", 1));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->title, "李四");
    EXPECT_EQ(user->logo, "users/u2/avatar");
    ASSERT_TRUE(sdk->channelManager().getChannelInfo(Channel("g1", 2)));
    // The reminder sync that follows names the group conversations held now.
    ASSERT_TRUE(waitRequests("message/reminder/sync"));
    // Only group conversations are named: g1 is listed, while u2 is a person conversation and is
    // not.
    EXPECT_EQ(lastBody("message/reminder/sync"),
              Json({{"version", 0}, {"limit", 100}, {"channel_ids", {"g1"}}}));
}

// With only a person conversation, channel_ids is empty, yet the returned reminders are still
// stored and the highest version (3) is kept.
TEST_F(DataSourceTest, RemindersOfPersonConversationsOnlySendAnEmptyList) {
    sdk->conversationManager().updateOrAddConversation(
            message("m", Channel("u2", 1), "u2", std::make_shared<MessageText>("x")));
    server.routes["message/reminder/sync"] = {200, R"([{"id": 1, "channel_id": "u2",
        "channel_type": 1, "message_id": 5, "reminder_type": 1, "version": 3}])"};
    ASSERT_TRUE(wait<Result<void>>([&](auto d) { sdk->reminderManager().sync(d); }));
    EXPECT_EQ(lastBody("message/reminder/sync")["channel_ids"], Json::array());
    ASSERT_EQ(sdk->reminderManager().reminders().size(), 1);
    EXPECT_EQ(sdk->reminderManager().maxReminderVersion(), 3);

    // Finishing reminders posts their ids as a bare array.
    ASSERT_TRUE(wait<Result<void>>([&](auto d) { sdk->reminderManager().done({1}, d); }));
    EXPECT_EQ(lastBody("message/reminder/done"), Json::array({1}));
}

// stick maps to top and extra.short_no to shortNo; the "system" category adds the official
// identity icon.
TEST_F(DataSourceTest, ChannelInformationAndMembers) {
    server.routes["channels/u2/1"] = {200, R"({"channel": {"channel_id": "u2", "channel_type": 1},
        "name": "李四", "stick": 1, "extra": {"short_no": "s2"}, "category": "system"})"};
    ASSERT_TRUE(wait<Result<void>>(
            [&](auto d) { sdk->channelManager().fetchChannelInfo(Channel("u2", 1), d); }));
    const ChannelInfoPtr info = sdk->channelManager().getChannelInfo(Channel("u2", 1));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->top);
    EXPECT_EQ(info->orgData["shortNo"], "s2");
    EXPECT_EQ(info->orgData["identityIcon"], "./identity_icon/official.png");

    server.routes["groups/g1/membersync"] = {200, R"([{"uid": "a", "role": 0, "version": 1},
        {"uid": "me", "role": 1, "version": 2}, {"uid": "c", "role": 2, "version": 3},
        {"uid": "d", "role": 0, "version": 4}])"};
    const Channel group("g1", 2);
    ASSERT_TRUE(
            wait<Result<void>>([&](auto d) { sdk->channelManager().syncSubscribes(group, d); }));
    QStringList order;
    for (const SubscriberPtr& s : sdk->channelManager().getSubscribes(group)) {
        order << s->uid;
    }
    // The member list puts "me" first, then c, then the role-0 members a and d in server order. It
    // is requested with limit 10000 and version 0.
    EXPECT_EQ(order, QStringList({"me", "c", "a", "d"}));
    EXPECT_EQ(lastRequest("groups/g1/membersync")->query("limit"), "10000");
    EXPECT_EQ(lastRequest("groups/g1/membersync")->query("version"), "0");
    EXPECT_EQ(sdk->channelManager().getSubscribeOfMe(group)->role, 1);
    EXPECT_EQ(sdk->channelManager().getSubscribes(group)[2]->avatar, app->avatarUser("a"));
}

// Read reports always succeed, even on a 500. The message ids go out as strings, here the largest
// 64-bit unsigned value.
TEST_F(DataSourceTest, ReadReportsNeverFail) {
    server.routes["message/readed"] = {500, R"({"msg":"x"})"};
    auto m = message("c", Channel("g1", 2), "u2", std::make_shared<MessageText>("x"));
    m->messageID = "18446744073709551615";
    const Result<void> r = wait<Result<void>>([&](auto d) {
        sdk->config().provider.messageReadedCallback(Channel("g1", 2), {m}, d);
    });
    EXPECT_TRUE(r.isOk());
    EXPECT_EQ(lastBody("message/readed"), Json({{"channel_id", "g1"},
                                                {"channel_type", 2},
                                                {"message_ids", {"18446744073709551615"}}}));
}

// Each test gets a 200 KiB picture in the fixture's directory, an image message cm1 to g1 and a
// fresh upload task. seen records the status at every listener call.
class UploadTest : public DataSourceTest {
protected:
    QString picture;
    std::shared_ptr<MessageImage> content;
    MessagePtr outgoing;
    std::shared_ptr<MediaUploadTask> task;
    std::vector<TaskStatus> seen;

    void SetUp() override {
        DataSourceTest::SetUp();
        picture = dir.filePath("pic.png");
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(200 * 1024, 'p'));
        file.close();
        content = std::make_shared<MessageImage>(picture, 10, 10);
        outgoing = message("cm1", Channel("g1", 2), "me", content);
        task = std::make_shared<MediaUploadTask>(outgoing, app->apiClient());
        task->addListener([this] { seen.push_back(task->status); });
    }

    bool finished() const {
        return task->status == TaskStatus::success || task->status == TaskStatus::fail;
    }
};

TEST_F(UploadTest, UploadsUnderARandomNameAndKeepsTheStoredPath) {
    // The GET to file/upload returns the address to upload to. Every other request, here the POST
    // to that address, returns the stored path.
    server.handler = [this](const RecordedRequest& r) {
        if (r.path() == "/v1/file/upload" && r.method == "GET") {
            return FakeResponse{
                    200,
                    (R"({"url":")" + server.origin() + R"(/v1/file/upload?type=chat"})").toUtf8()};
        }
        return FakeResponse{200, R"({"path":"file/preview/chat/XYZ.png"})"};
    };
    EXPECT_EQ(task->id, "cm1");
    EXPECT_EQ(task->progress(), 0);
    task->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished(); }, 10000));
    EXPECT_EQ(task->status, TaskStatus::success);
    EXPECT_EQ(content->remoteUrl, "file/preview/chat/XYZ.png");
    EXPECT_EQ(task->progress(), 1);
    EXPECT_EQ(seen.back(), TaskStatus::success);
    EXPECT_GE(seen.size(), 2u); // progress reports, then the end

    // The second-to-last request asks for the upload address, and the last one is the upload
    // itself.
    const RecordedRequest& ask = server.requests[server.requests.size() - 2];
    EXPECT_EQ(ask.query("type"), "chat");
    // The path is the channel type, then the channel id, then 32 uppercase hex characters.
    EXPECT_TRUE(QRegularExpression("^/2/g1/[0-9A-F]{32}$").match(ask.query("path")).hasMatch())
            << ask.query("path").toStdString();
    const RecordedRequest& post = server.requests.back();
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.header("token"), "tk");
    EXPECT_TRUE(post.body.contains("name=\"file\""));
    // The payload now carries the remote path.
    EXPECT_EQ(JsonUtil::string(content->encodeObject(), "url"),
              QStringLiteral("file/preview/chat/XYZ.png"));
}

// Each case must end in fail and leave the remote path empty: a missing address, a failed address
// request, a failed upload, or a reply without a path.
TEST_F(UploadTest, FailurePaths) {
    struct Case {
        const char* name;
        FakeResponse address;
        FakeResponse upload;
    };
    const QString uploadURL = server.origin() + "/v1/up";
    const Case cases[] = {
            {"no address", {200, "{}"}, {200, "{}"}},
            {"address request fails", {500, "{}"}, {200, "{}"}},
            {"upload fails", {200, R"({"url":"/up"})"}, {413, R"({"msg":"too large"})"}},
            {"no stored path", {200, R"({"url":"up"})"}, {200, "{}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.routes["file/upload"] = c.address;
        server.routes["up"] = c.upload;
        // A new task per case, on the same content, so each case starts fresh.
        task = std::make_shared<MediaUploadTask>(outgoing, app->apiClient());
        task->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished(); }, 10000));
        EXPECT_EQ(task->status, TaskStatus::fail);
        EXPECT_TRUE(content->remoteUrl.isEmpty());
    }
}

// With no local file, start fails at once unless the content already has a remote address. In that
// case it succeeds at once, with no upload request.
TEST_F(UploadTest, WithoutAFileOnlyARemoteAddressSucceeds) {
    content->file.clear();
    task->start();
    EXPECT_EQ(task->status, TaskStatus::fail);
    content->setUrl("file/preview/chat/old.png");
    task->start();
    EXPECT_EQ(task->status, TaskStatus::success);
    EXPECT_EQ(server.count("/v1/file/upload"), 0);
}

// Cancelling right after start sets cancel at once. Later replies do not change the status or set
// a remote path, and listeners hear only the cancel.
TEST_F(UploadTest, CancelStopsTheUpload) {
    server.routes["file/upload"] = {200, R"({"url":"up"})"};
    server.routes["up"] = {200, R"({"path":"p"})"};
    task->start();
    task->cancel();
    EXPECT_EQ(task->status, TaskStatus::cancel);
    // Two settle rounds give any pending replies time to arrive.
    settle();
    settle();
    EXPECT_EQ(task->status, TaskStatus::cancel);
    EXPECT_TRUE(content->remoteUrl.isEmpty());
    EXPECT_EQ(seen, std::vector<TaskStatus>({TaskStatus::cancel}));
}

} // namespace
