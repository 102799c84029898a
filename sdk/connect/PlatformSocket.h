#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace zel {

// One client WebSocket connection as the core needs it: binary messages in
// and out and the four events. The built-in one is QtWebSocketClient; a host
// (or a test) may hand in its own through SDKConfig::platform.
class PlatformSocket {
public:
    // The WebSocket ready states.
    enum ReadyState : int { CONNECTING = 0, OPEN = 1, CLOSING = 2, CLOSED = 3 };

    struct Handlers {
        std::function<void()> open;
        std::function<void(const QByteArray&)> message;
        std::function<void(const QString&)> close; // the close event, as text
        std::function<void(const QString&)> error; // the error event, as text
    };

    virtual ~PlatformSocket() = default;

    // Starts connecting; the outcome arrives later as open, or error/close.
    virtual void open(const QString& url) = 0;
    virtual int readyState() const = 0;
    // One binary message; only called while the state is OPEN.
    virtual void sendBinary(const QByteArray& bytes) = 0;
    virtual void close() = 0;

    // Set by the adapter before open(); implementations call them on the
    // event thread.
    Handlers handlers;
};

using PlatformSocketPtr = std::unique_ptr<PlatformSocket>;
// Makes a fresh, unopened socket for each connection attempt.
using PlatformSocketFactory = std::function<PlatformSocketPtr()>;

} // namespace zel
