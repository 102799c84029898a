#pragma once

#include "sdk/ListenerList.h"
#include "sdk/connect/ConnectStatus.h"
#include "sdk/proto/Packet.h"
#include "sdk/proto/PacketSink.h"
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace zel {

class SocketAdapter;
class ZelSDK;

// Keeps the one WebSocket connection to the messaging server: address,
// handshake and key agreement, heartbeat, reconnects, kick and refusal, and
// the framing loop that cuts received bytes into packets.
class ConnectManager : public QObject, public PacketSink {
public:
    using StatusListener = std::function<void(ConnectStatus status, int reasonCode)>;
    using DelayListener = std::function<void(qint64 milliseconds)>;

    // PINGs without answer that are tolerated; the next one drops the connection.
    static constexpr int pingMaxRetryCount = 3;
    // Round trip reported when PONGs stop.
    static constexpr qint64 pingTimeoutDelay = 9999;

    explicit ConnectManager(ZelSDK& sdk);
    ~ConnectManager() override;

    // needReconnect := true, then onlyConnect().
    void connect();
    // Opens a connection unless one is being opened.
    void onlyConnect();
    // needReconnect := false, then onlyDisconnect().
    void disconnect();
    // Stops heartbeat and reconnect, closes the socket quietly; status
    // Disconnect without telling anyone.
    void onlyDisconnect();
    // Closes the socket quietly and keeps the status.
    void close();

    bool connected() const { return m_status == ConnectStatus::Connected; }
    ConnectStatus status() const { return m_status; }

    // Encodes with config.proto and sends; a packet that cannot be encoded is dropped.
    void sendPacket(Packet& packet);
    void send(const QByteArray& bytes);

    ListenerToken addConnectStatusListener(StatusListener listener);
    void removeConnectStatusListener(ListenerToken token);
    ListenerToken addConnectDelayListener(DelayListener listener);
    void removeConnectDelayListener(ListenerToken token);

    // Reopens after config.reconnectDelay; one pending reconnect at a time.
    void reConnect();

    bool needReconnect() const { return m_needReconnect; }
    bool lockReconnect() const { return m_lockReconnect; }
    int pingRetryCount() const { return m_pingRetryCount; }
    bool heartbeatActive() const { return m_heartTimer.isActive(); }

    // PacketSink: the framing loop's output.
    void handlePacket(const PacketPtr& packet) override;
    void requestReconnect() override;

private:
    void connectWithAddr(const QString& addr);
    void onPacket(const PacketPtr& packet);
    void handleOpen(SocketAdapter* adapter);
    void handleMessage(SocketAdapter* adapter, const QByteArray& data);
    void handleLost(SocketAdapter* adapter);
    void restHeart();
    void heartTick();
    void reconnectTimerFired();
    // Closes the current adapter quietly, forgets it and lets it go once the
    // event loop is back (it may be the one delivering the current event).
    void retireAdapter();
    void setStatusAndNotify(ConnectStatus status, int reasonCode);

    ZelSDK& m_sdk;
    ConnectStatus m_status = ConnectStatus::Disconnect;
    bool m_needReconnect = true;
    bool m_lockReconnect = false;
    int m_pingRetryCount = 0;
    qint64 m_pingTime = 0;
    QByteArray m_tempBufferData;
    QPointer<SocketAdapter> m_ws;
    // The adapter whose bytes the framing loop is working on.
    SocketAdapter* m_delivering = nullptr;
    QByteArray m_dhPrivateKey;
    QTimer m_heartTimer;
    QTimer m_reConnectTimeout;
    // Bumped by every address request and every disconnect, so a late or
    // repeated address answer opens nothing.
    std::uint64_t m_addrRequest = 0;
    ListenerList<ConnectStatus, int> m_connectStatusListeners;
    ListenerList<qint64> m_connectDelayListeners;
};

} // namespace zel
