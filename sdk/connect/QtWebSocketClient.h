#pragma once

#include "sdk/connect/PlatformSocket.h"
#include <QWebSocket>

namespace zel {

// The built-in socket: a QWebSocket carrying binary messages.
class QtWebSocketClient : public PlatformSocket {
public:
    QtWebSocketClient();
    ~QtWebSocketClient() override;

    void open(const QString& url) override;
    int readyState() const override;
    void sendBinary(const QByteArray& bytes) override;
    void close() override;

private:
    QWebSocket m_socket;
};

} // namespace zel
