// Conversations, history, extras, contacts and groups through real HTTP, plus
// the authorization matrix: one user against another's data.
#include "ImClient.h"
#include "ServerFixture.h"

#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/SendackPacket.h"

#include <QTest>

namespace zel::test {
namespace {

using nlohmann::json;

// Fixture for the business tests. online() opens an ImClient on the server's messaging address and
// connects it as an account. say() sends one message and waits for its SENDACK. post, history and
// createGroup wrap the HTTP calls the tests repeat, always with the given account's token.
class BusinessApi : public ServerFixture {
protected:
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros cannot be used in a function
    // that returns a value. A failed open or connect is reported, and the client is still
    // returned. A connect result of 1 is the one the tests require.
    std::unique_ptr<ImClient> online(const ServerProcess::Account& a) {
        auto c = std::make_unique<ImClient>();
        EXPECT_TRUE(c->open(srv().wsAddr()));
        EXPECT_EQ(c->connect(a.uid, a.token), 1);
        return c;
    }
    // Sends and returns the SENDACK.
    std::shared_ptr<zel::SendackPacket> say(ImClient& c, const QString& channel, int type,
                                            const json& payload) {
        // The payload is sent as the compact JSON dump. Later HTTP reads, such as recents or
        // history, parse it back as "payload".
        c.send(channel, type, QByteArray::fromStdString(payload.dump()));
        return c.waitFor<zel::SendackPacket>();
    }
    // A text payload of type 1. The conversation and history tests read its content back, and the
    // system-message check compares against that 1.
    static json text(const std::string& t) { return {{"content", t}, {"type", 1}}; }
    ServerProcess::Reply post(const ServerProcess::Account& a, const QString& path, const json& b) {
        return srv().request("POST", path, a.token, body(b));
    }
    // Starts from channel, type and a limit of 30. Each key in extra then replaces or adds a
    // field, so a case can change the limit or add pull_mode and start_message_seq. For example,
    // extra {limit:3} sends limit 3 in place of 30.
    json history(const ServerProcess::Account& a, const QString& channel, int type,
                 json extra = {}) {
        json b{{"channel_id", channel.toStdString()}, {"channel_type", type}, {"limit", 30}};
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            b[it.key()] = it.value();
        }
        auto r = post(a, "message/channel/sync", b);
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        // Only the messages array is returned. A non-200 reply is flagged, and its messages field
        // is still returned.
        return r.json["messages"];
    }
    // Creates a group named "Team" owned by owner, with the given member uids. It returns
    // group_no, or an empty string when the reply lacks it, which callers can test with isEmpty.
    QString createGroup(const ServerProcess::Account& owner, QStringList members) {
        json m = json::array();
        for (const auto& u : members) {
            m.push_back(u.toStdString());
        }
        auto r = post(owner, "group/create", {{"members", m}, {"name", "Team"}});
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        return QString::fromStdString(r.json.value("group_no", ""));
    }
};

// Three messages from Alice to Bob give Bob one conversation with unread 3. With msg_count 1,
// recents holds only the newest message, "m2". message_idstr must equal the decimal text of
// message_id, read as a 64-bit integer.
TEST_F(BusinessApi, ConversationsNameThePeerAndCountUnread) {
    auto a = srv().registerUser("Alice");
    auto b = srv().registerUser("Bob");
    auto ac = online(a);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(say(*ac, b.uid, 1, text("m" + std::to_string(i)))->reasonCode, 1);
    }
    auto sync = post(b, "conversation/sync", {{"msg_count", 1}});
    ASSERT_EQ(sync.status, 200);
    ASSERT_EQ(sync.json["conversations"].size(), 1u);
    auto conv = sync.json["conversations"][0];
    EXPECT_EQ(conv["channel_id"], a.uid.toStdString());
    EXPECT_EQ(conv["unread"], 3);
    EXPECT_EQ(conv["recents"][0]["payload"]["content"], "m2");
    EXPECT_EQ(conv["recents"][0]["message_idstr"],
              std::to_string(conv["recents"][0]["message_id"].get<std::uint64_t>()));
    // The sync reply also carries a users list, and the peer Alice must be in it.
    bool hasAlice = false;
    for (const auto& u : sync.json["users"]) {
        hasAlice = hasAlice || u["uid"] == a.uid.toStdString();
    }
    EXPECT_TRUE(hasAlice);
    // The sender's own list counts nothing unread.
    auto mine = post(a, "conversation/sync", {{"msg_count", 1}});
    EXPECT_EQ(mine.json["conversations"][0]["unread"], 0);
    EXPECT_EQ(mine.json["conversations"][0]["channel_id"], b.uid.toStdString());

