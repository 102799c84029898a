// The whole core's cost per received message: the WebSocket message enters
// the connection manager, is framed and decoded, its msgKey checked, its
// payload decrypted and made into a Message, acknowledged with a RECVACK and
// dispatched to the conversation list and one application listener.
//
// Reported as time per message and as ratio_to_raw: that time over the raw
// OpenSSL work the message cannot avoid (AES of the verify string, its MD5,
// AES decryption of the payload), timed in the same run.
#include "bench/BenchMain.h"
#include "sdk/ZelSDK.h"
#include "sdk/chat/ChatManager.h"
#include "sdk/connect/ConnectManager.h"
#include "sdk/model/MessageText.h"
#include "sdk/proto/ConnackPacket.h"
#include "sdk/proto/ConnectPacket.h"
#include "sdk/proto/PacketCodec.h"
#include "sdk/proto/PacketSink.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/security/SecurityManager.h"
#include <QCoreApplication>
#include <QLoggingCategory>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <openssl/evp.h>

using namespace zel;

namespace {

// Thread CPU time: the machine is shared, so wall time would mix in other load.
std::chrono::nanoseconds cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// A socket that is open at once and only counts what is written.
class BenchSocket : public PlatformSocket {
public:
    void open(const QString&) override {}
    int readyState() const override { return m_open ? OPEN : CONNECTING; }
    void sendBinary(const QByteArray& bytes) override {
        written += bytes.size();
        last = bytes;
    }
    void close() override { m_open = false; }
    void accept() {
        m_open = true;
        handlers.open();
    }

    std::int64_t written = 0;
    QByteArray last;

private:
    bool m_open = false;
};

class CollectingSink : public PacketSink {
public:
    void handlePacket(const PacketPtr& packet) override { packets.push_back(packet); }
    void requestReconnect() override {}
    std::vector<PacketPtr> packets;
};

// A connected core and the server's half of its session.
struct ConnectedCore {
    ConnectedCore() {
        SDKConfig config;
        config.uid = QStringLiteral("u1000002");
        config.token = QStringLiteral("bench-token");
        config.addr = QStringLiteral("ws://bench.invalid/");
        config.platform = [this] {
            auto s = std::make_unique<BenchSocket>();
            socket = s.get();
            return s;
        };
        sdk = std::make_unique<ZelSDK>(std::move(config));
        sdk->connect();
        socket->accept();

        CollectingSink sink;
        QByteArray buffer;
        server.unpacket(buffer, socket->last, sink);
        const auto* connect = sink.packets.at(0)->as<ConnectPacket>();
        const X25519KeyPair pair = SecurityManager::generateKeyPair();
        serverSecurity.deriveSession(pair.privateKey, connect->clientKey, "bench-salt-0123456");
        ConnackPacket connack;
        connack.reasonCode = 1;
        connack.serverKey = SecurityManager::base64Encode(pair.publicKey).toStdString();
        connack.salt = "bench-salt-0123456";
        socket->handlers.message(server.encode(connack));
        if (!sdk->connectManager().connected()) {
            throw std::runtime_error("bench core did not connect");
        }
    }

    QByteArray recvBytes(std::uint64_t messageID, RecvPacket* wire = nullptr) {
        RecvPacket recv;
        recv.reddot = true;
        recv.fromUID = "u1000001";
        recv.channelID = "u1000001";
        recv.channelType = 1;
        recv.clientMsgNo = "0123456789abcdef0123456789abcdef3";
        recv.messageID = messageID;
        recv.messageSeq = static_cast<std::uint32_t>(messageID);
        recv.timestamp = 1700000000;
        recv.payload = MessageText(QString(100, QLatin1Char('x'))).encode();
        QByteArray bytes = server.encode(recv);
        if (wire) {
            *wire = recv;
        }
        return bytes;
    }

