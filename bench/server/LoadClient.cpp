/*
 * Drives one simulated client over a WebSocket. onConnected sends CONNECT with a fresh key pair,
 * and the CONNACK handled in handlePacket derives the session and marks the client ready. Only
 * after that does the delayed first tick from startSending start the batch timer. Incoming frames
 * go through the codec, which calls back handlePacket, or requestReconnect for bytes it cannot
 * read. All counters go into the shared LoadStats, and a send or receive counts for the measured
 * window only when its timestamp lies in [windowStartUs, windowEndUs). m_inflight caps outstanding
 * SENDs at the plan's window and drops on each SENDACK.
 */
#include "LoadClient.h"

#include "sdk/proto/ConnackPacket.h"
#include "sdk/proto/ConnectPacket.h"
#include "sdk/proto/DisconnectPacket.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/RecvackPacket.h"
#include "sdk/proto/SendPacket.h"
#include "sdk/proto/SendackPacket.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zel::bench {

namespace {
// Marks load messages inside the content text. sizeof counts the terminating NUL, hence the -1
// where parseLoadPayload skips the prefix.
constexpr char kLoadPrefix[] = "load ";
}

LoadClient::LoadClient(Account account, const LoadPlan& plan, LoadStats& stats, QObject* parent)
    : QObject(parent)
    , m_account(std::move(account))
    , m_plan(plan)
    , m_stats(stats) {
    connect(&m_ws, &QWebSocket::connected, this, &LoadClient::onConnected);
    connect(&m_ws, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray& data) { m_codec.unpacket(m_buffer, data, *this); });
    connect(&m_ws, &QWebSocket::disconnected, this, [this] {
        // A close after stop() is not a lost connection. The DISCONNECT case also sets m_stopped,
        // so a server DISCONNECT followed by the socket closing is counted once.
        if (!m_stopped) {
            m_stats.closed.fetch_add(1);
        }
        m_tick.stop();
        m_ping.stop();
    });
    connect(&m_tick, &QTimer::timeout, this, &LoadClient::onTick);
    // Keeps the batch ticks close to intervalMs apart.
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_ping, &QTimer::timeout, this,
            [this] { write(QByteArray(1, static_cast<char>(0x70))); });
}

LoadClient::~LoadClient() {
    // Cutting the signal connections first keeps the disconnected lambda from running while abort
    // tears the socket down.
    m_ws.disconnect(this);
    m_ws.abort();
}

QByteArray LoadClient::loadPayload(int sender, std::int64_t seq, std::int64_t sentUs) {
    // Content reads "load <sender> <seq> <sentUs>", e.g. sender 3, seq 7, sentUs 5000000 gives
    // "load 3 7 5000000"; ordered_json keeps content before type in the dump.
    nlohmann::ordered_json j{{"content", kLoadPrefix + std::to_string(sender) + ' ' +
                                                 std::to_string(seq) + ' ' +
                                                 std::to_string(sentUs)},
                             {"type", 1}};
    return QByteArray::fromStdString(j.dump());
}

bool LoadClient::parseLoadPayload(const QByteArray& payload, LoadMark& out) {
    // Parsing with exceptions off: invalid JSON yields a discarded value, which is not an object
    // and so returns false.
    auto j = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
    if (!j.is_object()) {
        return false;
    }
    auto type = j.find("type");
    auto content = j.find("content");
    if (type == j.end() || !type->is_number_integer() || *type != 1 || content == j.end() ||
        !content->is_string()) {
        return false;
    }
    const std::string& text = content->get_ref<const std::string&>();
    // rfind from position 0 is a starts-with test.
    if (text.rfind(kLoadPrefix, 0) != 0) {
        return false;
    }
    long long sender = 0;
    long long seq = 0;
    long long sentUs = 0;
    // All three numbers must convert; any text after the third is ignored.
    if (std::sscanf(text.c_str() + sizeof(kLoadPrefix) - 1, "%lld %lld %lld", &sender, &seq,
                    &sentUs) != 3) {
        return false;
    }
    out.sender = static_cast<int>(sender);
    out.seq = seq;
    out.sentUs = sentUs;
    return true;
}

void LoadClient::open(const QUrl& address) {
    m_ws.open(address);
}

void LoadClient::onConnected() {
    zel::X25519KeyPair keys = zel::SecurityManager::generateKeyPair();
    // Kept until the CONNACK brings the server key and salt that deriveSession needs; wiped once
    // the session is derived.
    m_privateKey = keys.privateKey;
    zel::ConnectPacket c;
    c.deviceFlag = 1;
    // 64 random bits in hex, left-padded with zeros to 32 characters, then "W"; e.g. 0xabc gives
    // 29 zeros, "abc", "W".
    c.deviceID = QString::number(QRandomGenerator::global()->generate64(), 16)
                         .rightJustified(32, '0')
                         .toStdString() +
                 "W";
    c.uid = m_account.uid.toStdString();
    c.token = m_account.token.toStdString();
    c.clientTimestamp = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    c.clientKey = zel::SecurityManager::base64Encode(keys.publicKey).toStdString();
    write(m_codec.encode(c));
}

void LoadClient::startSending(std::int64_t startUs, std::int64_t untilUs, double ratePerSecond,
                              int phaseMs) {
    m_startUs = startUs;
    m_untilUs = untilUs;
    m_rate = ratePerSecond;
    // Real clients tick out of step with each other.
    QTimer::singleShot(phaseMs, Qt::PreciseTimer, this, [this] {
        // If the CONNACK was refused or has not arrived, or stop() came first, the timer never
        // starts and this client sends nothing.
        if (m_stopped || !m_ready) {
            return;
        }
        m_tick.start(m_plan.intervalMs);
        onTick();
    });
}

