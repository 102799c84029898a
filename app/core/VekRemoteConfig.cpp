#include "app/core/VekRemoteConfig.h"

#include "app/api/APIClient.h"

namespace zel {

VekRemoteConfig::VekRemoteConfig(APIClient& api)
    : m_api(api) {
    m_timer.setInterval(3000);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this]() {
        if (requestSuccess) {
            m_timer.stop();
            return;
        }
        request();
    });
}

void VekRemoteConfig::startRequestConfig() {
    request();
    if (!requestSuccess) {
        m_timer.start();
    }
}

void VekRemoteConfig::request() {
    // The client outlives no reply: its completions stop with it, and this
    // object lives as long as the client's owner.
    m_api.get(QStringLiteral("common/appconfig"), [this](APIResult<Json> result) {
        if (!result) {
            return;
        }
        requestSuccess = true;
        m_timer.stop();
        if (const std::optional<int> seconds = JsonUtil::number(result.value(), "revoke_second")) {
            revokeSecond = *seconds;
        }
        oss = JsonUtil::string(result.value(), "oss").value_or(QString());
    });
}

} // namespace zel
