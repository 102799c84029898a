#pragma once

#include "LoadPlan.h"
#include "LoadStats.h"

#include "sdk/proto/PacketCodec.h"
#include "sdk/proto/PacketSink.h"
#include "sdk/security/SecurityManager.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <cstdint>

namespace zel::bench {

// One signed-in desktop client on its own messaging connection, speaking the
// protocol as the real core does: CONNECT with a fresh X25519 key, SENDs
// with msgKey in timed batches to its group, every RECV checked, decrypted
// and acknowledged at once, PING on the heartbeat.
class LoadClient : public QObject, public zel::PacketSink {
    Q_OBJECT
public:
    struct Account {
        int index = 0; // position in the run, carried in the payload
        QString uid;
        QString token;
        QString groupNo;
    };

    LoadClient(Account account, const LoadPlan& plan, LoadStats& stats, QObject* parent = nullptr);
    ~LoadClient() override;

    void open(const QUrl& address);
    // Sends from the first tick (after phaseMs) until nowUs() reaches untilUs.
    // ratePerSecond 0: a full batch every tick.
    void startSending(std::int64_t startUs, std::int64_t untilUs, double ratePerSecond,
                      int phaseMs);
    void stop();

    void handlePacket(const zel::PacketPtr& packet) override;
    void requestReconnect() override;

    // The text payload of a load message, and its fields read back.
    static QByteArray loadPayload(int sender, std::int64_t seq, std::int64_t sentUs);
    struct LoadMark {
        int sender = 0;
        std::int64_t seq = 0;
        std::int64_t sentUs = 0;
    };
    static bool parseLoadPayload(const QByteArray& payload, LoadMark& out);

private:
    void onConnected();
    void onTick();
    void onRecv(const zel::RecvPacket& recv);
    void write(const QByteArray& bytes);

    Account m_account;
    const LoadPlan& m_plan;
    LoadStats& m_stats;
    QWebSocket m_ws;
    zel::SecurityManager m_security;
    zel::PacketCodec m_codec{zel::CodecSide::Client, &m_security};
    QByteArray m_buffer;
    QByteArray m_privateKey;
    QTimer m_tick;
    QTimer m_ping;
    bool m_ready = false;
    bool m_stopped = false;
    std::uint32_t m_clientSeq = 0;
    std::int64_t m_sent = 0;
    std::int64_t m_inflight = 0;
    std::int64_t m_startUs = 0;
    std::int64_t m_untilUs = 0;
    double m_rate = 0;
};

} // namespace zel::bench
