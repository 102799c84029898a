#pragma once

#include "JsonUtil.h"

#include <QByteArray>
#include <QHttpServerRequest>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>
#include <stdexcept>

namespace zel::server {

// A failed request: the status and the text for the user ({"msg": ...}).
class HttpError : public std::runtime_error {
public:
    HttpError(int status, const QString& msg)
        : std::runtime_error(msg.toStdString())
        , m_status(status)
        , m_msg(msg) {}
    int status() const { return m_status; }
    const QString& msg() const { return m_msg; }

private:
    int m_status;
    QString m_msg;
};

inline HttpError badRequest(const QString& msg) {
    return HttpError(400, msg);
}
inline HttpError forbidden(const QString& msg) {
    return HttpError(403, msg);
}

struct HttpReply {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static HttpReply json(const Json& value, int status = 200) {
        HttpReply r;
        r.status = status;
        r.body = json::dump(value);
        return r;
    }
    static HttpReply ok() { return json(Json::object()); }
    static HttpReply error(int status, const QString& msg) {
        return json(Json{{"msg", msg.toStdString()}}, status);
    }
};

struct HttpRequest {
    QHttpServerRequest::Method method = QHttpServerRequest::Method::Unknown;
    QString path;     // below /v1/, without query
    QStringList args; // path segments matched by "*"
    QUrlQuery query;
    QByteArray body;
    QByteArray contentType;
    QString uid; // authenticated user (authenticated routes only)
    QString token;

    // The body as JSON; a body that is not JSON, or not of the wanted kind, is a 400.
    Json jsonBody() const;
    Json jsonObject() const;
    Json jsonArray() const;
    QString param(const QString& key) const {
        return query.queryItemValue(key, QUrl::FullyDecoded);
    }
    bool hasParam(const QString& key) const { return query.hasQueryItem(key); }
};

using Respond = std::function<void(const HttpReply&)>;
using SyncHandler = std::function<HttpReply(HttpRequest&)>;
using AsyncHandler = std::function<void(HttpRequest&, Respond)>;

} // namespace zel::server
