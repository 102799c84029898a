/*
 * Runs the messaging WebSocket endpoint. Accepted TCP sockets are upgraded by a QWebSocketServer,
 * each one gets an ImConnection owned by m_conns, and its decoded packets come back into
 * onConnect, onSend, onRecvAck and onSub. An authenticated connection joins m_online under its uid
 * and replaces any earlier connection with the same device flag. deliver sends RECV packets to
 * online connections and keeps each persisted one in m_pending per uid and device until a RECVACK
 * drops it. persistPending mirrors that map into the pending_recvs table on a timer, and
 * loadPending restores it at start-up, while two more timers close idle sockets and sockets that
 * never finish the handshake.
 */
#include "ImServer.h"

#include "Crypto.h"
#include "ImConnection.h"
#include "ServerLog.h"
#include "Services.h"

#include "sdk/proto/ConnackPacket.h"
#include "sdk/proto/ConnectPacket.h"
#include "sdk/proto/DisconnectPacket.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/RecvackPacket.h"
#include "sdk/proto/SendPacket.h"
#include "sdk/proto/SendackPacket.h"
#include "sdk/proto/SubPacket.h"
#include "sdk/proto/SubackPacket.h"

#include <QSqlQuery>
#include <QWebSocket>

namespace zel::server {

namespace {
// Cap on unacknowledged deliveries per device. At the cap, deliver drops the lowest message id
// first, since items is ordered by id.
constexpr std::size_t kPendingPerDevice = 10000;

// The keys written here must match the ones itemFromBytes reads back. noPersist and inHistory are
// not written.
Json itemToJson(const RecvItem& i) {
    return Json{{"message_id", i.messageId},
                {"message_seq", i.messageSeq},
                {"client_msg_no", i.clientMsgNo.toStdString()},
                {"from_uid", i.fromUid.toStdString()},
                {"channel_id", i.channelId.toStdString()},
                {"channel_type", i.channelType},
                {"timestamp", i.timestamp},
                {"setting", i.setting},
                {"red_dot", i.redDot ? 1 : 0},
                {"sync_once", i.syncOnce ? 1 : 0},
                {"payload", i.payload.toStdString()}};
}

// Signed, as SQLite keeps integers; message ids stay below 2^63.
std::int64_t rowId(std::uint64_t messageId) {
    return static_cast<std::int64_t>(messageId);
}

// Returns nullopt for a body that is not JSON, is not an object, or has no non-zero message_id,
// and loadPending skips such rows. Missing fields take defaults: channel_type 1, red_dot 1,
// everything else 0 or empty. redDot and syncOnce are true only for the exact value 1.
std::optional<RecvItem> itemFromBytes(const QByteArray& bytes) {
    auto j = json::parse(bytes);
    if (!j || !j->is_object()) {
        return std::nullopt;
    }
    RecvItem i;
    i.messageId = json::u64(*j, "message_id").value_or(0);
    i.messageSeq = static_cast<std::uint32_t>(json::num(*j, "message_seq"));
    i.clientMsgNo = json::qstr(*j, "client_msg_no");
    i.fromUid = json::qstr(*j, "from_uid");
    i.channelId = json::qstr(*j, "channel_id");
    i.channelType = static_cast<std::uint8_t>(json::num(*j, "channel_type", 1));
    i.timestamp = static_cast<std::uint32_t>(json::num(*j, "timestamp"));
    i.setting = static_cast<std::uint8_t>(json::num(*j, "setting"));
    i.redDot = json::num(*j, "red_dot", 1) == 1;
    i.syncOnce = json::num(*j, "sync_once") == 1;
    i.payload = QByteArray::fromStdString(json::str(*j, "payload").value_or(""));
    if (i.messageId == 0) {
        return std::nullopt;
    }
    return i;
}
} // namespace

ImServer::ImServer(ServerContext& ctx, Services& services, QObject* parent)
    : QObject(parent)
    , m_ctx(ctx)
    , m_sv(services)
    , m_server(QStringLiteral("zelchat"), QWebSocketServer::NonSecureMode) {
    m_server.setMaxPendingConnections(1000);
    connect(&m_server, &QWebSocketServer::newConnection, this, &ImServer::onNewConnection);
    // Many clients connect at once after a restart.
    m_tcp.setListenBacklogSize(1024);
    m_tcp.setMaxPendingConnections(1000);
    // One newConnection signal can cover several sockets, so the loop drains the whole queue.
    connect(&m_tcp, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_tcp.nextPendingConnection()) {
            // Small packets (RECV, SENDACK, PONG) go out at once: without this,
            // Nagle's algorithm meets the peer's delayed ACK and a reply can
            // wait 40 ms.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // The WebSocket handshake runs in m_server, and a finished socket comes out through
            // its newConnection signal into onNewConnection.
            m_server.handleConnection(socket);
        }
    });
    m_flushTimer.setInterval(ctx.config.pendingFlushMs);
    // Periodic flush: only entries that have waited at least a full interval are written.
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { persistPending(false); });
    // The sweep runs at a quarter of the idle timeout, but never more often than every 10 ms. For
    // example, with a 60000 ms timeout it checks every 15000 ms, so a silent socket is closed
    // between 60 and 75 s after its last data.
    m_idleTimer.setInterval(std::max(10, ctx.config.idleTimeoutMs / 4));
    connect(&m_idleTimer, &QTimer::timeout, this, &ImServer::sweepIdle);
    // Runs before listen, so restored deliveries are already in m_pending when the first device
    // reconnects.
    loadPending();
}

