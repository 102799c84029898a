#pragma once

#include "ServerConfig.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace zel::server {

struct ServerContext;
class HttpApi;
class Users;
class LoginQr;
class Services;
class ImServer;
class Demo;

// One complete server: storage, business API and messaging endpoint.
class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(const ServerConfig& config, QObject* parent = nullptr);
    ~Server() override;

    // Opens storage, seeds demo data when asked and starts listening.
    std::optional<QString> start();
    quint16 httpPort() const { return m_httpPort; }
    quint16 wsPort() const { return m_wsPort; }
    // Stores everything still held in memory (unacknowledged deliveries).
    void flush();

    ServerContext& context() { return *m_ctx; }
    Services& services() { return *m_services; }
    ImServer& im() { return *m_im; }

private:
    std::unique_ptr<ServerContext> m_ctx;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<ImServer> m_im;
    std::unique_ptr<Demo> m_demo;
    quint16 m_httpPort = 0;
    quint16 m_wsPort = 0;
};

} // namespace zel::server
