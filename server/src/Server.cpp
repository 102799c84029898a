/*
 * Builds one server instance around a shared ServerContext. start opens the data or temporary
 * folder and the database, creates Services and the built-in users, and installs the API routes.
 * It then listens for HTTP and for messaging through ImServer, which becomes the context's
 * delivery target. It returns an error text at the first step that fails, or nullopt. flush pushes
 * pending deliveries and the database out, and the destructor calls it before taking the parts
 * down.
 */
#include "Server.h"

#include "AccountApi.h"
#include "ChatApi.h"
#include "ContactApi.h"
#include "Demo.h"
#include "FileApi.h"
#include "GroupApi.h"
#include "ImServer.h"
#include "ServerLog.h"
#include "Services.h"

#include <QDir>

#include <QHostAddress>
#include <cstdio>

namespace zel::server {

Server::Server(const ServerConfig& config, QObject* parent)
    : QObject(parent)
    , m_ctx(std::make_unique<ServerContext>()) {
    m_ctx->config = config;
    // Replaces the context's default id generator so that ids carry the configured node.
    m_ctx->ids = Snowflake(config.nodeId);
}

Server::~Server() {
    flush();
    if (m_ctx) {
        // Cleared before ImServer is destroyed so the context never points at a destroyed
        // ImServer.
        m_ctx->delivery = nullptr;
    }
    // Demo uses Services and ImServer, and ImServer uses the context and Services, so they are
    // destroyed in this order and all before the context.
    m_demo.reset();
    m_im.reset();
    m_services.reset();
}

void Server::flush() {
    if (m_im) {
        m_im->flushPending();
    }
    if (m_ctx) {
        m_ctx->db.commitNow();
    }
}

std::optional<QString> Server::start() {
    ServerConfig& c = m_ctx->config;
    QString dbPath;
    if (c.memory) {
        m_tempDir = std::make_unique<QTemporaryDir>();
        if (!m_tempDir->isValid()) {
            return QStringLiteral("cannot create a temporary folder");
        }
        m_ctx->filesDir = m_tempDir->filePath(QStringLiteral("files"));
    } else {
        QDir dir(c.dataDir);
        if (!dir.mkpath(QStringLiteral("files"))) {
            return QStringLiteral("cannot create the data folder %1").arg(c.dataDir);
        }
        dbPath = dir.filePath(QStringLiteral("zelchat.db"));
        m_ctx->filesDir = dir.filePath(QStringLiteral("files"));
    }
    // In data mode the folder already exists from the mkpath above; in memory mode this creates it
    // inside the temporary folder.
    QDir().mkpath(m_ctx->filesDir);
    if (auto err = m_ctx->db.open(dbPath)) {
        return QStringLiteral("cannot open the database: %1").arg(*err);
    }
    m_ctx->loadVersion();
    m_services = std::make_unique<Services>(*m_ctx);
    try {
        // The built-in users are committed only if ensureBuiltins returns, and they are written
        // out before any request can arrive.
        Database::Scope unit(m_ctx->db);
        m_services->users.ensureBuiltins();
        unit.commit();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    m_ctx->db.commitNow();

    AccountApi::install(*m_services);
    ChatApi::install(*m_services);
    ContactApi::install(*m_services);
    GroupApi::install(*m_services);
    FileApi::install(*m_services);

    QHostAddress address;
    if (!address.setAddress(c.host)) {
        return QStringLiteral("bad listen address %1").arg(c.host);
    }
    // listen returns the bound port, or 0 on failure; a configured port of 0 yields whichever free
    // port was taken.
    m_httpPort = m_services->http.listen(address, c.httpPort);
    if (m_httpPort == 0) {
        return QStringLiteral("cannot listen on %1:%2").arg(c.host).arg(c.httpPort);
    }
    m_im = std::make_unique<ImServer>(*m_ctx, *m_services);
    m_ctx->delivery = m_im.get();
    m_wsPort = m_im->listen(address, c.wsPort);
    if (m_wsPort == 0) {
        return QStringLiteral("cannot listen on %1:%2").arg(c.host).arg(c.wsPort);
    }
    QString publicHost = c.publicHost;
    if (publicHost.isEmpty()) {
        publicHost = (address == QHostAddress::Any || address == QHostAddress::AnyIPv6 ||
                      address == QHostAddress::AnyIPv4)
                             ? QStringLiteral("127.0.0.1")
                             : c.host;
    }
    QString hostPart = publicHost.contains(':') ? "[" + publicHost + "]" : publicHost;
    m_services->httpBase = QStringLiteral("http://%1:%2/v1/").arg(hostPart).arg(m_httpPort);
    m_ctx->wsAddr = QStringLiteral("ws://%1:%2").arg(hostPart).arg(m_wsPort);
    if (c.demo) {
        m_demo = std::make_unique<Demo>(*m_services, *m_im);
        try {
            Database::Scope unit(m_ctx->db);
            QStringList lines = m_demo->seed();
            unit.commit();
            m_ctx->db.commitNow();
            for (const QString& line : lines) {
                std::fprintf(stderr, "%s\n", qPrintable(line));
            }
        } catch (const std::exception& e) {
            return QStringLiteral("demo data not seeded: %1").arg(QString::fromUtf8(e.what()));
        }
    }
    qCInfo(zelServer) << "business API on" << m_services->httpBase << "messaging on"
                      << m_ctx->wsAddr;
    return std::nullopt;
}

} // namespace zel::server
