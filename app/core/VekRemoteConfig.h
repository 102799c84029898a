#pragma once

#include <QString>
#include <QTimer>

namespace zel {

class APIClient;

// The configuration fetched from the business server ("common/appconfig"),
// asked for every retryInterval ms, start to start, until one answer arrives.
class VekRemoteConfig {
public:
    explicit VekRemoteConfig(APIClient& api);

    // Seconds after sending during which the sender may recall a message;
    // 0 or less: no limit.
    int revokeSecond = 120;
    // Stored as received; nothing else reads it.
    QString oss;
    bool requestSuccess = false;

    void startRequestConfig();
    void stop() { m_timer.stop(); }

    void setRetryInterval(int ms) { m_timer.setInterval(ms); }
    int retryInterval() const { return m_timer.interval(); }
    bool retrying() const { return m_timer.isActive(); }

private:
    void request();

    APIClient& m_api;
    QTimer m_timer;
};

} // namespace zel
