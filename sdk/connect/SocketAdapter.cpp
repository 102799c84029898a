#include "sdk/connect/SocketAdapter.h"

#include "sdk/SdkLog.h"
#include "sdk/connect/QtWebSocketClient.h"

namespace zel {

SocketAdapter::SocketAdapter(QString addr, const PlatformSocketFactory& factory, QObject* parent)
    : QObject(parent)
    , m_addr(std::move(addr))
    , m_socket(factory ? factory() : nullptr) {
    if (!m_socket) {
        m_socket = std::make_unique<QtWebSocketClient>();
    }
    m_socket->handlers.open = [this] {
        if (!m_destory && m_onOpen) {
            m_onOpen();
        }
    };
    m_socket->handlers.message = [this](const QByteArray& bytes) {
        if (!m_destory && m_onMessage) {
            m_onMessage(bytes);
        }
    };
    m_socket->handlers.close = [this](const QString& event) {
        if (!m_destory && m_onClose) {
            m_onClose(event);
        }
    };
    m_socket->handlers.error = [this](const QString& event) {
        if (!m_destory && m_onError) {
            m_onError(event);
        }
    };
}

SocketAdapter::~SocketAdapter() {
    m_destory = true;
    if (m_socket) {
        m_socket->handlers = {};
        if (m_socket->readyState() != PlatformSocket::CLOSED) {
            m_socket->close();
        }
    }
}

void SocketAdapter::open() {
    m_socket->open(m_addr);
}

void SocketAdapter::send(const QByteArray& bytes) {
    if (!m_destory && m_socket->readyState() == PlatformSocket::OPEN) {
        m_socket->sendBinary(bytes);
        return;
    }
    qCInfo(zelSdk).noquote() << "ws尚未连接，无法发送消息: " << readyState();
}

void SocketAdapter::close() {
    if (m_destory) {
        return;
    }
    m_destory = true;
    m_socket->close();
}

int SocketAdapter::readyState() const {
    return m_socket->readyState();
}

} // namespace zel
