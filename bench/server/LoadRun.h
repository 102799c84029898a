#pragma once

#include "LoadClient.h"
#include "LoadPlan.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace zel::bench {

// One load run against a fresh zelchat-server: start it in memory on free
// ports, register the users and their groups over HTTP, connect every
// client, send for the warm-up and the measured window, wait for the last
// deliveries, then read the server's peak memory and stop it.
class LoadRun {
public:
    explicit LoadRun(LoadPlan plan);
    ~LoadRun();

    // Error text when the run could not be carried out.
    std::optional<QString> run();
    // The summary of a finished run (see README.md for the fields).
    const nlohmann::ordered_json& result() const { return m_result; }
    // One line for people: throughput, latency and memory.
    QString humanLine() const;

private:
    struct Reply {
        int status = 0;
        nlohmann::json body;
    };
    std::optional<QString> startServer();
    void stopServer();
    Reply request(const QByteArray& method, const QString& path, const QString& token,
                  const nlohmann::json& body = nullptr);
    std::optional<QString> createAccounts(std::vector<LoadClient::Account>& accounts,
                                          QString& wsAddr);
    // Runs the event loop until the condition holds or the time is up.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs);
    static void waitUntil(std::int64_t us);

    LoadPlan m_plan;
    std::unique_ptr<QProcess> m_server;
    quint16 m_httpPort = 0;
    QNetworkAccessManager m_http;
    nlohmann::ordered_json m_result;
};

} // namespace zel::bench
