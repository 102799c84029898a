/*
 * A loopback HTTP server for tests that records each incoming request and answers it from a fixed
 * route table or, failing that, from a handler function. The constructor binds to a system-chosen
 * port on the local host, and origin and apiURL build URLs with that port for the client being
 * exercised. handleRequest copies method, URL, headers and body into a RecordedRequest and appends
 * it to requests. It then strips a leading /v1/ from the path to look up routes before falling
 * back to handler. last and count let a test inspect requests afterwards by full path, /v1/ prefix
 * included.
 */
#pragma once

// A scripted business server on loopback: records every request and answers
// with what the test's handler returns.
#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QUrlQuery>
#include <functional>
#include <vector>

namespace zel::test {

struct RecordedRequest {
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QString path() const { return url.path(); }
    // Header names compare case-insensitively; with repeated headers both hasHeader and header
    // stop at the first match in received order.
    bool hasHeader(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    }
    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) {
                return value;
            }
        }
        // An absent header yields an empty QByteArray, the same as a header sent with an empty
        // value; hasHeader tells the two apart.
        return {};
    }
    QString query(const QString& key) const {
        return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
    }
};

struct FakeResponse {
    int status = 200;
    QByteArray body = "{}";
};

class FakeHttpServer : public QAbstractHttpServer {
public:
    using Handler = std::function<FakeResponse(const RecordedRequest&)>;

    // Port 0 asks the system for a free port; listen returns the port actually bound, which origin
    // then uses.
    FakeHttpServer() { m_port = listen(QHostAddress::LocalHost, 0); }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString apiURL() const { return origin() + QStringLiteral("/v1/"); }

    // Path (without /v1/) -> response; unmatched paths get handler's answer.
    std::map<QString, FakeResponse> routes;
    // By default it answers 404 with a small JSON body, so a path the test did not script shows up
    // as an error rather than a success.
    Handler handler = [](const RecordedRequest&) { return FakeResponse{404, "{\"msg\":\"no\"}"}; };
    // Grows with every request and is not cleared here; pointers returned by last point into this
    // vector and become invalid once a later request is appended.
    std::vector<RecordedRequest> requests;

    const RecordedRequest* last(const QString& path) const {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->path() == path) {
                return &*it;
            }
        }
        return nullptr;
    }
    int count(const QString& path) const {
        int n = 0;
        for (const RecordedRequest& r : requests) {
            n += r.path() == path ? 1 : 0;
        }
        return n;
    }

protected:
    // Each request gets content type application/json and the scripted status cast straight to a
    // responder status code. Only a path starting with exactly "/v1/" loses its first four
    // characters, so "/v1/user/x" is looked up as "user/x", while "/v2/x" is looked up unchanged.
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        RecordedRequest recorded;
        recorded.method = methodName(request.method());
        recorded.url = request.url();
        recorded.headers = request.headers();
        recorded.body = request.body();
        requests.push_back(recorded);
        QString key = recorded.path();
        if (key.startsWith(QStringLiteral("/v1/"))) {
            key = key.mid(4);
        }
        const auto it = routes.find(key);
        // A route entry wins over handler; handler only sees requests whose stripped path has no
        // entry, and it receives the copy that was already recorded.
        const FakeResponse response = it != routes.end() ? it->second : handler(recorded);
        QHttpServerResponder responder = makeResponder(request, socket);
        responder.write(response.body, "application/json",
                        static_cast<QHttpServerResponder::StatusCode>(response.status));
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    // Methods other than the four listed are recorded as "OTHER".
    static QByteArray methodName(QHttpServerRequest::Method method) {
        switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        default:
            return "OTHER";
        }
    }

    quint16 m_port = 0;
};

} // namespace zel::test
