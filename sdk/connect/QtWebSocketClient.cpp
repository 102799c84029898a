#include "sdk/connect/QtWebSocketClient.h"

#include <QUrl>

namespace zel {

QtWebSocketClient::QtWebSocketClient() {
    QObject::connect(&m_socket, &QWebSocket::connected, &m_socket, [this] {
        if (handlers.open) {
            handlers.open();
        }
    });
    QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived, &m_socket,
                     [this](const QByteArray& message) {
                         if (handlers.message) {
                             handlers.message(message);
                         }
                     });
    // The protocol is binary; a text frame is handed on as its bytes and the
    // framing loop judges it.
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket,
                     [this](const QString& message) {
                         if (handlers.message) {
                             handlers.message(message.toUtf8());
                         }
                     });
    QObject::connect(&m_socket, &QWebSocket::disconnected, &m_socket, [this] {
        if (handlers.close) {
            handlers.close(QStringLiteral("code=%1 reason=%2")
                                   .arg(int(m_socket.closeCode()))
                                   .arg(m_socket.closeReason()));
        }
    });
    QObject::connect(&m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error),
                     &m_socket, [this](QAbstractSocket::SocketError code) {
                         if (handlers.error) {
                             handlers.error(QStringLiteral("error=%1 %2")
                                                    .arg(int(code))
                                                    .arg(m_socket.errorString()));
                         }
                     });
}

QtWebSocketClient::~QtWebSocketClient() {
    // Nothing is reported once the owner lets go of the socket.
    m_socket.disconnect();
    m_socket.abort();
}

void QtWebSocketClient::open(const QString& url) {
    m_socket.open(QUrl(url));
}

int QtWebSocketClient::readyState() const {
    switch (m_socket.state()) {
    case QAbstractSocket::ConnectedState:
        return OPEN;
    case QAbstractSocket::ClosingState:
        return CLOSING;
    case QAbstractSocket::UnconnectedState:
        return CLOSED;
    default:
        return CONNECTING;
    }
}

void QtWebSocketClient::sendBinary(const QByteArray& bytes) {
    m_socket.sendBinaryMessage(bytes);
}

void QtWebSocketClient::close() {
    m_socket.close();
}

} // namespace zel
