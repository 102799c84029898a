/*
 * Routes HTTP requests under /v1 to handlers registered by path pattern and method, enforcing body
 * size limits and token login before calling them. A guarded TCP server cuts oversized uploads off
 * at the socket. dispatch matches the path, checks size and login, runs the handler inside a
 * database unit and sends its reply. Replies of synchronous handlers wait until the database
 * reports the commit, and asynchronous handlers get a one-shot respond callback. Errors thrown as
 * HttpError keep their status; anything else becomes a logged 500.
 */
#include "HttpApi.h"

#include "Database.h"
#include "ServerLog.h"
#include "Users.h"

#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>

namespace zel::server {

// A parse failure throws badRequest, which dispatch turns into an error reply.
Json HttpRequest::jsonBody() const {
    auto v = json::parse(body);
    if (!v) {
        throw badRequest(QStringLiteral("请求数据格式有误！"));
    }
    return *v;
}

Json HttpRequest::jsonObject() const {
    // A blank or whitespace-only body counts as an empty object, so handlers with only optional
    // fields accept no body; jsonArray makes no such allowance.
    Json v = body.trimmed().isEmpty() ? Json::object() : jsonBody();
    if (!v.is_object()) {
        throw badRequest(QStringLiteral("请求数据格式有误！"));
    }
    return v;
}

Json HttpRequest::jsonArray() const {
    Json v = jsonBody();
    if (!v.is_array()) {
        throw badRequest(QStringLiteral("请求数据格式有误！"));
    }
    return v;
}

namespace {

// Cuts off a connection that sends more than `limit` bytes before it gets an
// answer, so an oversized body is never buffered whole.
class GuardedTcpServer : public QTcpServer {
public:
    GuardedTcpServer(qint64 limit, QObject* parent)
        : QTcpServer(parent)
        , m_limit(limit) {}

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // Shared by the two lambdas below; it counts bytes received since the last write on this
        // socket.
        auto received = std::make_shared<qint64>(0);
        // Connected before the HTTP server's own handler, so this runs first.
        connect(socket, &QTcpSocket::readyRead, socket, [socket, received, limit = m_limit] {
            *received += socket->bytesAvailable();
            if (*received <= limit) {
                return;
            }
            // Draining the buffer leaves nothing for the HTTP server's handler to parse; the 413
            // is written directly and the connection closed.
            socket->readAll();
            QByteArray body = R"({"msg":"请求数据过大！"})";
            socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\n"
                          "Connection: close\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
        // Any bytes written, such as a reply being sent, reset the count, so on a kept-alive
        // connection each request is measured on its own.
        connect(socket, &QTcpSocket::bytesWritten, socket, [received] { *received = 0; });
        // The socket is handed to QHttpServer only after both guards are connected.
        addPendingConnection(socket);
    }

private:
    qint64 m_limit;
};

QStringList splitPath(const QString& path) {
    // Empty parts are dropped, so "/groups//x/" and "groups/x" give the same segments.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

HttpApi::HttpApi(Database& db, Users& users, qint64 requestLimit, qint64 uploadLimit,
                 QObject* parent)
    : QObject(parent)
    , m_db(db)
    , m_users(users)
    , m_requestLimit(requestLimit)
    , m_uploadLimit(uploadLimit) {
    // Every /v1 path goes to dispatch with the remainder as a URL; routing works on its decoded
    // path.
    m_server.route("/v1/<arg>", [this](const QUrl& rest, const QHttpServerRequest& request,
                                       QHttpServerResponder&& responder) {
        dispatch(rest, request, std::move(responder));
    });
    // Requests outside /v1 get a JSON 404.
    m_server.setMissingHandler([](const QHttpServerRequest&, QHttpServerResponder&& responder) {
        responder.write(QByteArray(R"({"msg":"请求地址没有找到"})"), "application/json",
                        QHttpServerResponder::StatusCode::NotFound);
    });
}

HttpApi::~HttpApi() = default;

quint16 HttpApi::listen(const QHostAddress& address, quint16 port) {
    // The socket cap is the upload limit plus 64 KiB of room for the request line and headers;
    // dispatch's per-route body check is the finer limit.
    m_tcp = new GuardedTcpServer(m_uploadLimit + 64 * 1024, this);
    if (!m_tcp->listen(address, port)) {
        qCCritical(zelServer) << "cannot listen for HTTP on" << address << port << ":"
                              << m_tcp->errorString();
        return 0;
    }
    m_server.bind(m_tcp);
    // Returns the port actually bound, which matters when port 0 asks for any free port; 0 signals
    // failure.
    return m_tcp->serverPort();
}

void HttpApi::get(const QString& p, Auth a, SyncHandler h) {
    add(QHttpServerRequest::Method::Get, p, a, std::move(h));
}
void HttpApi::post(const QString& p, Auth a, SyncHandler h) {
    add(QHttpServerRequest::Method::Post, p, a, std::move(h));
}
void HttpApi::put(const QString& p, Auth a, SyncHandler h) {
    add(QHttpServerRequest::Method::Put, p, a, std::move(h));
}
void HttpApi::del(const QString& p, Auth a, SyncHandler h) {
    add(QHttpServerRequest::Method::Delete, p, a, std::move(h));
}

void HttpApi::add(QHttpServerRequest::Method method, const QString& pattern, Auth auth,
                  SyncHandler h) {
    // A route has exactly one handler set; dispatch uses sync when present and async otherwise.
    m_routes.push_back(Route{method, splitPath(pattern), auth, std::move(h), {}});
}

void HttpApi::addAsync(QHttpServerRequest::Method method, const QString& pattern, Auth auth,
                       AsyncHandler h) {
    m_routes.push_back(Route{method, splitPath(pattern), auth, {}, std::move(h)});
}

const HttpApi::Route* HttpApi::match(const QHttpServerRequest::Method method,
                                     const QStringList& segments, QStringList& args,
                                     bool& pathKnown) const {
    for (const Route& r : m_routes) {
        if (r.segments.size() != segments.size()) {
            continue;
        }
        QStringList captured;
        bool ok = true;
        for (int i = 0; i < segments.size(); ++i) {
            if (r.segments[i] == QLatin1String("*")) {
                captured << segments[i];
            } else if (r.segments[i] != segments[i]) {
                ok = false;
                break;
            }
        }
        if (!ok) {
            continue;
        }
        // Set on any shape match, even with the wrong method, so dispatch can answer 405 rather
        // than 404.
        pathKnown = true;
        if (r.method == method) {
            args = captured;
            return &r;
        }
    }
    return nullptr;
}

void HttpApi::dispatch(const QUrl& rest, const QHttpServerRequest& request,
                       QHttpServerResponder&& responder) {
    auto send = [](QHttpServerResponder& out, const HttpReply& reply) {
        out.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
        out.writeHeader("Content-Type", reply.contentType);
        out.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
        // Header names are compared exactly; when the handler supplies no Cache-Control, no-store
        // is added.
        bool cacheable = false;
        for (const auto& h : reply.headers) {
            cacheable = cacheable || h.first == "Cache-Control";
        }
        if (!cacheable) {
            out.writeHeader("Cache-Control", "no-store");
        }
        for (const auto& h : reply.headers) {
            out.writeHeader(h.first, h.second);
        }
        out.writeBody(reply.body);
    };

    HttpRequest req;
    req.method = request.method();
    req.path = rest.path(QUrl::FullyDecoded);
    req.query = request.query();
    req.body = request.body();
    req.contentType = request.value("Content-Type");

    QStringList segments = splitPath(req.path);
    bool pathKnown = false;
    // Route lookup comes before the size check, so an unknown path is answered 404 or 405 even
    // when the body is oversized.
    const Route* route = match(req.method, segments, req.args, pathKnown);
    if (!route) {
        send(responder, pathKnown ? HttpReply::error(405, QStringLiteral("不支持的请求方法"))
                                  : HttpReply::error(404, QStringLiteral("请求地址没有找到")));
        return;
    }
    bool large = false;
    // A path counts as large when it starts with a registered prefix and ends with that entry's
    // suffix; large paths get the upload limit.
    for (const auto& [prefix, suffix] : m_largePaths) {
        if (req.path.startsWith(prefix) && req.path.endsWith(suffix)) {
            large = true;
        }
    }
    if (req.body.size() > (large ? m_uploadLimit : m_requestLimit)) {
        send(responder, HttpReply::error(413, QStringLiteral("请求数据过大！")));
        return;
    }
    // Only User routes read the token header; other routes leave token and uid empty.
    if (route->auth == User) {
        req.token = QString::fromUtf8(request.value("token"));
        req.uid = m_users.uidForToken(req.token);
        if (req.uid.isEmpty()) {
            send(responder, HttpReply::error(401, QStringLiteral("请先登录")));
            return;
        }
    }

    auto fail = [&](int status, const QString& msg) {
        send(responder, HttpReply::error(status, msg));
    };
    try {
        if (route->sync) {
            HttpReply reply;
            {
                // If the handler throws, commit is skipped and the exception reaches the outer
                // catch, which answers at once.
                Database::Scope unit(m_db);
                reply = route->sync(req);
                unit.commit();
            }
            // Answer only once what the request wrote is stored.
            auto holder = std::make_shared<QHttpServerResponder>(std::move(responder));
            QPointer<QTcpSocket> socket = holder->socket();
            // The reply waits for afterCommit, and the QPointer check skips clients that
            // disconnected in the meantime.
            m_db.afterCommit([holder, socket, reply, send] {
                if (socket && socket->state() == QAbstractSocket::ConnectedState) {
                    send(*holder, reply);
                }
            });
            return;
        }
        auto holder = std::make_shared<QHttpServerResponder>(std::move(responder));
        QPointer<QTcpSocket> socket = holder->socket();
        auto answered = std::make_shared<bool>(false);
        // The flag lets only the first reply through, so a handler that has already answered and
        // then throws sends no second response.
        Respond respond = [holder, socket, answered, send](const HttpReply& reply) {
            if (*answered) {
                return;
            }
            *answered = true;
            if (socket && socket->state() == QAbstractSocket::ConnectedState) {
                send(*holder, reply);
            }
        };
        try {
            Database::Scope unit(m_db);
            // The handler may keep respond and call it later; the unit commits as soon as this
            // call returns.
            route->async(req, respond);
            unit.commit();
        } catch (const HttpError& e) {
            respond(HttpReply::error(e.status(), e.msg()));
        } catch (const std::exception& e) {
            qCWarning(zelServer) << "request failed:" << req.path << e.what();
            respond(HttpReply::error(500, QStringLiteral("服务器内部错误")));
        }
    } catch (const HttpError& e) {
        fail(e.status(), e.msg());
    } catch (const std::exception& e) {
        qCWarning(zelServer) << "request failed:" << req.path << e.what();
        fail(500, QStringLiteral("服务器内部错误"));
    }
}

} // namespace zel::server