    // The route is coversation/clearUnread as written. The body carries unread -4, yet Bob's count
    // afterwards reads 0.
    ASSERT_EQ(srv().request("PUT", "coversation/clearUnread", b.token,
                            body({{"channel_id", a.uid.toStdString()},
                                  {"channel_type", 1},
                                  {"unread", -4}}))
                      .status,
              200);
    EXPECT_EQ(post(b, "conversation/sync", json::object()).json["conversations"][0]["unread"], 0);
    // Deleting by channel id and type 1 empties Bob's conversation list.
    ASSERT_EQ(srv().request("DELETE", "conversations/" + a.uid + "/1", b.token).status, 200);
    EXPECT_TRUE(post(b, "conversation/sync", json::object()).json["conversations"].empty());
}

// Ten messages from Alice give seqs 1 to 10 in the person channel, and every SENDACK must report
// the seq it got.
TEST_F(BusinessApi, HistoryPagesInBothDirections) {
    auto a = srv().registerUser("Alice");
    auto b = srv().registerUser("Bob");
    auto ac = online(a);
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(say(*ac, b.uid, 1, text(std::to_string(i)))->messageSeq,
                  static_cast<unsigned>(i));
    }
    auto seqs = [](const json& msgs) {
        std::vector<int> out;
        for (const auto& m : msgs) {
            out.push_back(m["message_seq"].get<int>());
        }
        return out;
    };
    // With no pull_mode the newest page comes back: limit 3 gives 8, 9, 10. Pull mode 0 pages
    // toward older messages ending at start_message_seq inclusive, so start 5 gives 3, 4, 5. Pull
    // mode 1 pages toward newer ones starting there, so start 4 gives 4, 5, 6. Results come oldest
    // first and stop at either end. Limit 0 falls back to 15, so all ten fit.
    struct Case {
        const char* name;
        json options;
        std::vector<int> expected;
    } cases[] = {
            {"newest page", {{"limit", 3}}, {8, 9, 10}},
            {"older than 6", {{"limit", 3}, {"pull_mode", 0}, {"start_message_seq", 5}}, {3, 4, 5}},
            {"newer from 4", {{"limit", 3}, {"pull_mode", 1}, {"start_message_seq", 4}}, {4, 5, 6}},
            {"up to the end", {{"limit", 30}, {"pull_mode", 1}, {"start_message_seq", 9}}, {9, 10}},
            {"down to the start",
             {{"limit", 30}, {"pull_mode", 0}, {"start_message_seq", 2}},
             {1, 2}},
            {"limit 0 means 15", {{"limit", 0}}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(seqs(history(b, a.uid, 1, c.options)), c.expected) << c.name;
    }
    // Both sides read the same channel; a cleared range disappears for one side only.
    EXPECT_EQ(seqs(history(a, b.uid, 1, {{"limit", 2}})), (std::vector<int>{9, 10}));
    // Bob clears his view up to seq 8, leaving him 9 and 10, while Alice still gets all ten.
    ASSERT_EQ(post(b, "message/offset",
                   {{"channel_id", a.uid.toStdString()}, {"channel_type", 1}, {"message_seq", 8}})
                      .status,
              200);
    EXPECT_EQ(seqs(history(b, a.uid, 1, {})), (std::vector<int>{9, 10}));
    EXPECT_EQ(history(a, b.uid, 1, {}).size(), 10u);

    // Deleting is for the requester: the message comes back marked.
    auto last = history(b, a.uid, 1, {{"limit", 1}})[0];
    // The delete body is an array of message references. The message stays in Bob's history with
    // is_deleted 1 and is unmarked for Alice.
    ASSERT_EQ(srv().request("DELETE", "message", b.token,
                            body(json::array({{{"message_id", last["message_id"]},
                                               {"channel_id", a.uid.toStdString()},
                                               {"channel_type", 1},
                                               {"message_seq", 10}}})))
                      .status,
              200);
    EXPECT_EQ(history(b, a.uid, 1, {{"limit", 1}})[0]["is_deleted"], 1);
    EXPECT_EQ(history(a, b.uid, 1, {{"limit", 1}})[0]["is_deleted"], 0);
}