ImServer::~ImServer() {
    // Everything still unstored is written, including young entries, before the database is
    // committed.
    flushPending();
    m_ctx.db.commitNow();
    for (auto& [ws, conn] : m_conns) {
        // Signals are detached first, so that closing does not run closed() and erase from m_conns
        // while this loop walks it.
        ws->disconnect(this);
        conn->close();
    }
    m_conns.clear();
}

quint16 ImServer::listen(const QHostAddress& address, quint16 port) {
    // Both timers start only after a successful listen; on failure this returns 0 and the timers
    // stay stopped.
    if (!m_tcp.listen(address, port)) {
        qCCritical(zelServer) << "cannot listen for messaging on" << address << port << ":"
                              << m_tcp.errorString();
        return 0;
    }
    m_flushTimer.start();
    m_idleTimer.start();
    return m_tcp.serverPort();
}

void ImServer::onNewConnection() {
    while (m_server.hasPendingConnections()) {
        QWebSocket* ws = m_server.nextPendingConnection();
        // m_conns owns the connection, keyed by its socket. Each handler looks the socket up
        // again, so a connection already removed by closed() gets nothing.
        auto conn = std::make_unique<ImConnection>(*this, ws);
        ImConnection* c = conn.get();
        m_conns.emplace(ws, std::move(conn));
        ws->setParent(this);
        connect(ws, &QWebSocket::binaryMessageReceived, this, [this, ws](const QByteArray& data) {
            auto it = m_conns.find(ws);
            if (it != m_conns.end()) {
                it->second->receive(data, m_ctx.config.packetLimitBytes);
            }
        });
        connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString&) {
            auto it = m_conns.find(ws);
            if (it != m_conns.end()) {
                it->second->close(); // the protocol is binary only
            }
        });
        connect(ws, &QWebSocket::disconnected, this, [this, ws] { closed(ws); });
        // A socket without an accepted CONNECT within handshakeTimeoutMs is closed. onConnect
        // stops this timer on any CONNECT.
        c->handshakeTimer.setSingleShot(true);
        c->handshakeTimer.setInterval(m_ctx.config.handshakeTimeoutMs);
        connect(&c->handshakeTimer, &QTimer::timeout, this, [this, ws] {
            auto it = m_conns.find(ws);
            if (it != m_conns.end() && !it->second->authed) {
                it->second->close();
            }
        });
        c->handshakeTimer.start();
    }
}

