/*
 * Carries out one benchmark run end to end. startServer launches the server and reads its ports
 * from its first stdout line, and createAccounts registers users and groups over HTTP. run then
 * deals the accounts out to LoadWorker threads, waits until every client has connected and
 * schedules the warm-up and the measured window. It samples CPU at the window edges and waits for
 * the drain. All waiting spins the Qt event loop through waitFor, so HTTP replies and timers keep
 * being served. Results summed over the workers' LoadStats go into m_result, which humanLine
 * formats.
 */
#include "LoadRun.h"

#include "LoadWorker.h"
#include "ProcStats.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zel::bench {

namespace {

// Nearest-rank percentile of an ascending vector: rank = ceil(p/100 × n), clamped to [1, n]. E.g.
// n = 10: p 90 gives rank 9, which is sorted[8]; p 99 gives ceil(9.9) = 10, which is sorted[9]. An
// empty vector gives 0.
double percentile(std::vector<double>& sorted, double p) {
    if (sorted.empty()) {
        return 0;
    }
    // Nearest rank.
    auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * double(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// E.g. 1.2345 becomes 1.23.
double round2(double v) {
    return std::round(v * 100.0) / 100.0;
}

} // namespace

LoadRun::LoadRun(LoadPlan plan)
    : m_plan(std::move(plan)) {}

LoadRun::~LoadRun() {
    stopServer();
}

// The condition is tested before any waiting, so true comes back at once if it already holds. Each
// pass serves events for up to 10 ms, then idles 5 ms in a nested loop instead of spinning.
// Returns false only when the deadline passes with the condition still false.
bool LoadRun::waitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

void LoadRun::waitUntil(std::int64_t us) {
    // The timeout is the remaining time plus 1 s of slack; a moment already past returns at once.
    waitFor([us] { return nowUs() >= us; }, static_cast<int>((us - nowUs()) / 1000) + 1000);
}

std::optional<QString> LoadRun::startServer() {
    m_server = std::make_unique<QProcess>();
    // Port 0 lets the server pick free ports; the plan's own arguments come after these.
    QStringList args{"--memory", "--port", "0", "--ws-port", "0"};
    args << m_plan.serverArgs;
    m_server->setStandardErrorFile(QProcess::nullDevice());
    m_server->start(m_plan.serverBinary, args);
    if (!m_server->waitForStarted(10000)) {
        return QStringLiteral("cannot start %1").arg(m_plan.serverBinary);
    }
    QByteArray line;
    QDeadlineTimer deadline(20000);
    // Waits up to 20 s for one full line, giving up early if the process exits.
    while (!m_server->canReadLine() && !deadline.hasExpired() &&
           m_server->state() == QProcess::Running) {
        m_server->waitForReadyRead(100);
    }
    line = m_server->readLine().trimmed();
    // The first stdout line must be a JSON object with an unsigned http_port, and only that port
    // is read. Otherwise the line itself is quoted in the error.
    auto ports = nlohmann::json::parse(line.toStdString(), nullptr, false);
    if (!ports.is_object() || !ports["http_port"].is_number_unsigned()) {
        return QStringLiteral("the server did not report its ports: %1")
                .arg(QString::fromUtf8(line));
    }
    m_httpPort = ports["http_port"].get<quint16>();
    return std::nullopt;
}

// Called from the destructor too, so a run that fails after startServer still ends the process.
// Termination gets 15 s, then the process is killed.
void LoadRun::stopServer() {
    if (!m_server) {
        return;
    }
    if (m_server->state() != QProcess::NotRunning) {
        m_server->terminate();
        if (!m_server->waitForFinished(15000)) {
            m_server->kill();
            m_server->waitForFinished(5000);
        }
    }
    m_server.reset();
}

LoadRun::Reply LoadRun::request(const QByteArray& method, const QString& path, const QString& token,
                                const nlohmann::json& body) {
    QNetworkRequest req(
            QUrl(QStringLiteral("http://127.0.0.1:%1/v1/%2").arg(m_httpPort).arg(path)));
    if (!token.isEmpty()) {
        req.setRawHeader("token", token.toUtf8());
    }
    QByteArray data;
    // A null body sends no data and no content type.
    if (!body.is_null()) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        data = QByteArray::fromStdString(body.dump());
    }
    QNetworkReply* reply = m_http.sendCustomRequest(req, method, data);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // Blocks in a nested event loop until the reply finishes or 30 s pass. An unfinished reply has
    // no status attribute, which reads as 0.
    loop.exec();
    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray text = reply->readAll();
    // Non-JSON text leaves a discarded value; the text lambda in createAccounts then yields empty
    // strings.
    out.body = nlohmann::json::parse(text.toStdString(), nullptr, false);
    reply->deleteLater();
    return out;
}

std::optional<QString> LoadRun::createAccounts(std::vector<LoadClient::Account>& accounts,
                                               QString& wsAddr) {
    // Returns an empty string for a missing or non-string field; callers treat empty as failure.
    auto text = [](const nlohmann::json& j, const char* key) {
        return j.is_object() && j.contains(key) && j[key].is_string()
                       ? QString::fromStdString(j[key].get<std::string>())
                       : QString();
    };
    for (int i = 0; i < m_plan.users; ++i) {
        Reply r = request(
                "POST", "user/register", {},
                {{"phone", QStringLiteral("0086177%1").arg(i, 8, 10, QChar('0')).toStdString()},
                 {"password", "load-secret"},
                 {"name", QStringLiteral("负载%1").arg(i).toStdString()}});
        LoadClient::Account a;
        a.index = i;
        a.uid = text(r.body, "uid");
        a.token = text(r.body, "token");
        if (r.status != 200 || a.uid.isEmpty() || a.token.isEmpty()) {
            return QStringLiteral("registering user %1 failed (HTTP %2)").arg(i).arg(r.status);
        }
        accounts.push_back(a);
    }
    // Consecutive chunks of groupSize users; the first user of each chunk creates the group and
    // lists the rest as members. E.g. 25 users in groups of 10: [0,10), [10,20), [20,25).
    for (int first = 0; first < m_plan.users; first += m_plan.groupSize) {
        int last = std::min(m_plan.users, first + m_plan.groupSize);
        nlohmann::json members = nlohmann::json::array();
        for (int i = first + 1; i < last; ++i) {
            members.push_back(accounts[i].uid.toStdString());
        }
        Reply r = request(
                "POST", "group/create", accounts[first].token,
                {{"members", members},
                 {"name", QStringLiteral("负载群%1").arg(first / m_plan.groupSize).toStdString()}});
        QString groupNo = text(r.body, "group_no");
        if (r.status != 200 || groupNo.isEmpty()) {
            return QStringLiteral("creating group %1 failed (HTTP %2)")
                    .arg(first / m_plan.groupSize)
                    .arg(r.status);
        }
        // The creator gets the group number too, so every user sends to its own group.
        for (int i = first; i < last; ++i) {
            accounts[i].groupNo = groupNo;
        }
    }
    // The messaging address, asked for the way the client asks for it.
    Reply im =
            request("GET", QStringLiteral("users/%1/im").arg(accounts[0].uid), accounts[0].token);
    wsAddr = text(im.body, "ws_addr");
    if (wsAddr.isEmpty()) {
        return QStringLiteral("no messaging address (HTTP %1)").arg(im.status);
    }
    return std::nullopt;
}

std::optional<QString> LoadRun::run() {
    // Rejected before any server is started.
    if (m_plan.users < 2 || m_plan.groupSize < 2 || m_plan.threads < 1 || m_plan.batch < 1 ||
        m_plan.intervalMs < 1 || m_plan.durationMs < 1) {
        return QStringLiteral("the plan needs at least 2 users, groups of 2, a thread, a batch "
                              "and positive intervals");
    }
    if (auto err = startServer()) {
        return err;
    }
    // Kept for the CPU and memory samples taken later.
    const qint64 pid = m_server->processId();
    std::vector<LoadClient::Account> accounts;
    QString wsAddr;
    if (auto err = createAccounts(accounts, wsAddr)) {
        return err;
    }

    std::vector<std::unique_ptr<LoadWorker>> workers;
    for (int t = 0; t < m_plan.threads; ++t) {
        workers.push_back(std::make_unique<LoadWorker>(m_plan));
    }
    std::vector<std::vector<LoadClient::Account>> shares(workers.size());
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        // Round robin, e.g. 5 accounts on 2 workers: worker 0 gets 0, 2, 4 and worker 1 gets 1, 3.
        shares[i % workers.size()].push_back(accounts[i]);
    }
    for (std::size_t t = 0; t < workers.size(); ++t) {
        workers[t]->connectClients(std::move(shares[t]), QUrl(wsAddr));
    }
    // field is a pointer to an atomic LoadStats member; its current value is added across all
    // workers.
    auto sum = [&workers](auto field) {
        std::int64_t n = 0;
        for (auto& w : workers) {
            n += (w->stats().*field).load();
        }
        return n;
    };
    const auto users = static_cast<std::int64_t>(m_plan.users);
    bool connected =
            waitFor([&] { return sum(&LoadStats::connected) + sum(&LoadStats::refused) >= users; },
                    m_plan.setupTimeoutMs);
    if (!connected || sum(&LoadStats::connected) != users) {
        return QStringLiteral("only %1 of %2 clients connected")
                .arg(sum(&LoadStats::connected))
                .arg(users);
    }
    // Settle the commands of the set-up (group creation) before the clock starts.
    waitUntil(nowUs() + 300000);

