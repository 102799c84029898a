// Receive path, send path and framing of the messaging core. Each benchmark
// also times, in the same run, the raw work it cannot avoid (the OpenSSL
// AES-CBC and MD5 calls on the same bytes, or a copy of the stream for
// framing) and reports its time as a ratio: ratio_to_raw = time per operation
// / raw time per operation.
#include "bench/BenchMain.h"
#include "bench/BenchTiming.h"
#include "sdk/model/JsonUtil.h"
#include "sdk/model/Message.h"
#include "sdk/model/MessageContentManager.h"
#include "sdk/model/MessageText.h"
#include "sdk/proto/PacketCodec.h"
#include "sdk/proto/PacketSink.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/proto/SendPacket.h"
#include "sdk/proto/SendackPacket.h"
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
using Clock = bench::ThreadCpuClock;

const QByteArray sessionKey = "0123456789abcdef";
const QByteArray sessionIV = "salt-of-sixteen!";

// 100 characters of text in a text payload.
QByteArray textPayload() {
    MessageText text(QString(100, QLatin1Char('x')));
    return text.encode();
}

// Raw OpenSSL calls with reused contexts: the floor of the crypto work.
class RawCrypto {
public:
    RawCrypto() {
        m_cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
        m_md = EVP_MD_fetch(nullptr, "MD5", nullptr);
        std::memcpy(m_iv, sessionIV.constData(), 16);
        EVP_EncryptInit_ex2(m_enc, m_cipher,
                            reinterpret_cast<const unsigned char*>(sessionKey.constData()), m_iv,
                            nullptr);
        EVP_DecryptInit_ex2(m_dec, m_cipher,
                            reinterpret_cast<const unsigned char*>(sessionKey.constData()), m_iv,
                            nullptr);
    }
    ~RawCrypto() {
        EVP_CIPHER_CTX_free(m_enc);
        EVP_CIPHER_CTX_free(m_dec);
        EVP_MD_CTX_free(m_mdCtx);
        EVP_CIPHER_free(m_cipher);
        EVP_MD_free(m_md);
    }
    int encrypt(const QByteArray& in) {
        int n = 0;
        int f = 0;
        EVP_EncryptInit_ex2(m_enc, nullptr, nullptr, m_iv, nullptr);
        EVP_EncryptUpdate(m_enc, m_out, &n, reinterpret_cast<const unsigned char*>(in.constData()),
                          static_cast<int>(in.size()));
        EVP_EncryptFinal_ex(m_enc, m_out + n, &f);
        return n + f;
    }
    int decrypt(const QByteArray& in) {
        int n = 0;
        int f = 0;
        EVP_DecryptInit_ex2(m_dec, nullptr, nullptr, m_iv, nullptr);
        EVP_DecryptUpdate(m_dec, m_out, &n, reinterpret_cast<const unsigned char*>(in.constData()),
                          static_cast<int>(in.size()));
        EVP_DecryptFinal_ex(m_dec, m_out + n, &f);
        return n + f;
    }
    unsigned char md5(const QByteArray& in) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestInit_ex2(m_mdCtx, m_md, nullptr);
        EVP_DigestUpdate(m_mdCtx, in.constData(), static_cast<std::size_t>(in.size()));
        EVP_DigestFinal_ex(m_mdCtx, digest, &n);
        return digest[0];
    }

private:
    EVP_CIPHER* m_cipher = nullptr;
    EVP_MD* m_md = nullptr;
    EVP_CIPHER_CTX* m_enc = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* m_dec = EVP_CIPHER_CTX_new();
    EVP_MD_CTX* m_mdCtx = EVP_MD_CTX_new();
    unsigned char m_iv[16];
    unsigned char m_out[1 << 16];
};

// Nanoseconds per call of fn, best of a few rounds.
template <class Fn>
double timePerCall(Fn&& fn, int calls = 20000) {
    return bench::bestNsPerCall<Clock>(calls, fn);
}

void report(benchmark::State& state, Clock::time_point start, double rawNs) {
    const double ns = bench::nsPerIteration<Clock>(state, start);
    state.counters["raw_ns"] = rawNs;
    state.counters["ratio_to_raw"] = ns / rawNs;
}

// The verify string of a RECV as the receiver builds it.
QByteArray recvVerify(const RecvPacket& p) {
    return QByteArray::number(p.messageID) + QByteArray::number(p.messageSeq) +
           QByteArray::fromStdString(p.clientMsgNo) + QByteArray::number(p.timestamp) +
           QByteArray::fromStdString(p.fromUID) + QByteArray::fromStdString(p.channelID) +
           QByteArray::number(p.channelType) + p.payload;
}