    SecurityManager serverSecurity;
    PacketCodec server{CodecSide::Server, &serverSecurity};
    BenchSocket* socket = nullptr;
    std::unique_ptr<ZelSDK> sdk;
};

// The raw OpenSSL calls of one received message, with reused contexts.
double rawCryptoNs(const RecvPacket& wire, SecurityManager& security) {
    const QByteArray verify =
            QByteArray::number(wire.messageID) + QByteArray::number(wire.messageSeq) +
            QByteArray::fromStdString(wire.clientMsgNo) + QByteArray::number(wire.timestamp) +
            QByteArray::fromStdString(wire.fromUID) + QByteArray::fromStdString(wire.channelID) +
            QByteArray::number(wire.channelType) + wire.payload;
    const QByteArray sealed = *security.encryption(verify);
    const QByteArray cipher = QByteArray::fromBase64(wire.payload);
    EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    unsigned char key[16];
    unsigned char iv[16] = {};
    std::memcpy(key, security.aesKey().constData(), 16);
    std::memcpy(iv, security.aesIV().constData(), std::min<qsizetype>(16, security.aesIV().size()));
    EVP_EncryptInit_ex2(enc, aes, key, iv, nullptr);
    EVP_DecryptInit_ex2(dec, aes, key, iv, nullptr);
    std::vector<unsigned char> out(std::size_t(verify.size() + cipher.size() + 64));
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = cpuNow();
        constexpr int calls = 20000;
        for (int i = 0; i < calls; ++i) {
            int n = 0;
            int f = 0;
            EVP_EncryptInit_ex2(enc, nullptr, nullptr, iv, nullptr);
            EVP_EncryptUpdate(enc, out.data(), &n,
                              reinterpret_cast<const unsigned char*>(verify.constData()),
                              int(verify.size()));
            EVP_EncryptFinal_ex(enc, out.data() + n, &f);
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int dn = 0;
            EVP_DigestInit_ex2(md, md5, nullptr);
            EVP_DigestUpdate(md, sealed.constData(), std::size_t(sealed.size()));
            EVP_DigestFinal_ex(md, digest, &dn);
            EVP_DecryptInit_ex2(dec, nullptr, nullptr, iv, nullptr);
            EVP_DecryptUpdate(dec, out.data(), &n,
                              reinterpret_cast<const unsigned char*>(cipher.constData()),
                              int(cipher.size()));
            EVP_DecryptFinal_ex(dec, out.data() + n, &f);
            benchmark::DoNotOptimize(digest[0]);
        }
        best = std::min(best, double((cpuNow() - start).count()) / calls);
    }
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    EVP_MD_CTX_free(md);
    EVP_CIPHER_free(aes);
    EVP_MD_free(md5);
    return best;
}

} // namespace

static void BM_CoreReceiveTextMessage(benchmark::State& state) {
    ConnectedCore core;
    std::int64_t heard = 0;
    core.sdk->chatManager().addMessageListener(
            [&heard](const MessagePtr& message) { heard += message->messageSeq > 0 ? 1 : 0; });
    // Distinct messages, as a real stream would bring.
    constexpr int distinct = 256;
    std::vector<QByteArray> stream;
    RecvPacket wire;
    for (int i = 0; i < distinct; ++i) {
        stream.push_back(core.recvBytes(std::uint64_t(1000 + i), &wire));
    }
    const double rawNs = rawCryptoNs(wire, core.sdk->securityManager());

    const std::int64_t writtenBefore = core.socket->written;
    std::size_t next = 0;
    const auto start = cpuNow();
    for (auto _ : state) {
        core.socket->handlers.message(stream[next]);
        next = (next + 1) % stream.size();
    }
    const double ns = double((cpuNow() - start).count()) / double(state.iterations());
    if (heard != std::int64_t(state.iterations())) {
        state.SkipWithError("not every message reached the listener");
        return;
    }
    if (core.socket->written == writtenBefore) {
        state.SkipWithError("no RECVACK written");
        return;
    }
    state.counters["us_per_message"] = ns / 1000.0;
    state.counters["raw_ns"] = rawNs;
    state.counters["ratio_to_raw"] = ns / rawNs;
}
BENCHMARK(BM_CoreReceiveTextMessage);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Filtered as an application may filter it; the receive path of a single
    // message writes no line anyway.
    QLoggingCategory::setFilterRules(QStringLiteral("zel.sdk.info=false"));
    return zel::bench::runBenchmarks(argc, argv);
}
