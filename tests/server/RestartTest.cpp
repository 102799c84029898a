// Deliveries a device did not acknowledge outlive the server process: after
// a stop and start on the same data folder (or a crash, once they were
// stored) the device gets them again when it reconnects; what it
// acknowledged does not come back.
#include "ImClient.h"
#include "ServerProcess.h"

#include "sdk/proto/PongPacket.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/SendackPacket.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

namespace zel::test {
namespace {

std::string text(const char* t) {
    return nlohmann::json{{"content", t}, {"type", 1}}.dump();
}

class Restart : public ::testing::Test {
protected:
    std::unique_ptr<ImClient> online(ServerProcess& srv, const ServerProcess::Account& a,
                                     int flag = 1) {
        auto c = std::make_unique<ImClient>();
        EXPECT_TRUE(c->open(srv.wsAddr()));
        EXPECT_EQ(c->connect(a.uid, a.token, flag), 1);
        return c;
    }
    // Sends and waits for every SENDACK: the messages are stored and fanned out.
    static void sendAll(ImClient& from, const QString& to, const std::vector<const char*>& texts) {
        for (const char* t : texts) {
            from.send(to, 1, QByteArray::fromStdString(text(t)));
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            auto ack = from.waitFor<zel::SendackPacket>();
            ASSERT_TRUE(ack);
            ASSERT_EQ(ack->reasonCode, 1);
        }
    }
    // Texts of the RECVs that arrive, in order, until none comes for a while.
    static std::vector<std::string> drain(ImClient& c,
                                          std::vector<std::shared_ptr<zel::RecvPacket>>* out = {}) {
        std::vector<std::string> texts;
        while (auto r = c.waitFor<zel::RecvPacket>(400)) {
            texts.push_back(c.payloadOf(*r).toStdString());
            if (out) {
                out->push_back(r);
            }
        }
        return texts;
    }
    // A PING answered means every packet sent before it was handled.
    static void settle(ImClient& c) {
        c.ping();
        ASSERT_TRUE(c.receives(zel::PacketType::PONG, 5000));
    }
    // Rows of pending_recvs for a user, read beside the running server.
    static int storedPending(const QString& dataDir, const QString& uid) {
        const QString name = QUuid::createUuid().toString();
        int rows = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(dataDir + QStringLiteral("/zelchat.db"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000"));
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT COUNT(*) FROM pending_recvs WHERE uid=?"));
                q.addBindValue(uid);
                if (q.exec() && q.next()) {
                    rows = q.value(0).toInt();
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
        return rows;
    }
};

TEST_F(Restart, UnacknowledgedDeliveriesAreRedeliveredAfterAStopAndStart) {
    // A long interval: only the store at shutdown can have kept them.
    ServerProcess srv({{"--pending-flush-ms", "60000"}, true});
    ASSERT_TRUE(srv.start()) << srv.stderrText().toStdString();
    auto a = srv.registerUser("Alice");
    auto b = srv.registerUser("Bob");
    std::vector<std::shared_ptr<zel::RecvPacket>> first;
    std::string commandText;
    {
        auto ac = online(srv, a);
        auto bPc = online(srv, b, 1);
        auto bPhone = online(srv, b, 0);
        sendAll(*ac, b.uid, {"one", "two", "three"});
        ASSERT_EQ(drain(*bPc, &first),
                  (std::vector<std::string>{text("one"), text("two"), text("three")}));
        bPc->ackRecv(first[0]->messageID, first[0]->messageSeq); // only the first
        settle(*bPc);
        // A server command (not part of the history) waits the same way.
        ASSERT_EQ(srv.request("PUT", "coversation/clearUnread", b.token,
                              QByteArray::fromStdString(nlohmann::json{
                                      {"channel_id", a.uid.toStdString()},
                                      {"channel_type", 1},
                                      {"unread", 0}}.dump()))
                          .status,
                  200);
        auto command = bPc->waitFor<zel::RecvPacket>();
        ASSERT_TRUE(command);
        commandText = bPc->payloadOf(*command).toStdString();
        ASSERT_NE(commandText.find("unreadClear"), std::string::npos);
        // The phone acknowledges everything it got.
        std::vector<std::shared_ptr<zel::RecvPacket>> phone;
        ASSERT_EQ(drain(*bPhone, &phone).size(), 4u);
        for (const auto& r : phone) {
            bPhone->ackRecv(r->messageID, r->messageSeq);
        }
        settle(*bPhone);
        ASSERT_TRUE(srv.restart()) << srv.stderrText().toStdString();
        EXPECT_TRUE(bPc->waitClosed());
    }

    auto bPc = online(srv, b, 1);
    std::vector<std::shared_ptr<zel::RecvPacket>> again;
    EXPECT_EQ(drain(*bPc, &again),
              (std::vector<std::string>{text("two"), text("three"), commandText}));
    ASSERT_EQ(again.size(), 3u);
    // The very same messages, not copies.
    EXPECT_EQ(again[0]->messageID, first[1]->messageID);
    EXPECT_EQ(again[1]->messageID, first[2]->messageID);
    EXPECT_EQ(again[1]->messageSeq, first[2]->messageSeq);
    EXPECT_EQ(QString::fromStdString(again[0]->channelID), a.uid);
    EXPECT_EQ(QString::fromStdString(again[0]->fromUID), a.uid);
    EXPECT_EQ(again[2]->fromUID, "u_10000");
    EXPECT_TRUE(again[2]->syncOnce);
    auto bPhone = online(srv, b, 0);
    EXPECT_TRUE(drain(*bPhone).empty()); // it acknowledged all before the stop

    // Acknowledged now, so gone for good after the next restart.
    for (const auto& r : again) {
        bPc->ackRecv(r->messageID, r->messageSeq);
    }
    settle(*bPc);
    ASSERT_TRUE(srv.restart()) << srv.stderrText().toStdString();
    auto third = online(srv, b, 1);
    EXPECT_TRUE(drain(*third).empty());
}

TEST_F(Restart, DeliveriesStoredBeforeACrashComeBack) {
    ServerProcess srv({{"--pending-flush-ms", "50"}, true});
    ASSERT_TRUE(srv.start()) << srv.stderrText().toStdString();
    auto a = srv.registerUser("Alice");
    auto b = srv.registerUser("Bob");
    {
        auto ac = online(srv, a);
        auto bc = online(srv, b);
        sendAll(*ac, b.uid, {"before the crash", "and this one"});
        ASSERT_EQ(drain(*bc).size(), 2u); // received, never acknowledged
        // Once they waited an interval they are stored; then the process dies.
        ASSERT_TRUE(
                QTest::qWaitFor([&] { return storedPending(srv.dataDir(), b.uid) == 2; }, 10000));
        srv.kill();
        ASSERT_TRUE(srv.start()) << srv.stderrText().toStdString();
    }
    auto bc = online(srv, b);
    EXPECT_EQ(drain(*bc),
              (std::vector<std::string>{text("before the crash"), text("and this one")}));
}

} // namespace
} // namespace zel::test