    // Sending starts 100 ms from now. With a 2000 ms warm-up and 10000 ms duration, the window is
    // [start + 2 s, start + 12 s).
    const std::int64_t startUs = nowUs() + 100000;
    const std::int64_t windowStartUs = startUs + std::int64_t(m_plan.warmupMs) * 1000;
    const std::int64_t windowEndUs = windowStartUs + std::int64_t(m_plan.durationMs) * 1000;
    // The offered rate is split evenly, e.g. 2000 msg/s over 100 users is 20 per client per
    // second.
    const double ratePerClient = m_plan.rate > 0 ? m_plan.rate / double(m_plan.users) : 0;
    for (auto& w : workers) {
        w->startSending(startUs, windowStartUs, windowEndUs, ratePerClient);
    }
    waitUntil(windowStartUs);
    // CPU is sampled at both window edges, so the difference covers the measured window only.
    auto serverCpu0 = ProcStats::cpuSeconds(pid);
    auto ownCpu0 = ProcStats::cpuSeconds(QCoreApplication::applicationPid());
    waitUntil(windowEndUs);
    auto serverCpu1 = ProcStats::cpuSeconds(pid);
    auto ownCpu1 = ProcStats::cpuSeconds(QCoreApplication::applicationPid());

    // Every load message goes to the other members of its group.
    const std::int64_t perMessage = m_plan.groupSize - 1;
    const std::int64_t drainStartUs = nowUs();
    // Ends once every expected receipt and every SENDACK has arrived, or after drainMs; drained is
    // false in the second case.
    bool drained = waitFor(
            [&] {
                return sum(&LoadStats::loadRecvs) >= sum(&LoadStats::sent) * perMessage &&
                       sum(&LoadStats::sendAcks) >= sum(&LoadStats::sent);
            },
            m_plan.drainMs);
    const double drainMs = double(nowUs() - drainStartUs) / 1000.0;

