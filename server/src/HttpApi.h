#pragma once

#include "HttpTypes.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QTcpServer;

namespace zel::server {

class Database;
class Users;

// The business API under "/v1/": a route table matched segment by segment
// ("*" takes one segment), token authentication, JSON errors, and limits on
// the size of what a connection may send.
class HttpApi : public QObject {
    Q_OBJECT
public:
    HttpApi(Database& db, Users& users, qint64 requestLimit, qint64 uploadLimit,
            QObject* parent = nullptr);
    ~HttpApi() override;

    // Returns the bound port, or 0 on failure.
    quint16 listen(const QHostAddress& address, quint16 port);

    enum Auth { Public, User };
    void get(const QString& pattern, Auth auth, SyncHandler h);
    void post(const QString& pattern, Auth auth, SyncHandler h);
    void put(const QString& pattern, Auth auth, SyncHandler h);
    void del(const QString& pattern, Auth auth, SyncHandler h);
    void add(QHttpServerRequest::Method method, const QString& pattern, Auth auth, SyncHandler h);
    void addAsync(QHttpServerRequest::Method method, const QString& pattern, Auth auth,
                  AsyncHandler h);
    // Requests under these prefixes may carry up to the upload limit.
    // Requests whose path starts with prefix and ends with suffix may carry up
    // to the upload limit (file and avatar uploads).
    void allowLargeBody(const QString& prefix, const QString& suffix = {}) {
        m_largePaths.append({prefix, suffix});
    }

private:
    struct Route {
        QHttpServerRequest::Method method;
        QStringList segments;
        Auth auth;
        SyncHandler sync;
        AsyncHandler async;
    };

    void dispatch(const QUrl& rest, const QHttpServerRequest& request,
                  QHttpServerResponder&& responder);
    const Route* match(const QHttpServerRequest::Method method, const QStringList& segments,
                       QStringList& args, bool& pathKnown) const;

    Database& m_db;
    Users& m_users;
    qint64 m_requestLimit;
    qint64 m_uploadLimit;
    QList<QPair<QString, QString>> m_largePaths;
    QHttpServer m_server;
    QTcpServer* m_tcp = nullptr;
    std::vector<Route> m_routes;
};

} // namespace zel::server
