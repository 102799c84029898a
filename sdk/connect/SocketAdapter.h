#pragma once

#include "sdk/connect/PlatformSocket.h"
#include <QObject>
#include <QString>
#include <functional>

namespace zel {

// One WebSocket connection to one address. Forwards the socket's open,
// message, close and error events to the bound handlers until close() is
// called on it; from then on nothing more is reported, so a socket the client
// closed itself never tells of its closing.
class SocketAdapter : public QObject {
public:
    // Makes the socket (the factory's, else the built-in one); open() starts it.
    SocketAdapter(QString addr, const PlatformSocketFactory& factory, QObject* parent = nullptr);
    ~SocketAdapter() override;

    void onOpen(std::function<void()> handler) { m_onOpen = std::move(handler); }
    void onMessage(std::function<void(const QByteArray&)> handler) {
        m_onMessage = std::move(handler);
    }
    void onClose(std::function<void(const QString&)> handler) { m_onClose = std::move(handler); }
    void onError(std::function<void(const QString&)> handler) { m_onError = std::move(handler); }

    void open();
    // One binary message when the socket is open; otherwise logged and dropped.
    void send(const QByteArray& bytes);
    // Closes quietly: no event of this socket is forwarded afterwards.
    void close();

    const QString& addr() const { return m_addr; }
    bool destory() const { return m_destory; }
    int readyState() const;

private:
    QString m_addr;
    PlatformSocketPtr m_socket;
    bool m_destory = false;
    std::function<void()> m_onOpen;
    std::function<void(const QByteArray&)> m_onMessage;
    std::function<void(const QString&)> m_onClose;
    std::function<void(const QString&)> m_onError;
};

} // namespace zel