void ImServer::closed(QWebSocket* ws) {
    auto it = m_conns.find(ws);
    if (it == m_conns.end()) {
        return;
    }
    // Ownership moves into a shared_ptr captured by the deferred lambda. The ImConnection
    // therefore outlives the current call stack, which may be inside its own handlePacket.
    std::shared_ptr<ImConnection> conn(std::move(it->second));
    m_conns.erase(it);
    conn->closing = true;
    // Only authenticated connections are in m_online. The user goes offline only when the last of
    // their connections leaves.
    if (conn->authed) {
        auto& list = m_online[conn->uid];
        list.removeAll(conn.get());
        if (list.isEmpty()) {
            m_online.remove(conn->uid);
            setOnline(conn->uid, false);
        }
    }
    // The connection may be in the middle of handling its own packets.
    QTimer::singleShot(0, this, [conn, ws] { ws->deleteLater(); });
}

// This only closes the connection; removal happens in closed() once the socket reports that it
// disconnected.
void ImServer::drop(ImConnection& c) {
    c.close();
}

bool ImServer::isOnline(const QString& uid) const {
    return m_online.contains(uid);
}

void ImServer::setOnline(const QString& uid, bool online) {
    // On going offline, the last-offline time is recorded. Then each contact with follow == 1 who
    // is online gets an onlineStatus command, with device_flag fixed at 1. A failure is only
    // logged.
    try {
        Database::Scope unit(m_ctx.db);
        if (!online) {
            m_sv.users.setLastOffline(uid, m_ctx.now());
        }
        QStringList friends;
        for (const auto& rel : m_sv.contacts.all(uid)) {
            if (rel.follow == 1 && isOnline(rel.toUid)) {
                friends << rel.toUid;
            }
        }
        for (const QString& f : friends) {
            m_sv.dispatcher.command(f, QStringLiteral("onlineStatus"),
                                    Json{{"uid", uid.toStdString()},
                                         {"online", online ? 1 : 0},
                                         {"device_flag", 1}},
                                    uid, 1, uid);
        }
        unit.commit();
    } catch (const std::exception& e) {
        qCWarning(zelServer) << "online status not stored:" << e.what();
    }
}