void LoadClient::stop() {
    m_stopped = true;
    m_tick.stop();
    m_ping.stop();
    m_ws.close();
}

void LoadClient::onTick() {
    std::int64_t now = nowUs();
    if (now >= m_untilUs) {
        m_tick.stop();
        return;
    }
    std::int64_t n = m_plan.batch;
    if (m_rate > 0) {
        // due is cumulative since startUs, so a late tick catches up, though never by more than a
        // batch. E.g. rate 20/s, 250 ms in: due = floor(20 × 0.25) = 5; with 3 already sent, n
        // becomes 2.
        auto due = static_cast<std::int64_t>(std::floor(m_rate * double(now - m_startUs) / 1e6));
        n = std::min(n, due - m_sent);
    }
    // Also held to the free room in the window of unacknowledged SENDs; a zero or negative result
    // skips the tick.
    n = std::min<std::int64_t>(n, m_plan.window - m_inflight);
    if (n <= 0) {
        return;
    }
    QByteArray bytes;
    for (std::int64_t i = 0; i < n; ++i) {
        zel::SendPacket s;
        s.clientSeq = ++m_clientSeq;
        s.channelID = m_account.groupNo.toStdString();
        s.channelType = 2;
        s.reddot = true;
        // The per-client message number is m_sent + i; each packet gets its own send timestamp.
        s.payload = loadPayload(m_account.index, m_sent + i, nowUs());
        bytes += m_codec.encode(s);
    }
    write(bytes);
    m_sent += n;
    m_inflight += n;
    m_stats.sent.fetch_add(n);
    // Window membership is judged by the tick's start time, for the whole batch.
    if (now >= m_stats.windowStartUs && now < m_stats.windowEndUs) {
        m_stats.sentInWindow += n;
    }
}

void LoadClient::handlePacket(const zel::PacketPtr& packet) {
    switch (packet->packetType()) {
    case zel::PacketType::CONNACK: {
        auto* ack = packet->as<zel::ConnackPacket>();
        // Any reasonCode other than 1, or a failed key derivation, counts as refused and leaves
        // m_ready false.
        if (ack->reasonCode != 1 ||
            !m_security.deriveSession(m_privateKey, ack->serverKey, ack->salt)) {
            m_stats.refused.fetch_add(1);
            return;
        }
        m_privateKey.fill('\0');
        m_ready = true;
        m_stats.connected.fetch_add(1);
        write(QByteArray(1, static_cast<char>(0x70))); // first heartbeat at once
        m_ping.start(m_plan.pingMs);
        break;
    }
    case zel::PacketType::SENDACK: {
        auto* ack = packet->as<zel::SendackPacket>();
        // Floored at 0 so a surplus SENDACK cannot make the count negative.
        m_inflight = std::max<std::int64_t>(0, m_inflight - 1);
        m_stats.sendAcks.fetch_add(1);
        if (ack->reasonCode != 1) {
            m_stats.sendErrors.fetch_add(1);
        }
        break;
    }
    case zel::PacketType::RECV:
        onRecv(*packet->as<zel::RecvPacket>());
        break;
    case zel::PacketType::PONG:
        ++m_stats.pongs;
        break;
    case zel::PacketType::DISCONNECT:
        m_stats.closed.fetch_add(1);
        m_stopped = true;
        break;
    default:
        break;
    }
}

void LoadClient::onRecv(const zel::RecvPacket& recv) {
    // Taken before the check and decryption, so those steps are not counted in the latency.
    std::int64_t at = nowUs();
    if (!m_security.checkRecvMsgKey(recv)) {
        m_stats.recvFailures.fetch_add(1);
        return;
    }
    std::optional<QByteArray> plain = m_security.decryption(recv.payload);
    if (!plain) {
        m_stats.recvFailures.fetch_add(1);
        return;
    }
    // Every decrypted message is acknowledged, load or not, before its content is parsed.
    zel::RecvackPacket ack;
    ack.noPersist = recv.noPersist;
    ack.syncOnce = recv.syncOnce;
    ack.reddot = recv.reddot;
    ack.messageID = recv.messageID;
    ack.messageSeq = recv.messageSeq;
    write(m_codec.encode(ack));

    LoadMark mark;
    if (!parseLoadPayload(*plain, mark)) {
        m_stats.otherRecvs.fetch_add(1);
        return;
    }
    m_stats.loadRecvs.fetch_add(1);
    if (at >= m_stats.windowStartUs && at < m_stats.windowEndUs) {
        ++m_stats.recvsInWindow;
        // Arrival minus the sender's stamp, in ms; e.g. 2500 µs gives 2.5.
        m_stats.latencyMs.push_back(double(at - mark.sentUs) / 1000.0);
    }
}

void LoadClient::requestReconnect() {
    // A packet the codec could not read: the real client would reconnect; a
    // load run counts it as a failure and goes on.
    m_stats.recvFailures.fetch_add(1);
}

void LoadClient::write(const QByteArray& bytes) {
    // Empty buffers and anything written while not connected are dropped without notice.
    if (!bytes.isEmpty() && m_ws.state() == QAbstractSocket::ConnectedState) {
        m_ws.sendBinaryMessage(bytes);
    }
}

} // namespace zel::bench