// Alice owns a group with Bob and Carol. Bob's message is refused a revoke by Carol, read by
// Carol, and revoked by Alice. The outcome is then checked through the message extras.
TEST_F(BusinessApi, RevokeReadReportsAndExtras) {
    auto a = srv().registerUser("Alice");
    auto b = srv().registerUser("Bob");
    auto c = srv().registerUser("Carol");
    QString group = createGroup(a, {b.uid, c.uid});
    ASSERT_FALSE(group.isEmpty());
    auto bc = online(b);
    auto ack = say(*bc, group, 2, text("from bob"));
    ASSERT_EQ(ack->reasonCode, 1);
    QString id = QString::number(ack->messageID);
    // Revoke takes all its parameters in the query string and sends no body.
    auto revoke = [&](const ServerProcess::Account& who) {
        return srv().request("POST",
                             "message/revoke?channel_id=" + group +
                                     "&channel_type=2&message_id=" + id + "&client_msg_no=x",
                             who.token);
    };
    // Carol may not revoke Bob's message; Alice (the owner) may.
    EXPECT_EQ(revoke(c).status, 403);
    ASSERT_EQ(post(c, "message/readed",
                   {{"channel_id", group.toStdString()},
                    {"channel_type", 2},
                    {"message_ids", json::array({id.toStdString()})}})
                      .status,
              200);
    ASSERT_EQ(revoke(a).status, 200);
    // One extra comes back for the message, holding the revoke, the revoker and read counts. Of
    // the two members other than the sender Bob, Carol read it and Alice did not, giving
    // readed_count 1 and unread_count 1.
    auto extras = post(b, "message/extra/sync",
                       {{"channel_id", group.toStdString()},
                        {"channel_type", 2},
                        {"extra_version", 0},
                        {"limit", 100}});
    ASSERT_EQ(extras.status, 200);
    ASSERT_EQ(extras.json.size(), 1u);
    EXPECT_EQ(extras.json[0]["revoke"], 1);
    EXPECT_EQ(extras.json[0]["revoker"], a.uid.toStdString());
    EXPECT_EQ(extras.json[0]["readed_count"], 1);
    EXPECT_EQ(extras.json[0]["unread_count"], 1);
    EXPECT_EQ(extras.json[0]["message_id_str"], id.toStdString());
    // Syncing again from the returned extra_version gives nothing, because only changes after that
    // version are sent.
    auto version = extras.json[0]["extra_version"].get<std::int64_t>();
    auto after = post(b, "message/extra/sync",
                      {{"channel_id", group.toStdString()},
                       {"channel_type", 2},
                       {"extra_version", version},
                       {"limit", 100}});
    EXPECT_TRUE(after.json.empty());
}

// Runs its own server with a 1 s revoke limit. Bob cannot revoke Alice's message in the same chat;
// Alice's own revoke, made after the limit, gets 400.
TEST(BusinessApiRevoke, OwnMessagesOnlyWithinTheTimeLimit) {
    ServerProcess s({{"--revoke-second", "1"}});
    ASSERT_TRUE(s.start());
    auto a = s.registerUser("Alice");
    auto b = s.registerUser("Bob");
    ImClient ac;
    ASSERT_TRUE(ac.open(s.wsAddr()));
    ASSERT_EQ(ac.connect(a.uid, a.token), 1);
    ac.send(b.uid, 1, R"({"type":1,"content":"a"})");
    auto ack = ac.waitFor<zel::SendackPacket>();
    ASSERT_TRUE(ack);
    // In a person chat the revoker names the peer as channel_id: Alice uses b.uid, and Bob, below,
    // uses a.uid.
    QString path = "message/revoke?channel_id=" + b.uid +
                   "&channel_type=1&message_id=" + QString::number(ack->messageID);
    EXPECT_EQ(s.request("POST",
                        "message/revoke?channel_id=" + a.uid +
                                "&channel_type=1&message_id=" + QString::number(ack->messageID),
                        b.token)
                      .status,
              403);
    // 2100 ms is past the 1 s limit with room to spare.
    QTest::qWait(2100);
    EXPECT_EQ(s.request("POST", path, a.token).status, 400); // too late
}

