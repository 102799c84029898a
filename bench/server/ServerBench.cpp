// Per-message cost of the reference server, in process: one group message
// stored (message row, channel sequence, ten conversations) and fanned out
// as ten encrypted RECVs, against the raw encoding of the same ten RECVs in
// the same run. The full benchmark reports ratio_to_raw = its time per
// message / the raw encoding's time per message.
#include "ImServer.h"
#include "Services.h"

#include "bench/BenchMain.h"
#include "sdk/proto/PacketCodec.h"
#include "sdk/proto/RecvPacket.h"
#include "sdk/security/SecurityManager.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <map>
#include <memory>

using namespace zel::server;

namespace {

constexpr int kMembers = 10;

// Thread CPU time: the machine is shared, so wall time would mix in other load.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// One member device: its own session and codec, as ImConnection holds them.
struct Device {
    zel::SecurityManager security;
    zel::PacketCodec codec{zel::CodecSide::Server, &security};
    Device() { security.setSession("0123456789abcdef", "salt-of-sixteen!"); }
};

// The messaging side of the server, cut down to what a delivery costs: the
// RECV of each member encoded for that member's connection.
class EncodingDelivery : public Delivery {
public:
    void deliver(const QString& uid, const RecvItem& item, const void* except) override {
        auto it = m_devices.find(uid);
        if (it == m_devices.end() || it->second.get() == except) {
            return;
        }
        zel::RecvPacket r = ImServer::recvPacket(item);
        bytes += it->second->codec.encode(r).size();
    }
    bool isOnline(const QString& uid) const override { return m_devices.count(uid) > 0; }
    void add(const QString& uid) { m_devices[uid] = std::make_unique<Device>(); }
    Device& device(const QString& uid) { return *m_devices.at(uid); }

    std::int64_t bytes = 0;

private:
    std::map<QString, std::unique_ptr<Device>> m_devices;
};

// A server's storage and business side in memory with one group of ten.
struct GroupServer {
    ServerContext ctx;
    std::unique_ptr<Services> services;
    EncodingDelivery delivery;
    QStringList members;
    QString groupNo;

    GroupServer() {
        ctx.config.memory = true;
        ctx.config.pbkdf2Iterations = 1000;
        if (auto err = ctx.db.open(QString())) {
            qFatal("database: %s", qPrintable(*err));
        }
        ctx.loadVersion();
        services = std::make_unique<Services>(ctx);
        Database::Scope unit(ctx.db);
        services->users.ensureBuiltins();
        for (int i = 0; i < kMembers; ++i) {
            members << services->users.create(QStringLiteral("0086188%1").arg(i, 8, 10, QChar('0')),
                                              QStringLiteral("secret123"),
                                              QStringLiteral("成员%1").arg(i));
            delivery.add(members.back());
        }
        groupNo = services->groups.create(members[0], QStringLiteral("基准群"), members);
        unit.commit();
        ctx.db.commitNow();
        ctx.delivery = &delivery;
    }

    // A text message of about 100 characters, as a client sends it.
    static QByteArray textPayload() {
        return QByteArray(R"({"content":")") + QByteArray(100, 'x') + R"(","type":1})";
    }

    RecvItem itemFor(const QString& uid, std::uint64_t id) const {
        RecvItem item;
        item.messageId = id;
        item.messageSeq = static_cast<std::uint32_t>(id);
        item.clientMsgNo = QStringLiteral("0123456789abcdef0123456789abcdef");
        item.fromUid = members[0];
        item.channelId = groupNo;
        item.channelType = 2;
        item.timestamp = 1700000000;
        item.payload = textPayload();
        Q_UNUSED(uid);
        return item;
    }
};

GroupServer& server() {
    static GroupServer s;
    return s;
}

// Raw floor: the ten RECVs of one message built and encoded (AES-CBC, Base64,
// msgKey) for each member's connection.
double rawSecondsPerMessage = 0;

void BM_RawFanOutEncode(benchmark::State& state) {
    GroupServer& s = server();
    std::uint64_t id = 1;
    std::vector<RecvItem> items;
    for (const QString& uid : s.members) {
        items.push_back(s.itemFor(uid, id));
    }
    std::int64_t bytes = 0;
    double cpu0 = threadCpuSeconds();
    for (auto _ : state) {
        for (int m = 0; m < kMembers; ++m) {
            items[m].messageId = ++id;
            zel::RecvPacket r = ImServer::recvPacket(items[m]);
            bytes += s.delivery.device(s.members[m]).codec.encode(r).size();
        }
    }
    double cpu = threadCpuSeconds() - cpu0;
    benchmark::DoNotOptimize(bytes);
    rawSecondsPerMessage = cpu / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["recvs"] =
            benchmark::Counter(double(state.iterations() * kMembers), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawFanOutEncode)->Unit(benchmark::kMicrosecond);

// The whole path of one group message inside the server: checks, message
// row and channel sequence, ten conversations, commit, and the fan-out
// encoded for every member's device.
void BM_GroupMessage(benchmark::State& state) {
    GroupServer& s = server();
    SendRequest req;
    req.fromUid = s.members[0];
    req.channelId = s.groupNo;
    req.channelType = 2;
    req.payload = GroupServer::textPayload();
    // Unique across repetitions: a repeated number is a resend and skips everything.
    static std::uint64_t n = 0;
    const std::int64_t bytes0 = s.delivery.bytes;
    double cpu0 = threadCpuSeconds();
    for (auto _ : state) {
        req.clientMsgNo = QString::number(++n).rightJustified(32, '0');
        {
            Database::Scope unit(s.ctx.db);
            SendResult r = s.services->dispatcher.send(req);
            if (r.reason != ReasonSuccess) {
                state.SkipWithError("message refused");
                break;
            }
            unit.commit();
        }
        // The event loop turn after the packet: the grouped commit and its
        // deliveries.
        QCoreApplication::sendPostedEvents();
    }
    double cpu = threadCpuSeconds() - cpu0;
    if (state.iterations() > 0 && s.delivery.bytes == bytes0) {
        state.SkipWithError("nothing was delivered");
    }
    state.SetItemsProcessed(state.iterations());
    if (rawSecondsPerMessage > 0 && state.iterations() > 0) {
        state.counters["ratio_to_raw"] = cpu / double(state.iterations()) / rawSecondsPerMessage;
    }
    state.counters["recvs"] =
            benchmark::Counter(double(state.iterations() * kMembers), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GroupMessage)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("zel.sdk.info=false\nzel.server.info=false"));
    return zel::bench::runBenchmarks(argc, argv);
}
