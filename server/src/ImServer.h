#pragma once

#include "ServerContext.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWebSocketServer>

#include <functional>
#include <map>
#include <memory>

class QWebSocket;

namespace zel {
class Packet;
using PacketPtr = std::shared_ptr<Packet>;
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
    // Stores unacknowledged deliveries now (also done every pendingFlushMs).
    void flushPending();
    // Sees every delivery (the demo account answers through it).
    void setObserver(std::function<void(const QString&, const RecvItem&)> fn) {
        m_observer = std::move(fn);
    }
    int connectionCount() const { return static_cast<int>(m_conns.size()); }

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
    void sweepIdle();

    QString deviceKey(const QString& uid, int flag) const {
        return uid + '\x1f' + QString::number(flag);
    }

    ServerContext& m_ctx;
    Services& m_sv;
    QWebSocketServer m_server;
    std::map<QWebSocket*, std::unique_ptr<ImConnection>> m_conns;
    QHash<QString, QList<ImConnection*>> m_online; // uid -> authenticated connections
    // device -> message id -> delivery not yet acknowledged
    QHash<QString, std::map<std::uint64_t, RecvItem>> m_pending;
    QSet<QPair<QString, std::uint64_t>> m_pendingNew;    // not stored yet
    QSet<QPair<QString, std::uint64_t>> m_pendingStored; // stored in the database
    QSet<QPair<QString, std::uint64_t>> m_pendingGone;   // stored, acknowledged since
    QTimer m_flushTimer;
    QTimer m_idleTimer;
    std::function<void(const QString&, const RecvItem&)> m_observer;
};

} // namespace zel::server