// A mention whose uids list only Bob gives Bob one reminder of type 1 for the group and Carol
// none. After done, the reminder still syncs, with done 1.
TEST_F(BusinessApi, MentionMakesAReminderForThatMemberOnly) {
    auto a = srv().registerUser("Alice");
    auto b = srv().registerUser("Bob");
    auto c = srv().registerUser("Carol");
    QString group = createGroup(a, {b.uid, c.uid});
    auto ac = online(a);
    json msg = text("@Bob hi");
    msg["mention"] = {{"uids", json::array({b.uid.toStdString()})}};
    ASSERT_EQ(say(*ac, group, 2, msg)->reasonCode, 1);
    auto rb = post(
            b, "message/reminder/sync",
            {{"version", 0}, {"limit", 100}, {"channel_ids", json::array({group.toStdString()})}});
    ASSERT_EQ(rb.json.size(), 1u);
    EXPECT_EQ(rb.json[0]["reminder_type"], 1);
    EXPECT_EQ(rb.json[0]["channel_id"], group.toStdString());
    // Carol syncs from version 0 with no channel filter and still gets nothing.
    EXPECT_TRUE(post(c, "message/reminder/sync", {{"version", 0}}).json.empty());
    ASSERT_EQ(srv().request("POST", "message/reminder/done", b.token,
                            body(json::array({rb.json[0]["id"]})))
                      .status,
              200);
    auto again = post(b, "message/reminder/sync", {{"version", 0}});
    EXPECT_EQ(again.json[0]["done"], 1);
}

// Alice finds Bob by short number and applies with the search's vercode. Bob is told over his
// connection and accepts. Friend sync then shows the friendship and, incrementally, its removal.
TEST_F(BusinessApi, FriendApplicationRoundTrip) {
    auto a = srv().registerUser("Alice");
    auto b = srv().registerUser("Bob");
    auto bc = online(b);
    auto search = srv().request("GET", "user/search?keyword=" + b.shortNo, a.token);
    // The search reports exist 1 and carries data.vercode, which the apply below must present.
    ASSERT_EQ(search.json["exist"], 1);
    // Without the code handed out by the search the application is refused.
    EXPECT_EQ(post(a, "friend/apply",
                   {{"to_uid", b.uid.toStdString()}, {"remark", "hi"}, {"vercode", "guess@1"}})
                      .status,
              400);
    ASSERT_EQ(post(a, "friend/apply",
                   {{"to_uid", b.uid.toStdString()},
                    {"remark", "hi"},
                    {"vercode", search.json["data"]["vercode"]}})
                      .status,
              200);
    // Online Bob receives the application as a RecvPacket; its payload is a command JSON naming
    // friendRequest and the applicant's uid.
    auto cmd = bc->waitFor<zel::RecvPacket>();
    ASSERT_TRUE(cmd);
    auto payload = json::parse(bc->payloadOf(*cmd).toStdString());
    EXPECT_EQ(payload["cmd"], "friendRequest");
    EXPECT_EQ(payload["param"]["apply_uid"], a.uid.toStdString());
    EXPECT_EQ(srv().request("GET", "user/reddot/friendApply", b.token).json["count"], 1);
    // Page 1 with page_size 999 holds every application. Each item carries the token that
    // friend/sure takes.
    auto list = srv().request("GET", "friend/apply?page_index=1&page_size=999", b.token);
    ASSERT_EQ(list.json.size(), 1u);
    EXPECT_EQ(list.json[0]["to_uid"], a.uid.toStdString());
    ASSERT_EQ(post(b, "friend/sure", {{"token", list.json[0]["token"]}}).status, 200);
    // An empty version returns the full list: Bob, with follow 1.
    auto friends = srv().request("GET", "friend/sync?version=&api_version=1", a.token);
    ASSERT_EQ(friends.json.size(), 1u);
    EXPECT_EQ(friends.json[0]["uid"], b.uid.toStdString());
    EXPECT_EQ(friends.json[0]["follow"], 1);
    // Incremental: nothing after the last version until something changes.
    QString v = QString::number(friends.json[0]["version"].get<std::int64_t>());
    EXPECT_TRUE(srv().request("GET", "friend/sync?version=" + v + "&api_version=1", a.token)
                        .json.empty());
    // After the delete, sync from v returns Bob again with follow 0. A removal arrives as a
    // changed record, not as a missing one.
    ASSERT_EQ(srv().request("DELETE", "friends/" + b.uid, a.token).status, 200);
    auto changed = srv().request("GET", "friend/sync?version=" + v + "&api_version=1", a.token);
    ASSERT_EQ(changed.json.size(), 1u);
    EXPECT_EQ(changed.json[0]["follow"], 0);
}