void ImServer::onConnect(ImConnection& c, const zel::PacketPtr& p) {
    auto* packet = p->as<zel::ConnectPacket>();
    // Anything that is not a CONNECT packet, or a second CONNECT, closes the socket.
    if (!packet || c.authed) {
        c.close(); // a second CONNECT on one socket is not ours
        return;
    }
    c.handshakeTimer.stop();
    QString uid = QString::fromStdString(packet->uid);
    QString token = QString::fromStdString(packet->token);
    zel::ConnackPacket ack;
    // Server time minus client time, in ms. For example, a server at 1000500 and a client
    // reporting 1000000 gives 500.
    ack.timeDiff = static_cast<std::uint64_t>(m_ctx.nowMs() -
                                              static_cast<std::int64_t>(packet->clientTimestamp));
    // The uid and token are checked before any key work. A refusal still sends a CONNACK carrying
    // the reason, then closes.
    if (!m_sv.users.tokenBelongsTo(token, uid)) {
        qCInfo(zelServer) << "connection refused: bad uid or token";
        ack.reasonCode = ReasonAuthFail;
        c.write(ack);
        c.close();
        return;
    }
    if (packet->clientKey.empty()) {
        ack.reasonCode = static_cast<std::uint8_t>(zel::ReasonCode::clientKeyIsEmpty);
        c.write(ack);
        c.close();
        return;
    }
    // Every connection gets a fresh key pair and a 16-byte random hex salt. The session comes from
    // the server private key, the client key and the salt, and the private key is zeroed
    // afterwards. The public key and the salt go back in the CONNACK.
    zel::X25519KeyPair keys = zel::SecurityManager::generateKeyPair();
    std::string salt = crypto::randomHex(16).toStdString();
    QString error;
    if (!c.security.deriveSession(keys.privateKey, packet->clientKey, salt, &error)) {
        qCInfo(zelServer) << "connection refused: bad client key:" << error;
        // A failed derivation is reported with the same reason code as an empty key.
        ack.reasonCode = static_cast<std::uint8_t>(zel::ReasonCode::clientKeyIsEmpty);
        c.write(ack);
        c.close();
        return;
    }
    keys.privateKey.fill('\0');
    // These fields are set only after the session exists. authed is what allows PING, SEND,
    // RECVACK and SUB.
    c.uid = uid;
    c.deviceFlag = packet->deviceFlag;
    c.deviceKey = deviceKey(uid, c.deviceFlag);
    c.authed = true;
    ack.reasonCode = ReasonSuccess;
    ack.serverKey = zel::SecurityManager::base64Encode(keys.publicKey).toStdString();
    ack.salt = salt;
    // The CONNACK goes out before any kick or redelivery, so the client has its session before any
    // RECV arrives.
    c.write(ack);

    // One connection per user and device kind: the older one is kicked.
    bool wasOnline = isOnline(uid);
    QList<ImConnection*> kicked;
    QList<ImConnection*>& list = m_online[uid];
    // The loop walks a copy, because matching entries are removed from the list itself.
    for (ImConnection* other : QList<ImConnection*>(list)) {
        if (other->deviceFlag == c.deviceFlag) {
            list.removeAll(other);
            kicked << other;
        }
    }
    list.append(&c);
    // Closing may run the close handler at once, so the list is settled first.
    for (ImConnection* other : kicked) {
        // The new connection is already in the list, so when a kicked connection's closed() runs,
        // the user still has a connection and does not go offline.
        zel::DisconnectPacket kick;
        kick.reasonCode = ReasonConnectKick;
        kick.reason = "账号在其他设备上登录";
        other->write(kick);
        other->close();
    }
    qCInfo(zelServer) << "connected" << uid << "device" << c.deviceFlag;
    if (!wasOnline) {
        setOnline(uid, true);
    }
    // What this device did not acknowledge before goes out again, in order.
    auto it = m_pending.find(c.deviceKey);
    if (it != m_pending.end()) {
        std::vector<RecvItem> items;
        for (const auto& [id, pending] : it.value().items) {
            items.push_back(pending.item);
        }
        for (const RecvItem& item : items) {
            sendRecv(c, item);
        }
    }
}

void ImServer::onSend(ImConnection& c, const zel::PacketPtr& p) {
    auto* packet = p->as<zel::SendPacket>();
    // A bad message key or a bad payload only earns a SENDACK with a reason. A wrong packet, or an
    // unauthenticated socket, closes.
    if (!packet || !c.authed) {
        c.close();
        return;
    }
    zel::SendackPacket ack;
    ack.clientSeq = packet->clientSeq;
    if (!c.security.checkSendMsgKey(*packet)) {
        ack.reasonCode = ReasonMsgKeyError;
        c.write(ack);
        return;
    }
    std::optional<QByteArray> plain = c.security.decryption(packet->payload);
    if (!plain) {
        ack.reasonCode = ReasonPayloadDecodeError;
        c.write(ack);
        return;
    }
    SendRequest req;
    req.fromUid = c.uid;
    req.channelId = QString::fromStdString(packet->channelID);
    req.channelType = packet->channelType;
    req.clientMsgNo = QString::fromStdString(packet->clientMsgNo);
    req.setting = packet->setting.toUint8();
    req.redDot = packet->reddot;
    req.noPersist = packet->noPersist;
    req.payload = *plain;
    // The sender's own connection is skipped by deliver; the sender's other devices still get the
    // RECV.
    req.except = &c;
    // The result is shared with answer, which reads it only when it runs, so the error path below
    // also reaches the sender.
    auto result = std::make_shared<SendResult>();
    QPointer<QWebSocket> ws = c.ws;
    // Registered first, so the sender hears SENDACK before anyone gets the RECV.
    auto answer = [this, ws, result, clientSeq = packet->clientSeq] {
        // If the socket is gone or closed before the commit, no SENDACK is sent.
        auto it = m_conns.find(ws.data());
        if (!ws || it == m_conns.end()) {
            return;
        }
        zel::SendackPacket a;
        a.clientSeq = clientSeq;
        a.messageID = result->messageId;
        a.messageSeq = result->messageSeq;
        a.reasonCode = result->reason;
        it->second->write(a);
    };
    m_ctx.db.write();
    m_ctx.db.afterCommit(answer);
    try {
        Database::Scope unit(m_ctx.db);
        *result = m_sv.dispatcher.send(req);
        unit.commit();
    } catch (const std::exception& e) {
        qCWarning(zelServer) << "message not stored:" << e.what();
        *result = SendResult{};
        // Message id and sequence stay at their defaults, and only the reason reports the failure.
        result->reason = ReasonSystemError;
    }
}