    for (auto& w : workers) {
        w->finish();
    }
    // Taken before stopServer ends the process.
    auto peakKiB = ProcStats::peakResidentKiB(pid);
    stopServer();

    std::int64_t sent = 0, acks = 0, loadRecvs = 0, other = 0, sendErrors = 0, recvFailures = 0,
                 closed = 0, pongs = 0, sentInWindow = 0, recvsInWindow = 0;
    std::vector<double> latency;
    for (auto& w : workers) {
        LoadStats& s = w->stats();
        // Totals cover the whole run, warm-up and drain included; the rates use only the in-window
        // counters.
        sent += s.sent;
        acks += s.sendAcks;
        loadRecvs += s.loadRecvs;
        other += s.otherRecvs;
        sendErrors += s.sendErrors;
        recvFailures += s.recvFailures;
        closed += s.closed;
        pongs += s.pongs;
        sentInWindow += s.sentInWindow;
        recvsInWindow += s.recvsInWindow;
        latency.insert(latency.end(), s.latencyMs.begin(), s.latencyMs.end());
    }
    // Sorted once for all the percentiles and so that back() is the maximum.
    std::sort(latency.begin(), latency.end());
    const double seconds = m_plan.durationMs / 1000.0;
    // Divided by the window length alone, e.g. 45000 receipts in 10 s gives 4500/s.
    const double recvsPerSecond = double(recvsInWindow) / seconds;
    nlohmann::ordered_json r;
    r["run"] = m_plan.name.toStdString();
    r["users"] = m_plan.users;
    // Rounded up, e.g. 25 users in groups of 10 make 3 groups.
    r["groups"] = (m_plan.users + m_plan.groupSize - 1) / m_plan.groupSize;
    r["group_size"] = m_plan.groupSize;
    r["offered_rate"] =
            m_plan.rate > 0 ? nlohmann::ordered_json(m_plan.rate) : nlohmann::ordered_json("max");
    r["batch"] = m_plan.batch;
    r["interval_ms"] = m_plan.intervalMs;
    r["window"] = m_plan.window;
    r["threads"] = m_plan.threads;
    r["duration_s"] = seconds;
    r["sends_per_s"] = round2(double(sentInWindow) / seconds);
    r["recvs_per_s"] = round2(recvsPerSecond);
    r["latency_ms"] = {{"count", latency.size()},
                       {"p50", round2(percentile(latency, 50))},
                       {"p90", round2(percentile(latency, 90))},
                       {"p99", round2(percentile(latency, 99))},
                       {"max", round2(latency.empty() ? 0 : latency.back())}};
    // The CPU fields are left out when either sample is missing. E.g. 5 CPU seconds over a 10 s
    // window give 50.
    if (serverCpu0 && serverCpu1) {
        double cpu = *serverCpu1 - *serverCpu0;
        r["server_cpu_percent"] = round2(100.0 * cpu / seconds);
        // Zero CPU time reports 0 instead of dividing by it.
        r["recvs_per_server_cpu_s"] = cpu > 0 ? round2(double(recvsInWindow) / cpu) : 0.0;
    }
    if (ownCpu0 && ownCpu1) {
        r["generator_cpu_percent"] = round2(100.0 * (*ownCpu1 - *ownCpu0) / seconds);
    }
    r["server_peak_rss_mib"] =
            peakKiB ? nlohmann::ordered_json(round2(double(*peakKiB) / 1024.0)) : nullptr;
    r["totals"] = {{"sends", sent},
                   {"sendacks", acks},
                   {"recvs", loadRecvs},
                   {"recvs_expected", sent * perMessage},
                   {"undelivered", std::max<std::int64_t>(0, sent * perMessage - loadRecvs)},
                   {"other_recvs", other},
                   {"send_refusals", sendErrors},
                   {"recv_failures", recvFailures},
                   {"connections_lost", closed},
                   {"pongs", pongs},
                   {"drained", drained},
                   {"drain_ms", round2(drainMs)}};
    m_result = std::move(r);
    return std::nullopt;
}