// The owner creates a group with Bob, promotes him and lets Carol in. Checks cover who may rename,
// that settings stay per member, that mute-all stops plain members only, and that the incremental
// member sync and group history record these changes.
TEST_F(BusinessApi, GroupRolesSettingsAndMemberSync) {
    auto a = srv().registerUser("Owner");
    auto b = srv().registerUser("Member");
    auto c = srv().registerUser("Newcomer");
    QString g = createGroup(a, {b.uid});
    // Version 0 with a large limit returns every member record: the owner and Bob.
    auto members =
            srv().request("GET", "groups/" + g + "/membersync?version=0&limit=10000", b.token);
    ASSERT_EQ(members.json.size(), 2u);
    // Plain members cannot rename, managers can.
    EXPECT_EQ(srv().request("PUT", "groups/" + g, b.token, body({{"name", "x"}})).status, 403);
    // The manager list is posted as a bare array of uids; after that, Bob's rename succeeds.
    ASSERT_EQ(srv().request("POST", "groups/" + g + "/managers", a.token,
                            body(json::array({b.uid.toStdString()})))
                      .status,
              200);
    ASSERT_EQ(srv().request("PUT", "groups/" + g, b.token, body({{"name", "Renamed"}})).status,
              200);
    auto info = srv().request("GET", "channels/" + g + "/2", a.token);
    EXPECT_EQ(info.json["name"], "Renamed");
    EXPECT_EQ(info.json["channel"]["channel_type"], 2);
    // Personal settings stay personal.
    ASSERT_EQ(srv().request("PUT", "groups/" + g + "/setting", b.token, body({{"mute", 1}})).status,
              200);
    EXPECT_EQ(srv().request("GET", "channels/" + g + "/2", b.token).json["mute"], 1);
    EXPECT_EQ(srv().request("GET", "channels/" + g + "/2", a.token).json["mute"], 0);
    // Mute-all stops normal members only.
    ASSERT_EQ(post(c, "groups/" + g + "/members", json::object()).status, 403);
    ASSERT_EQ(post(a, "groups/" + g + "/members", {{"members", json::array({c.uid.toStdString()})}})
                      .status,
              200);
    // forbidden 1 mutes the group: Carol's send gets reasonCode 11 while the owner's gets 1.
    ASSERT_EQ(srv().request("PUT", "groups/" + g + "/setting", a.token, body({{"forbidden", 1}}))
                      .status,
              200);
    auto cc = online(c);
    EXPECT_EQ(say(*cc, g, 2, text("may I?"))->reasonCode, 11);
    auto ac = online(a);
    EXPECT_EQ(say(*ac, g, 2, text("owner speaks"))->reasonCode, 1);
    // Syncing from the version of the last record in the first member sync returns just the two
    // changes since.
    auto since = members.json.back()["version"].get<std::int64_t>();
    auto changes = srv().request(
            "GET", "groups/" + g + "/membersync?version=" + QString::number(since) + "&limit=10000",
            a.token);
    EXPECT_EQ(changes.json.size(), 2u); // b became manager, c joined
    // The system messages of the group are in its history.
    auto msgs = history(a, g, 2, {});
    std::vector<int> types;
    for (const auto& m : msgs) {
        types.push_back(m["payload"]["type"].get<int>());
    }
    EXPECT_EQ(types, (std::vector<int>{1002, 1005, 1002, 1}));
    ASSERT_EQ(post(c, "groups/" + g + "/exit", json::object()).status, 200);
    // After exiting, Carol's send is refused with reasonCode 3.
    EXPECT_EQ(say(*cc, g, 2, text("gone"))->reasonCode, 3);
}