void ImServer::onRecvAck(ImConnection& c, const zel::PacketPtr& p) {
    auto* packet = p->as<zel::RecvackPacket>();
    if (!packet || !c.authed) {
        c.close();
        return;
    }
    const QString& key = c.deviceKey;
    auto it = m_pending.find(key);
    // An ack for an unknown device or message id, such as a duplicate ack, is ignored.
    if (it == m_pending.end()) {
        return;
    }
    auto item = it->items.find(packet->messageID);
    if (item == it->items.end()) {
        return;
    }
    dropPending(key, *it, item);
    // With nothing left to send or delete, the device entry goes and leaves the dirty set too.
    if (it->items.empty() && it->gone.empty()) {
        m_pending.erase(it);
        m_pendingDirty.remove(key);
    }
}

// A stored entry has a table row, so its id is queued in gone for a DELETE. An unstored entry has
// no row, and only its count drops.
void ImServer::dropPending(const QString& key, DevicePending& device,
                           std::map<std::uint64_t, Pending>::iterator it) {
    if (it->second.stored) {
        device.gone.push_back(it->first);
        markDirty(key, device);
    } else {
        --device.unstored;
    }
    device.items.erase(it);
}

// The flag keeps the dirty set free of repeats; persistPending clears it once nothing is left to
// write.
void ImServer::markDirty(const QString& key, DevicePending& device) {
    if (!device.dirty) {
        device.dirty = true;
        m_pendingDirty.insert(key);
    }
}

// Only permission is checked. For channel type 2 the user must be a member, for type 1 the uid
// must exist, and any other type is allowed. No subscription state is kept here.
void ImServer::onSub(ImConnection& c, const zel::PacketPtr& p) {
    auto* packet = p->as<zel::SubPacket>();
    if (!packet || !c.authed) {
        c.close();
        return;
    }
    zel::SubackPacket ack;
    ack.clientMsgNo = packet->clientMsgNo;
    ack.channelID = packet->channelID;
    ack.channelType = packet->channelType;
    ack.action = packet->action;
    QString channel = QString::fromStdString(packet->channelID);
    bool allowed = true;
    if (packet->channelType == 2) {
        allowed = m_sv.groups.isMember(channel, c.uid);
    } else if (packet->channelType == 1) {
        allowed = m_sv.users.exists(channel);
    }
    ack.reasonCode = allowed ? ReasonSuccess : ReasonSubscriberNotExist;
    c.write(ack);
}