class NullSink : public PacketSink {
public:
    void handlePacket(const PacketPtr& packet) override {
        benchmark::DoNotOptimize(packet.get());
        ++count;
    }
    void requestReconnect() override { ++reconnects; }
    std::size_t count = 0;
    int reconnects = 0;
};

// One RECV of a 100-character text as the server sends it, with the inputs of
// the raw work taken from the same bytes: AES over the verify string, MD5 of
// its Base64 text, AES decryption of the payload.
struct RecvFixture {
    RecvFixture() {
        security.setSession(sessionKey, sessionIV);
        SecurityManager serverSecurity;
        serverSecurity.setSession(sessionKey, sessionIV);
        PacketCodec server(CodecSide::Server, &serverSecurity);
        RecvPacket recv;
        recv.fromUID = "u1000001";
        recv.channelID = "g1000001";
        recv.channelType = 2;
        recv.clientMsgNo = "0123456789abcdef0123456789abcdef3";
        recv.messageID = 1234567890123456789ull;
        recv.messageSeq = 100;
        recv.timestamp = 1700000000;
        recv.payload = textPayload();
        bytes = server.encode(recv);
        packet = std::static_pointer_cast<RecvPacket>(client.decode(bytes));
        verify = recvVerify(*packet);
        sealedVerify = *security.encryption(verify);
        cipher = QByteArray::fromBase64(packet->payload);
        plain = *security.decryption(packet->payload);
    }
    SecurityManager security;
    PacketCodec client{CodecSide::Client, &security};
    MessageContentManager registry;
    RawCrypto raw;
    QByteArray bytes;
    std::shared_ptr<RecvPacket> packet;
    QByteArray verify;
    QByteArray sealedVerify;
    QByteArray cipher;
    QByteArray plain;
};

} // namespace

// (a) RECV carrying a 100-character text: decode, msgKey check, decrypt,
// content decode into a Message.
static void BM_RecvTextMessage(benchmark::State& state) {
    RecvFixture f;
    const double rawNs = timePerCall([&] {
        benchmark::DoNotOptimize(f.raw.encrypt(f.verify));
        benchmark::DoNotOptimize(f.raw.md5(f.sealedVerify));
        benchmark::DoNotOptimize(f.raw.decrypt(f.cipher));
    });

    const auto start = Clock::now();
    for (auto _ : state) {
        PacketPtr packet = f.client.decode(f.bytes);
        auto* r = static_cast<RecvPacket*>(packet.get());
        if (!f.security.checkRecvMsgKey(*r)) {
            state.SkipWithError("msgKey mismatch");
            break;
        }
        std::optional<QByteArray> plain = f.security.decryption(r->payload);
        r->payload = std::move(*plain);
        MessagePtr message = Message::fromRecvPacket(*r, f.registry);
        benchmark::DoNotOptimize(message.get());
    }
    report(state, start, rawNs);
}
BENCHMARK(BM_RecvTextMessage);

// Stages of (a), one at a time on the same bytes, to show where its time
// goes. Each reports the part of the raw work it contains (raw_ns, 0 where it
// has none); the JSON stage reports the library's parse of the payload alone
// as its floor.
namespace {

void reportStage(benchmark::State& state, Clock::time_point start, double rawNs) {
    const double ns = bench::nsPerIteration<Clock>(state, start);
    state.counters["raw_ns"] = rawNs;
    state.counters["over_raw_ns"] = ns - rawNs;
}

} // namespace

static void BM_RecvStageDecode(benchmark::State& state) {
    RecvFixture f;
    const auto start = Clock::now();
    for (auto _ : state) {
        PacketPtr packet = f.client.decode(f.bytes);
        benchmark::DoNotOptimize(packet.get());
    }
    reportStage(state, start, 0);
}
BENCHMARK(BM_RecvStageDecode);

static void BM_RecvStageMsgKey(benchmark::State& state) {
    RecvFixture f;
    const double rawNs = timePerCall([&] {
        benchmark::DoNotOptimize(f.raw.encrypt(f.verify));
        benchmark::DoNotOptimize(f.raw.md5(f.sealedVerify));
    });
    const auto start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.security.checkRecvMsgKey(*f.packet));
    }
    reportStage(state, start, rawNs);
}
BENCHMARK(BM_RecvStageMsgKey);

static void BM_RecvStageDecrypt(benchmark::State& state) {
    RecvFixture f;
    const double rawNs = timePerCall([&] { benchmark::DoNotOptimize(f.raw.decrypt(f.cipher)); });
    const auto start = Clock::now();
    for (auto _ : state) {
        std::optional<QByteArray> plain = f.security.decryption(f.packet->payload);
        benchmark::DoNotOptimize(plain->data());
    }
    reportStage(state, start, rawNs);
}
BENCHMARK(BM_RecvStageDecrypt);