TEST_F(BusinessApi, UploadStoresUnderAGeneratedNameAndServesItBack) {
    auto a = srv().registerUser("Alice");
    // The requested path holds ".." segments, and the server still answers 200 with an upload URL.
    auto addr =
            srv().request("GET", "file/upload?path=/1/x/../../etc/passwd.png&type=chat", a.token);
    ASSERT_EQ(addr.status, 200);
    QByteArray boundary = "zelboundary";
    // A hand-built multipart body with one part named file, whose filename also holds "../".
    QByteArray multipart =
            "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; "
            "filename=\"../../evil.png\"\r\nContent-Type: image/png\r\n\r\nPNGDATA\r\n--" +
            boundary + "--\r\n";
    // The returned url is absolute; cutting the baseUrl prefix leaves the relative path that
    // request takes.
    QString url =
            QString::fromStdString(addr.json["url"].get<std::string>()).mid(srv().baseUrl().size());
    auto up = srv().request("POST", url, a.token, multipart,
                            "multipart/form-data; boundary=" + boundary);
    ASSERT_EQ(up.status, 200) << up.body.toStdString();
    QString path = QString::fromStdString(up.json["path"].get<std::string>());
    // The stored path lies under file/preview/chat/, carries only the .png extension, and contains
    // nothing of the client's filename.
    EXPECT_TRUE(path.startsWith("file/preview/chat/"));
    EXPECT_FALSE(path.contains("evil"));
    EXPECT_TRUE(path.endsWith(".png"));
    // Fetched without a token, the preview returns exactly the uploaded bytes.
    auto back = srv().request("GET", path);
    EXPECT_EQ(back.status, 200);
    EXPECT_EQ(back.body, "PNGDATA");
    // A preview path with an encoded "../" gets 404.
    EXPECT_EQ(srv().request("GET", "file/preview/chat/..%2F..%2Fzelchat.db").status, 404);
}

TEST(BusinessApiLimits, OversizedRequestsAreRefused) {
    // Own server with a 2048-byte limit for plain requests and 4096 for uploads.
    ServerProcess s({{"--upload-limit-bytes", "4096", "--request-limit-bytes", "2048"}});
    ASSERT_TRUE(s.start());
    auto a = s.registerUser("Alice");
    // About 3020 bytes, over the 2048 request limit, so the server answers 413.
    QByteArray big = "{\"version\":0,\"pad\":\"" + QByteArray(3000, 'x') + "\"}";
    EXPECT_EQ(s.request("POST", "conversation/extra/sync", a.token, big).status, 413);
    // A 200000-byte file part, far over the 4096-byte upload limit.
    QByteArray huge =
            "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n\r\n" +
            QByteArray(200000, 'y') + "\r\n--b--\r\n";
    auto r = s.request("POST", "file/upload?type=chat", a.token, huge,
                       "multipart/form-data; boundary=b");
    EXPECT_TRUE(r.status == 413 || r.status == 0); // answered 413, or cut off while sending
    EXPECT_EQ(s.request("GET", "common/appconfig").status, 200); // still serving
}