zel::RecvPacket ImServer::recvPacket(const RecvItem& item) {
    zel::RecvPacket r;
    r.setting = zel::Setting::fromUint8(item.setting);
    r.fromUID = item.fromUid.toStdString();
    r.channelID = item.channelId.toStdString();
    r.channelType = item.channelType;
    r.clientMsgNo = item.clientMsgNo.toStdString();
    r.messageID = item.messageId;
    r.messageSeq = item.messageSeq;
    r.timestamp = item.timestamp;
    r.reddot = item.redDot;
    r.noPersist = item.noPersist;
    r.syncOnce = item.syncOnce;
    r.payload = item.payload;
    return r;
}

void ImServer::sendRecv(ImConnection& c, const RecvItem& item) {
    zel::RecvPacket r = recvPacket(item);
    c.write(r);
}

void ImServer::deliver(const QString& uid, const RecvItem& item, const void* except) {
    // The observer sees every delivery, even to users who are offline.
    if (m_observer) {
        m_observer(uid, item);
    }
    auto online = m_online.constFind(uid);
    if (online == m_online.constEnd()) {
        return;
    }
    // The loop walks a copy of the list, so a change to it while sending does not upset the loop.
    for (ImConnection* c : QList<ImConnection*>(online.value())) {
        if (c == except || c->closing) {
            continue;
        }
        // A persisted item is recorded before it is sent. A duplicate id fails emplace, so it is
        // not counted again, but it is still resent.
        if (!item.noPersist) {
            const QString& key = c->deviceKey;
            auto found = m_pending.find(key);
            if (found == m_pending.end()) {
                found = m_pending.insert(key, DevicePending{uid, c->deviceFlag, {}, {}, 0, false});
            }
            DevicePending& device = *found;
            // At the cap, the oldest entry is dropped through dropPending, so a stored row is
            // still deleted. For example, a device holding 10000 items drops its lowest id before
            // the new one goes in.
            if (device.items.size() >= kPendingPerDevice) {
                dropPending(key, device, device.items.begin());
            }
            if (device.items.emplace(item.messageId, Pending{item, m_ctx.nowMs(), false}).second) {
                ++device.unstored;
                markDirty(key, device);
            }
        }
        sendRecv(*c, item);
    }
}

void ImServer::flushPending() {
    persistPending(true);
}

