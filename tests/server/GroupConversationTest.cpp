// A group message updates the conversation of every current member at once:
// unread for everyone but the sender, nothing for former members, no unread
// for notices without a red dot, and a deleted conversation comes back.
#include "ImClient.h"
#include "ServerFixture.h"

#include "sdk/proto/SendackPacket.h"

namespace zel::test {
namespace {

using nlohmann::json;

class GroupConversation : public ServerFixture {
protected:
    // Failures are non-fatal expectations, so a client is returned even when the handshake fails,
    // and later waits on it time out.
    std::unique_ptr<ImClient> online(const ServerProcess::Account& a) {
        auto c = std::make_unique<ImClient>();
        EXPECT_TRUE(c->open(srv().wsAddr()));
        EXPECT_EQ(c->connect(a.uid, a.token), 1);
        return c;
    }
    // Sends a text message to the group as channel type 2 and returns the SENDACK reason code, or
    // -1 when none arrives within the default wait.
    static int say(ImClient& c, const QString& group, const std::string& t) {
        c.send(group, 2, QByteArray::fromStdString(json{{"content", t}, {"type", 1}}.dump()));
        auto ack = c.waitFor<zel::SendackPacket>();
        return ack ? ack->reasonCode : -1;
    }
    // The user's conversation of the group, or null.
    json conversation(const ServerProcess::Account& a, const QString& group) {
        // lastText reads only the first recent, so one recent per conversation is enough.
        auto r = srv().request("POST", "conversation/sync", a.token, R"({"msg_count":1})");
        EXPECT_EQ(r.status, 200);
        for (const auto& c : r.json["conversations"]) {
            if (c["channel_id"] == group.toStdString() && c["channel_type"] == 2) {
                return c;
            }
        }
        return nullptr;
    }
    // Empty when the conversation has no recents; otherwise the content of the first recent, or
    // empty when that payload has no content field.
    static std::string lastText(const json& conv) {
        return conv["recents"].empty() ? std::string()
                                       : conv["recents"][0]["payload"].value("content", "");
    }
};

TEST_F(GroupConversation, EveryMemberButTheSenderCountsItUnread) {
    auto owner = srv().registerUser("Owner");
    auto b = srv().registerUser("Bea");
    auto c = srv().registerUser("Cai");
    auto gone = srv().registerUser("Gone");
    auto g = srv().request("POST", "group/create", owner.token,
                           body({{"members", json::array({b.uid.toStdString(), c.uid.toStdString(),
                                                          gone.uid.toStdString()})},
                                 {"name", "Team"}}));
    ASSERT_EQ(g.status, 200);
    QString group = QString::fromStdString(g.json.value("group_no", ""));
    // Gone is removed right after creation, so Gone already holds a conversation of the group,
    // asserted below, that the later messages must leave unchanged.
    ASSERT_EQ(srv().request("DELETE", "groups/" + group + "/members", owner.token,
                            body({{"members", json::array({gone.uid.toStdString()})}}))
                      .status,
              200);
    // Taken before any message, so unread and timestamp can be compared afterwards.
    json before = conversation(gone, group);

    auto bc = online(b);
    ASSERT_EQ(say(*bc, group, "one"), 1);
    ASSERT_EQ(say(*bc, group, "two"), 1);

    struct Case {
        const char* who;
        ServerProcess::Account account;
        int unread;
    } cases[] = {{"sender", b, 0}, {"owner", owner, 2}, {"member", c, 2}};
    for (const auto& k : cases) {
        json conv = conversation(k.account, group);
        ASSERT_TRUE(conv.is_object()) << k.who;
        EXPECT_EQ(conv["unread"], k.unread) << k.who;
        EXPECT_EQ(lastText(conv), "two") << k.who;
    }
    // The removed member's conversation is not touched.
    json after = conversation(gone, group);
    ASSERT_TRUE(before.is_object() && after.is_object());
    EXPECT_EQ(after["unread"], before["unread"]);
    EXPECT_EQ(after["timestamp"], before["timestamp"]);

    // A notice (rename) moves the conversation without a red dot.
    ASSERT_EQ(srv().request("PUT", "coversation/clearUnread", c.token,
                            body({{"channel_id", group.toStdString()},
                                  {"channel_type", 2},
                                  {"unread", 0}}))
                      .status,
              200);
    ASSERT_EQ(srv().request("PUT", "groups/" + group, owner.token, body({{"name", "Renamed"}}))
                      .status,
              200);
    json renamed = conversation(c, group);
    // Cai's unread was cleared just before, so 0 here shows the rename notice added none while
    // still becoming the first recent.
    EXPECT_EQ(renamed["unread"], 0);
    EXPECT_EQ(renamed["recents"][0]["payload"]["type"], 1005);

    // A deleted conversation comes back with the next message.
    ASSERT_EQ(srv().request("DELETE", "conversations/" + group + "/2", c.token).status, 200);
    // Once deleted, conversation() finds no matching entry and returns null.
    EXPECT_TRUE(conversation(c, group).is_null());
    ASSERT_EQ(say(*bc, group, "three"), 1);
    json back = conversation(c, group);
    ASSERT_TRUE(back.is_object());
    EXPECT_EQ(lastText(back), "three");
    // Unread was cleared before the deletion, so only the one message sent afterwards counts.
    EXPECT_EQ(back["unread"], 1);
}

} // namespace
} // namespace zel::test