// Every cell: user A (outsider) against the data of B and of a group A is not in.
TEST_F(BusinessApi, AuthorizationMatrixRefusesEveryCell) {
    // Outsider A faces owner B's group with member C. B posts a message, so the cells have a real
    // message id to aim at.
    auto a = srv().registerUser("Outsider");
    auto b = srv().registerUser("Owner");
    auto c = srv().registerUser("Member");
    QString g = createGroup(b, {c.uid});
    auto bc = online(b);
    auto ack = say(*bc, g, 2, text("secret"));
    QString gid = g;
    QString mid = QString::number(ack->messageID);
    // A null body sends an empty request body, not the JSON text null.
    struct Cell {
        const char* name;
        QByteArray method;
        QString path;
        json body;
    } cells[] = {
            {"group history",
             "POST",
             "message/channel/sync",
             {{"channel_id", gid.toStdString()}, {"channel_type", 2}}},
            {"group extras",
             "POST",
             "message/extra/sync",
             {{"channel_id", gid.toStdString()}, {"channel_type", 2}}},
            {"group read report",
             "POST",
             "message/readed",
             {{"channel_id", gid.toStdString()},
              {"channel_type", 2},
              {"message_ids", json::array({mid.toStdString()})}}},
            {"group revoke", "POST",
             "message/revoke?channel_id=" + gid + "&channel_type=2&message_id=" + mid, nullptr},
            {"group clear",
             "POST",
             "message/offset",
             {{"channel_id", gid.toStdString()}, {"channel_type", 2}, {"message_seq", 5}}},
            {"group conversation extra",
             "POST",
             "conversations/" + gid + "/2/extra",
             {{"draft", "x"}}},
            {"group channel info", "GET", "channels/" + gid + "/2", nullptr},
            {"group members", "GET", "groups/" + gid + "/members", nullptr},
            {"group member sync", "GET", "groups/" + gid + "/membersync?version=0", nullptr},
            {"group rename", "PUT", "groups/" + gid, {{"name", "pwned"}}},
            {"group notice", "PUT", "groups/" + gid, {{"notice", "pwned"}}},
            {"group settings", "PUT", "groups/" + gid + "/setting", {{"forbidden", 1}}},
            {"group personal settings", "PUT", "groups/" + gid + "/setting", {{"mute", 1}}},
            {"group add member",
             "POST",
             "groups/" + gid + "/members",
             {{"members", json::array({a.uid.toStdString()})}}},
            {"group remove member",
             "DELETE",
             "groups/" + gid + "/members",
             {{"members", json::array({c.uid.toStdString()})}}},
            {"group nickname of another",
             "PUT",
             "groups/" + gid + "/members/" + c.uid,
             {{"remark", "x"}}},
            {"group managers", "POST", "groups/" + gid + "/managers",
             json::array({a.uid.toStdString()})},
            {"group transfer", "POST", "groups/" + gid + "/transfer/" + a.uid, nullptr},
            {"group blacklist",
             "POST",
             "groups/" + gid + "/blacklist/add",
             {{"uids", json::array({c.uid.toStdString()})}}},
            {"group qrcode", "GET", "groups/" + gid + "/qrcode", nullptr},
            {"group exit", "POST", "groups/" + gid + "/exit", nullptr},
            {"group avatar", "POST", "groups/" + gid + "/avatar", nullptr},
            {"b's messaging address", "GET", "users/" + b.uid + "/im", nullptr},
            {"b's avatar upload", "POST", "users/" + b.uid + "/avatar", nullptr},
    };
    // Every cell uses A's token, and either 403 or 400 counts as refused.
    for (const auto& cell : cells) {
        auto r = srv().request(cell.method, cell.path, a.token,
                               cell.body.is_null() ? QByteArray() : body(cell.body));
        EXPECT_TRUE(r.status == 403 || r.status == 400)
                << cell.name << " -> " << r.status << " " << r.body.toStdString();
        EXPECT_NE(r.status, 200) << cell.name;
    }
    // Nothing changed for the owner.
    auto info = srv().request("GET", "channels/" + gid + "/2", b.token);
    EXPECT_EQ(info.json["name"], "Team");
    EXPECT_EQ(info.json["forbidden"], 0);
    EXPECT_EQ(history(b, gid, 2, {}).back()["revoke"], 0);
    // B's own conversations, friends and applications are B's alone: A sees its own empty ones.
    EXPECT_TRUE(post(a, "conversation/sync", json::object()).json["conversations"].empty());
    EXPECT_TRUE(srv().request("GET", "friend/apply", a.token).json.empty());
}

} // namespace
} // namespace zel::test