void ImServer::persistPending(bool everything) {
    if (m_pendingDirty.isEmpty()) {
        return;
    }
    // Most deliveries are acknowledged within moments; writing a row for each
    // only to delete it again would cost more than the message itself. So
    // between times only what waited a whole interval is stored, and each
    // device's rows go in and out in one statement each.
    const qint64 cutoff = m_ctx.nowMs() - m_ctx.config.pendingFlushMs;
    struct Work {
        QString key;
        std::size_t gone = 0; // leading entries of DevicePending::gone deleted
        std::vector<std::uint64_t> stored;
    };
    std::vector<Work> done;
    try {
        Database::Scope unit(m_ctx.db);
        // The loop only reads state. Its changes are collected in done and applied after the
        // commit, so a failed transaction leaves gone and unstored untouched.
        for (const QString& key : std::as_const(m_pendingDirty)) {
            auto it = m_pending.constFind(key);
            if (it == m_pending.constEnd()) {
                continue;
            }
            const DevicePending& device = *it;
            Work w{key, device.gone.size(), {}};
            if (!device.gone.empty()) {
                Json ids = Json::array();
                for (std::uint64_t id : device.gone) {
                    ids.push_back(rowId(id));
                }
                // The ids travel as one JSON array and are expanded by json_each, so each device
                // needs a single DELETE.
                m_ctx.db.exec("DELETE FROM pending_recvs WHERE uid=? AND device_flag=? AND "
                              "message_id IN (SELECT value FROM json_each(?))",
                              {device.uid, device.deviceFlag, QString::fromUtf8(json::dump(ids))});
            }
            if (device.unstored > 0) {
                Json rows = Json::array();
                for (const auto& [id, pending] : device.items) {
                    if (pending.stored || (!everything && pending.sinceMs > cutoff)) {
                        continue;
                    }
                    // A stored message is rebuilt from the history when loaded:
                    // its row holds no copy of the payload.
                    rows.push_back(Json::array({rowId(id), pending.item.inHistory
                                                                   ? Json("")
                                                                   : itemToJson(pending.item)}));
                    w.stored.push_back(id);
                }
                if (!rows.empty()) {
                    // Each element is [id, packet]. INSERT OR REPLACE lets a row that is written
                    // again overwrite the old one.
                    m_ctx.db.exec(
                            "INSERT OR REPLACE INTO pending_recvs(uid, device_flag, "
                            "message_id, packet) SELECT ?, ?, json_extract(value, '$[0]'), "
                            "CAST(json_extract(value, '$[1]') AS BLOB) FROM json_each(?)",
                            {device.uid, device.deviceFlag, QString::fromUtf8(json::dump(rows))});
                }
            }
            done.push_back(std::move(w));
        }
        unit.commit();
    } catch (const std::exception& e) {
        // Nothing is marked: the next round writes it all again.
        qCWarning(zelServer) << "unacknowledged deliveries not stored:" << e.what();
        return;
    }
    // Only the gone entries counted before the write are erased. A device with young unstored
    // items stays dirty for the next round, and an entry is removed only once it also has no
    // items.
    for (Work& w : done) {
        auto it = m_pending.find(w.key);
        DevicePending& device = *it;
        device.gone.erase(device.gone.begin(),
                          device.gone.begin() + static_cast<std::ptrdiff_t>(w.gone));
        for (std::uint64_t id : w.stored) {
            device.items[id].stored = true;
        }
        device.unstored -= w.stored.size();
        if (device.gone.empty() && device.unstored == 0) {
            device.dirty = false;
            m_pendingDirty.remove(w.key);
            if (device.items.empty()) {
                m_pending.erase(it);
            }
        }
    }
}

void ImServer::loadPending() {
    struct Row {
        QString uid;
        int flag = 0;
        std::uint64_t messageId = 0;
        QByteArray packet;
    };
    std::vector<Row> rows;
    // All rows are collected and the query finished before the lookups below, which use the
    // database themselves.
    QSqlQuery& q = m_ctx.db.exec("SELECT uid, device_flag, message_id, packet FROM pending_recvs");
    while (q.next()) {
        rows.push_back({q.value(0).toString(), q.value(1).toInt(),
                        static_cast<std::uint64_t>(q.value(2).toLongLong()),
                        q.value(3).toByteArray()});
    }
    q.finish();
    for (const Row& row : rows) {
        std::optional<RecvItem> item;
        // If the referenced message no longer exists, the row is skipped, and it stays in the
        // table.
        if (row.packet.isEmpty()) {
            // A reference to a stored message, seen as this user sees it.
            if (auto m = m_sv.messages.find(row.messageId)) {
                item = m_sv.dispatcher.viewFor(*m, row.uid);
            }
        } else {
            item = itemFromBytes(row.packet);
        }
        if (!item) {
            continue;
        }
        QString key = deviceKey(row.uid, row.flag);
        auto found = m_pending.find(key);
        if (found == m_pending.end()) {
            found = m_pending.insert(key, DevicePending{row.uid, row.flag, {}, {}, 0, false});
        }
        // Loaded items count as stored with no delivery time, so they are neither rewritten nor
        // counted as unstored. For a repeated id, the first row wins.
        found->items.emplace(item->messageId, Pending{*item, 0, true});
    }
}

void ImServer::sweepIdle() {
    qint64 now = m_ctx.nowMs();
    for (auto& [ws, c] : m_conns) {
        // lastSeenMs advances only when data is received, so a connected socket that stays silent
        // is closed too.
        if (now - c->lastSeenMs > m_ctx.config.idleTimeoutMs) {
            c->close();
        }
    }
}

} // namespace zel::server
