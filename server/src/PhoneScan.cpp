/*
 * Acts as a phone from the command line. It logs in over the HTTP JSON API with device flag 0,
 * then posts the login QR uuid to user/scanlogin and then user/grant_login with the token it got
 * back, stopping at the first reply that is not 200. Each request blocks in post on its own event
 * loop. Exit code 2 means bad arguments, 1 a failed request and 0 a confirmed login.
 */
#include "PhoneScan.h"

#include "JsonUtil.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace zel::server {

namespace {
struct Reply {
    int status = 0;
    Json body;
};

Reply post(QNetworkAccessManager& nam, const QString& url, const QString& token, const Json& b) {
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.isEmpty()) {
        req.setRawHeader("token", token.toUtf8());
    }
    QNetworkReply* r = nam.post(req, json::dump(b));
    QEventLoop loop;
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Caps the wait at 30 s. If the timer fires first, the reply has no status attribute, so
    // status reads 0 and the caller treats it as a failure.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply out;
    out.status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A body that does not parse becomes an empty object, so the caller's field lookups still work
    // on error pages.
    out.body = json::parse(r->readAll()).value_or(Json::object());
    r->deleteLater();
    return out;
}
} // namespace

int PhoneScan::run(const QStringList& args) {
    QString server, phone, password, uuid;
    // Options come in key/value pairs, and a trailing key with no value is dropped by the i + 1
    // bound.
    for (int i = 0; i + 1 < args.size(); i += 2) {
        const QString& k = args[i];
        const QString& v = args[i + 1];
        if (k == "--server") {
            server = v;
        } else if (k == "--phone") {
            phone = v;
        } else if (k == "--password") {
            password = v;
        } else if (k == "--uuid") {
            uuid = v;
        } else if (k == "--qr") {
            uuid = v.section('/', -1); // the code text ends with the uuid
        } else {
            std::fprintf(stderr, "phone-scan: unknown option %s\n", qPrintable(k));
            return 2;
        }
    }
    if (server.isEmpty() || phone.isEmpty() || password.isEmpty() || uuid.isEmpty()) {
        std::fprintf(stderr, "usage: zelchat-server phone-scan --server URL --phone P "
                             "--password W (--uuid U | --qr TEXT)\n");
        return 2;
    }
    if (!server.endsWith('/')) {
        server += '/';
    }
    if (!server.endsWith("/v1/")) {
        server += "v1/";
    }
    QNetworkAccessManager nam;
    // Device flag 0: the phone.
    Reply login = post(nam, server + "user/login", {},
                       Json{{"username", phone.toStdString()},
                            {"password", password.toStdString()},
                            {"flag", 0}});
    if (login.status != 200) {
        std::fprintf(stderr, "phone-scan: login failed (%d): %s\n", login.status,
                     json::qstr(login.body, "msg").toUtf8().constData());
        return 1;
    }
    QString token = json::qstr(login.body, "token");
    // The scan step must come before the grant step, and both carry the same uuid and the phone's
    // token.
    for (const char* step : {"user/scanlogin", "user/grant_login"}) {
        Reply r = post(nam, server + step, token, Json{{"uuid", uuid.toStdString()}});
        if (r.status != 200) {
            std::fprintf(stderr, "phone-scan: %s failed (%d): %s\n", step, r.status,
                         json::qstr(r.body, "msg").toUtf8().constData());
            return 1;
        }
    }
    std::printf("confirmed login %s as %s\n", qPrintable(uuid),
                qPrintable(json::qstr(login.body, "name")));
    return 0;
}

} // namespace zel::server
