#pragma once

#include "sdk/model/Channel.h"
#include "sdk/model/Message.h"
#include <QHash>
#include <QString>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

namespace zel {

// One channel's typist and its expiry timer.
class Typing {
public:
    Typing(QString fromUID, QString fromName, int interval, std::function<void()> onExpire);

    void start() { m_timer.start(); }
    void restart() {
        stop();
        start();
    }
    void stop() { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }
    int remainingTime() const { return m_timer.remainingTime(); }

    const QString fromUID;
    const QString fromName;

private:
    QTimer m_timer;
};

// Who is typing, per channel; an entry expires after the typing interval.
class TypingManager {
public:
    using Listener = std::function<void(const Channel& channel, bool started)>;
    using Token = quint64;

    // currentUid: the logged-in user, whose own typing is ignored.
    explicit TypingManager(std::function<QString()> currentUid);

    // Milliseconds until a typing entry expires (default 8000).
    void setInterval(int ms) { m_interval = ms; }
    int interval() const { return m_interval; }

    void addTyping(const Channel& channel, const QString& fromUID, const QString& fromName);
    void removeTyping(const Channel& channel);
    bool hasTyping(const Channel& channel) const;
    const Typing* getTyping(const Channel& channel) const;
    // A pseudo-message showing the typist, or null without an entry.
    MessagePtr getFakeTypingMessage(const Channel& channel) const;

    Token addTypingListener(Listener listener);
    void removeTypingListener(Token token);

private:
    void notify(const Channel& channel, bool started);

    std::function<QString()> m_currentUid;
    int m_interval = 8000;
    QHash<QString, std::shared_ptr<Typing>> m_typingMap;
    std::map<Token, Listener> m_listeners;
    Token m_lastToken = 0;
};

} // namespace zel
