#pragma once

#include "sdk/ZelSDK.h"
#include "sdk/connect/ConnectStatus.h"
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

namespace zel::drive {

// One signed-in user: the business-server login over HTTP and a messaging
// core connected the way the application connects it.
class DriveClient : public QObject {
public:
    DriveClient(QNetworkAccessManager& http, QString baseUrl, QString label);
    ~DriveClient() override;

    // POST user/register (a new account) or user/login; false with the
    // server's message in *error.
    bool registerUser(const QString& phone, const QString& password, const QString& name,
                      QString* error);
    bool login(const QString& phone, const QString& password, QString* error);

    // Makes the core (uid, token, the address from GET users/{uid}/im) and connects.
    void start(const std::function<void(SDKConfig&)>& tweak = {});
    // Runs the event loop until connected; false on timeout, refusal or kick.
    bool waitConnected(int timeoutMs);

    ZelSDK& sdk() { return *m_sdk; }
    const QString& uid() const { return m_uid; }
    const QString& label() const { return m_label; }
    ConnectStatus status() const { return m_status; }
    int reconnects() const { return m_connects > 0 ? m_connects - 1 : 0; }

private:
    struct Reply {
        int status = 0;
        nlohmann::json body;
        QString error;
    };
    // Waits for the reply in a local event loop: the driver sequences its steps.
    Reply post(const QString& path, const nlohmann::json& body);
    bool takeLogin(const Reply& reply, QString* error);
    void fetchAddress(std::function<void(const QString&)> next);

    QNetworkAccessManager& m_http;
    QString m_baseUrl;
    QString m_label;
    QString m_uid;
    QString m_token;
    std::unique_ptr<ZelSDK> m_sdk;
    ConnectStatus m_status = ConnectStatus::Disconnect;
    int m_connects = 0;
};

} // namespace zel::drive
