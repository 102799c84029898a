#pragma once

#include "ServerContext.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocketServer>

#include <functional>
#include <map>
#include <memory>

class QWebSocket;

namespace zel {
class Packet;
using PacketPtr = std::shared_ptr<Packet>;
class RecvPacket;
} // namespace zel

namespace zel::server {

class Services;
class ImConnection;

// The messaging endpoint: WebSocket connections speaking the packet
// protocol. Handshake with key agreement, SEND checked and handed to the
// dispatcher, RECV to every device with at-least-once redelivery of what a
// device did not acknowledge, kicks of a second login of one device kind.
class ImServer : public QObject, public Delivery {
    Q_OBJECT
public:
    ImServer(ServerContext& ctx, Services& services, QObject* parent = nullptr);
    ~ImServer() override;

    quint16 listen(const QHostAddress& address, quint16 port);

    void deliver(const QString& uid, const RecvItem& item, const void* except) override;
    bool isOnline(const QString& uid) const override;
    // Stores every unacknowledged delivery now (at shutdown). Between times,
    // those unacknowledged for pendingFlushMs are stored every pendingFlushMs.
    void flushPending();
    // Sees every delivery (the demo account answers through it).
    void setObserver(std::function<void(const QString&, const RecvItem&)> fn) {
        m_observer = std::move(fn);
    }
    int connectionCount() const { return static_cast<int>(m_conns.size()); }
    // The RECV packet of a delivery (payload still plain: the connection's
    // codec encrypts it).
    static zel::RecvPacket recvPacket(const RecvItem& item);

private:
    friend class ImConnection;
    void onNewConnection();
    void onConnect(ImConnection& c, const zel::PacketPtr& p);
    void onSend(ImConnection& c, const zel::PacketPtr& p);
    void onRecvAck(ImConnection& c, const zel::PacketPtr& p);
    void onSub(ImConnection& c, const zel::PacketPtr& p);
    void drop(ImConnection& c);
    void closed(QWebSocket* ws);
    void sendRecv(ImConnection& c, const RecvItem& item);
    void setOnline(const QString& uid, bool online);
    void loadPending();
    // Stores what was acknowledged and what waits unacknowledged; with
    // `everything` false only deliveries older than pendingFlushMs.
    void persistPending(bool everything);
    void sweepIdle();

    QString deviceKey(const QString& uid, int flag) const {
        return uid + '\x1f' + QString::number(flag);
    }

    ServerContext& m_ctx;
    Services& m_sv;
    // Sockets are accepted here, tuned, then upgraded by the WebSocket server.
    QTcpServer m_tcp;
    QWebSocketServer m_server;
    std::map<QWebSocket*, std::unique_ptr<ImConnection>> m_conns;
    QHash<QString, QList<ImConnection*>> m_online; // uid -> authenticated connections
    // A delivery not acknowledged yet.
    struct Pending {
        RecvItem item;
        qint64 sinceMs = 0;  // when it was delivered
        bool stored = false; // has a row in pending_recvs
    };
    // What one device (uid and device flag) has not acknowledged.
    struct DevicePending {
        QString uid;
        int deviceFlag = 0;
        std::map<std::uint64_t, Pending> items; // by message id: delivery order
        std::vector<std::uint64_t> gone;        // stored, then acknowledged or dropped
        std::size_t unstored = 0;
        bool dirty = false; // listed in m_pendingDirty
    };
    void dropPending(const QString& key, DevicePending& device,
                     std::map<std::uint64_t, Pending>::iterator it);
    void markDirty(const QString& key, DevicePending& device);

    QHash<QString, DevicePending> m_pending; // by deviceKey
    QSet<QString> m_pendingDirty;            // devices with rows to write or delete
    QTimer m_flushTimer;
    QTimer m_idleTimer;
    std::function<void(const QString&, const RecvItem&)> m_observer;
};

} // namespace zel::server