static void BM_RecvStageMessage(benchmark::State& state) {
    RecvFixture f;
    RecvPacket packet = *f.packet;
    packet.payload = f.plain;
    const double jsonNs = timePerCall([&] {
        Json json = Json::parse(f.plain.begin(), f.plain.end(), nullptr, false);
        benchmark::DoNotOptimize(json);
    });
    const auto start = Clock::now();
    for (auto _ : state) {
        MessagePtr message = Message::fromRecvPacket(packet, f.registry);
        benchmark::DoNotOptimize(message.get());
    }
    reportStage(state, start, 0);
    state.counters["json_parse_ns"] = jsonNs;
}
BENCHMARK(BM_RecvStageMessage);

// (b) SEND of a 100-character text: encryption, msgKey and encoding.
static void BM_SendTextEncode(benchmark::State& state) {
    SecurityManager security;
    security.setSession(sessionKey, sessionIV);
    PacketCodec client(CodecSide::Client, &security);
    SendPacket send;
    send.clientSeq = 17;
    send.clientMsgNo = "0123456789abcdef0123456789abcdef3";
    send.channelID = "g1000001";
    send.channelType = 2;
    send.payload = textPayload();

    const QByteArray sealedPayload = *security.encryption(send.payload);
    const QByteArray verify = QByteArray::number(send.clientSeq) +
                              QByteArray::fromStdString(send.clientMsgNo) +
                              QByteArray::fromStdString(send.channelID) +
                              QByteArray::number(send.channelType) + sealedPayload;
    const QByteArray sealedVerify = *security.encryption(verify);
    RawCrypto raw;
    const double rawNs = timePerCall([&] {
        benchmark::DoNotOptimize(raw.encrypt(send.payload));
        benchmark::DoNotOptimize(raw.encrypt(verify));
        benchmark::DoNotOptimize(raw.md5(sealedVerify));
    });

    const auto start = Clock::now();
    for (auto _ : state) {
        QByteArray bytes = client.encode(send);
        benchmark::DoNotOptimize(bytes.data());
    }
    report(state, start, rawNs);
}
BENCHMARK(BM_SendTextEncode);

// (c) Framing and decoding of a 1 MB stream of mixed server packets, as
// 16 KB WebSocket messages.
static void BM_FramingMixedStream(benchmark::State& state) {
    PacketCodec server(CodecSide::Server);
    QByteArray stream;
    std::uint32_t n = 0;
    while (stream.size() < (1 << 20)) {
        ++n;
        RecvPacket recv;
        recv.fromUID = "u1000001";
        recv.channelID = "g1000001";
        recv.channelType = 2;
        recv.clientMsgNo = "0123456789abcdef0123456789abcdef3";
        recv.msgKey = "0123456789abcdef0123456789abcdef";
        recv.messageID = 1234567890123456789ull + n;
        recv.messageSeq = n;
        recv.payload = QByteArray(100 + static_cast<int>(n % 200), 'A');
        stream += server.encode(recv);
        if (n % 4 == 0) {
            SendackPacket ack;
            ack.clientSeq = n;
            stream += server.encode(ack);
        }
        if (n % 16 == 0) {
            stream += QByteArray(1, '\x80');
        }
    }
    constexpr qsizetype chunk = 16 * 1024;
    std::vector<QByteArray> messages;
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        messages.push_back(stream.mid(at, chunk));
    }

    PacketCodec client(CodecSide::Client);
    QByteArray copy(stream.size(), Qt::Uninitialized);
    const double rawNs = timePerCall(
            [&] {
                std::memcpy(copy.data(), stream.constData(),
                            static_cast<std::size_t>(stream.size()));
                benchmark::ClobberMemory();
            },
            200);

    NullSink sink;
    const auto start = Clock::now();
    for (auto _ : state) {
        QByteArray buffer;
        for (const QByteArray& message : messages) {
            client.unpacket(buffer, message, sink);
        }
    }
    report(state, start, rawNs);
    if (sink.reconnects != 0) {
        state.SkipWithError("framing failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * stream.size());
    state.counters["packets"] =
            static_cast<double>(sink.count) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FramingMixedStream)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The fixed diagnostic lines would dominate the framing numbers; the
    // category is filtered as an application may filter it.
    QLoggingCategory::setFilterRules(QStringLiteral("zel.sdk.info=false"));
    return zel::bench::runBenchmarks(argc, argv);
}
