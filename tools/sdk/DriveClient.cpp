/*
 * Drives one user against a server for tooling. registerUser or login posts JSON synchronously and
 * keeps the uid and token from the reply. start then builds a ZelSDK whose connect-address
 * callback fetches the messaging address with that token, retrying until one is given. A status
 * listener installed by start keeps m_status and m_connects current, and waitConnected blocks on
 * it. The order is therefore register or login, then start, then waitConnected.
 */
#include "DriveClient.h"

#include "sdk/connect/ConnectManager.h"
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <cstdio>

namespace zel::drive {

namespace {

QString jsonText(const nlohmann::json& body, const char* key) {
    // Returns empty for a non-object body, such as discarded JSON, a missing key or a non-string
    // value.
    const auto it = body.is_object() ? body.find(key) : body.end();
    return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
}

} // namespace

DriveClient::DriveClient(QNetworkAccessManager& http, QString baseUrl, QString label)
    : m_http(http)
    , m_baseUrl(std::move(baseUrl))
    , m_label(std::move(label)) {
    // The trailing slash lets every path be appended directly.
    if (!m_baseUrl.endsWith(QLatin1Char('/'))) {
        m_baseUrl += QLatin1Char('/');
    }
}

DriveClient::~DriveClient() = default;

DriveClient::Reply DriveClient::post(const QString& path, const nlohmann::json& body) {
    QNetworkRequest request(QUrl(m_baseUrl + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* reply = m_http.post(request, QByteArray::fromStdString(body.dump()));
    // Blocks in a local loop until the reply finishes or 30 s pass. The timer has the loop as
    // context, so it cannot fire after this returns.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply out;
    // Unfinished means the 30 s timer fired.
    if (!reply->isFinished()) {
        reply->abort();
        out.error = QStringLiteral("no answer from %1").arg(path);
        reply->deleteLater();
        return out;
    }
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Parsing without exceptions gives a discarded value for bad JSON, which jsonText treats as
    // having no keys.
    out.body = nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
    // For a non-200 status, the server's "msg" is preferred over Qt's error text. The status is 0
    // when no HTTP status arrived.
    if (out.status != 200) {
        out.error = jsonText(out.body, "msg");
        if (out.error.isEmpty()) {
            out.error = reply->errorString();
        }
    }
    reply->deleteLater();
    return out;
}

bool DriveClient::takeLogin(const Reply& reply, QString* error) {
    // The uid and token are stored even when the login fails, so a failed reply leaves them empty
    // or partial.
    m_uid = jsonText(reply.body, "uid");
    m_token = jsonText(reply.body, "token");
    if (reply.status != 200 || m_uid.isEmpty() || m_token.isEmpty()) {
        if (error) {
            *error = reply.error.isEmpty() ? QStringLiteral("login reply without uid or token")
                                           : reply.error;
        }
        return false;
    }
    return true;
}

bool DriveClient::registerUser(const QString& phone, const QString& password, const QString& name,
                               QString* error) {
    // Registering logs the user in from the same kind of reply.
    return takeLogin(post(QStringLiteral("user/register"), {{"phone", phone.toStdString()},
                                                            {"password", password.toStdString()},
                                                            {"name", name.toStdString()}}),
                     error);
}

bool DriveClient::login(const QString& phone, const QString& password, QString* error) {
    return takeLogin(post(QStringLiteral("user/login"), {{"username", phone.toStdString()},
                                                         {"password", password.toStdString()},
                                                         {"flag", 1}}),
                     error);
}

void DriveClient::fetchAddress(std::function<void(const QString&)> next) {
    // Uses the uid and token from a login, so it must follow one. The request is asynchronous and
    // next runs later.
    QNetworkRequest request(QUrl(m_baseUrl + QStringLiteral("users/%1/im").arg(m_uid)));
    request.setRawHeader("token", m_token.toUtf8());
    QNetworkReply* reply = m_http.get(request);
    QObject::connect(
            reply, &QNetworkReply::finished, this, [this, reply, next = std::move(next)]() mutable {
                // deleteLater only takes effect back in the event loop, so the reply is still
                // readable below.
                reply->deleteLater();
                const auto body =
                        nlohmann::json::parse(reply->readAll().toStdString(), nullptr, false);
                // Prefers "wss_addr", falling back to "ws_addr".
                QString addr = jsonText(body, "wss_addr");
                if (addr.isEmpty()) {
                    addr = jsonText(body, "ws_addr");
                }
                if (!addr.isEmpty()) {
                    next(addr);
                    return;
                }
                // The business server may be restarting: ask again shortly,
                // as the application does.
                std::fprintf(stderr, "%s: no messaging address yet (%s), retrying\n",
                             qPrintable(m_label), qPrintable(reply->errorString()));
                // Retries after 1 s with the same continuation. With this as the context, the
                // retry is dropped if the client is destroyed.
                QTimer::singleShot(1000, this, [this, next = std::move(next)]() mutable {
                    fetchAddress(std::move(next));
                });
            });
}

void DriveClient::start(const std::function<void(SDKConfig&)>& tweak) {
    SDKConfig config;
    config.uid = m_uid;
    config.token = m_token;
    // Each connection attempt asks this client for the address.
    config.provider.connectAddrCallback = [this](std::function<void(const QString&)> next) {
        fetchAddress(std::move(next));
    };
    // tweak runs after the defaults, so it can override any of them, including the address
    // callback.
    if (tweak) {
        tweak(config);
    }
    m_sdk = std::make_unique<ZelSDK>(std::move(config));
    // Records every status and counts each reconnect.
    m_sdk->connectManager().addConnectStatusListener([this](ConnectStatus status, int) {
        m_status = status;
        if (status == ConnectStatus::Connected) {
            ++m_connects;
        }
    });
    m_sdk->connect();
}

// Needs start() first, since it uses m_sdk.
bool DriveClient::waitConnected(int timeoutMs) {
    if (m_status == ConnectStatus::Connected) {
        return true;
    }
    QEventLoop loop;
    const ListenerToken token =
            m_sdk->connectManager().addConnectStatusListener([&loop](ConnectStatus status, int) {
                if (status != ConnectStatus::Connecting && status != ConnectStatus::Disconnect) {
                    loop.quit();
                }
            });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    m_sdk->connectManager().removeConnectStatusListener(token);
    // The result comes from m_status, which is kept by start's listener.
    return m_status == ConnectStatus::Connected;
}

} // namespace zel::drive
