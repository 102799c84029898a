#pragma once

// Starts the real zelchat-server for a test: in memory on ephemeral ports,
// or on a data folder that survives stop() and restart() on the same ports.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace zel::test {

class ServerProcess {
public:
    struct Options {
        QStringList extraArgs;   // e.g. {"--revoke-second", "2"}
        bool persistent = false; // a data folder instead of --memory
        int startTimeoutMs = 20000;
    };

    ServerProcess();
    explicit ServerProcess(Options options);
    ~ServerProcess(); // kills the server if it still runs
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool start();
    bool stop();    // SIGTERM, waits for a clean exit
    void kill();    // SIGKILL: nothing is flushed
    bool restart(); // stop, then start on the same ports and data folder
    bool running() const;

    quint16 httpPort() const { return m_httpPort; }
    quint16 wsPort() const { return m_wsPort; }
    QString baseUrl() const; // http://127.0.0.1:<port>/v1/
    QString wsAddr() const;  // ws://127.0.0.1:<ws-port>
    QString dataDir() const;
    QByteArray stderrText();

    struct Reply {
        int status = 0;
        QByteArray body;
        nlohmann::json json; // null when the body is not JSON
    };
    // Synchronous request below the base URL ("user/login"); body: JSON text or empty.
    Reply request(const QByteArray& method, const QString& path, const QString& token = {},
                  const QByteArray& body = {}, const QByteArray& contentType = "application/json");

    struct Account {
        QString uid;
        QString token;
        QString name;
        QString shortNo;
        QString phone;
        QString password;
        bool ok() const { return !uid.isEmpty() && !token.isEmpty(); }
    };
    // Registers a new user (phone made unique when empty) and returns uid and token.
    Account registerUser(const QString& name, QString phone = {},
                         const QString& password = QStringLiteral("secret123"));
    Account login(const QString& phone, const QString& password, int flag = 1);

private:
    Options m_options;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryDir> m_dir;
    quint16 m_httpPort = 0;
    quint16 m_wsPort = 0;
    QByteArray m_stderr;
    int m_phoneCounter = 0;
};

} // namespace zel::test