QString LoadRun::humanLine() const {
    // Empty until run() has succeeded.
    if (m_result.is_null()) {
        return {};
    }
    const auto& r = m_result;
    const auto& l = r["latency_ms"];
    QString offered =
            r["offered_rate"].is_string()
                    ? QStringLiteral("as fast as batching allows")
                    : QStringLiteral("%1 msg/s offered").arg(r["offered_rate"].get<double>());
    return QStringLiteral("%1 (%2): %3 SEND/s -> %4 RECV/s delivered, latency p50 %5 ms p99 %6 "
                          "ms, server CPU %7 %, peak RSS %8 MiB, undelivered %9")
            .arg(QString::fromStdString(r["run"].get<std::string>()), offered)
            .arg(r["sends_per_s"].get<double>(), 0, 'f', 0)
            .arg(r["recvs_per_s"].get<double>(), 0, 'f', 0)
            .arg(l["p50"].get<double>(), 0, 'f', 2)
            .arg(l["p99"].get<double>(), 0, 'f', 2)
            .arg(r.contains("server_cpu_percent") ? r["server_cpu_percent"].get<double>() : -1.0, 0,
                 'f', 0)
            .arg(r["server_peak_rss_mib"].is_number() ? r["server_peak_rss_mib"].get<double>()
                                                      : -1.0,
                 0, 'f', 1)
            .arg(r["totals"]["undelivered"].get<std::int64_t>());
}

} // namespace zel::bench
