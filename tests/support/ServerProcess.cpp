/*
 * Runs the executable named by ZEL_SERVER_BINARY as a child process and calls its HTTP API for
 * tests. start() builds the arguments, launches the process and reads its first stdout line, a
 * JSON object with the bound HTTP and WebSocket ports. Those ports are stored and passed back on
 * every later start, so restart() keeps both addresses and any persistent data folder.
 * stderrText() moves standard error into m_stderr before each process object is dropped, so the
 * text outlives the process. request() makes one blocking call under baseUrl(), and registerUser()
 * and login() build an Account from its reply.
 */
#include "ServerProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>

#ifndef ZEL_SERVER_BINARY
#error "ZEL_SERVER_BINARY must name the zelchat-server executable"
#endif

namespace zel::test {

ServerProcess::ServerProcess()
    : ServerProcess(Options{}) {}

ServerProcess::ServerProcess(Options options)
    : m_options(std::move(options)) {
    // Only a persistent server gets a temporary folder. start() then passes --data with its path
    // instead of --memory, and the folder lasts as long as this object, across restart().
    if (m_options.persistent) {
        m_dir = std::make_unique<QTemporaryDir>();
    }
}

ServerProcess::~ServerProcess() {
    kill();
}

QString ServerProcess::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/v1/").arg(m_httpPort);
}

QString ServerProcess::wsAddr() const {
    return QStringLiteral("ws://127.0.0.1:%1").arg(m_wsPort);
}

QString ServerProcess::dataDir() const {
    return m_dir ? m_dir->path() : QString();
}

bool ServerProcess::running() const {
    return m_process && m_process->state() == QProcess::Running;
}

// Appends what the current process wrote since the last call. Text from earlier processes
// therefore stays in m_stderr after kill() or restart().
QByteArray ServerProcess::stderrText() {
    if (m_process) {
        m_stderr += m_process->readAllStandardError();
    }
    return m_stderr;
}

bool ServerProcess::start() {
    if (running()) {
        return true;
    }
    QStringList args;
    if (m_dir) {
        args << "--data" << m_dir->path();
    } else {
        args << "--memory";
    }
    // Ports are kept across restarts so clients can reconnect to the same address.
    args << "--port" << QString::number(m_httpPort) << "--ws-port" << QString::number(m_wsPort);
    // Cheap password hashing keeps test logins fast; a test may pass its own.
    if (!m_options.extraArgs.contains("--pbkdf2-iterations")) {
        args << "--pbkdf2-iterations"
             << "1000";
    }
    args << m_options.extraArgs;
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(QStringLiteral(ZEL_SERVER_BINARY), args);
    if (!m_process->waitForStarted(m_options.startTimeoutMs)) {
        return false;
    }
    // On a first start both stored ports are 0. The JSON line read here is then the only source of
    // the real ports.
    QDeadlineTimer deadline(m_options.startTimeoutMs);
    QByteArray line;
    while (!deadline.hasExpired()) {
        if (m_process->canReadLine()) {
            line = m_process->readLine().trimmed();
            break;
        }
        // A failed wait ends the loop only once the process has stopped. Otherwise the loop
        // retries until the deadline, and line stays empty if nothing arrived.
        if (!m_process->waitForReadyRead(static_cast<int>(deadline.remainingTime())) &&
            m_process->state() != QProcess::Running) {
            break;
        }
    }
    // Parsing without exceptions turns an empty or malformed line into a discarded value, which
    // fails is_object().
    auto ports = nlohmann::json::parse(line.toStdString(), nullptr, false);
    if (!ports.is_object() || !ports.contains("http_port") || !ports.contains("ws_port")) {
        // Stderr is saved before kill() drops the process, so the reason for a failed start can
        // still be printed.
        stderrText();
        kill();
        return false;
    }
    m_httpPort = ports["http_port"].get<quint16>();
    m_wsPort = ports["ws_port"].get<quint16>();
    return true;
}

bool ServerProcess::stop() {
    if (!m_process) {
        return true;
    }
    // Waits up to 15 seconds for a clean exit. A server still running after that is killed and
    // stop() returns false, which also keeps restart() from starting again.
    m_process->terminate();
    bool ok = m_process->waitForFinished(15000);
    stderrText();
    if (!ok) {
        kill();
    }
    m_process.reset();
    return ok;
}

void ServerProcess::kill() {
    if (!m_process) {
        return;
    }
    // Waits at most 5 seconds after the kill, then saves the remaining stderr before the process
    // object is destroyed.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    stderrText();
    m_process.reset();
}

bool ServerProcess::restart() {
    return stop() && start();
}

ServerProcess::Reply ServerProcess::request(const QByteArray& method, const QString& path,
                                            const QString& token, const QByteArray& body,
                                            const QByteArray& contentType) {
    QNetworkAccessManager nam;
    // baseUrl() already ends in a slash, so one leading slash is dropped. "/user/login" and
    // "user/login" both give .../v1/user/login.
    QNetworkRequest req(QUrl(baseUrl() + (path.startsWith('/') ? path.mid(1) : path)));
    if (!token.isEmpty()) {
        req.setRawHeader("token", token.toUtf8());
    }
    if (!body.isEmpty()) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    }
    QNetworkReply* reply = nam.sendCustomRequest(req, method, body);
    // Blocks until the reply finishes or 30 seconds pass, whichever comes first.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.json = nlohmann::json::parse(out.body.toStdString(), nullptr, false);
    // A body that is not JSON, including an empty one, leaves json null rather than discarded.
    if (out.json.is_discarded()) {
        out.json = nullptr;
    }
    reply->deleteLater();
    return out;
}

ServerProcess::Account ServerProcess::registerUser(const QString& name, QString phone,
                                                   const QString& password) {
    // Example: "0086139", then four random digits from 1000 to 9998, then this object's call
    // counter padded to four digits, so the first call ends in 0001.
    if (phone.isEmpty()) {
        // Unique per process and call, so tests sharing a server never collide.
        phone = QStringLiteral("0086139%1%2")
                        .arg(QRandomGenerator::global()->bounded(1000, 9999))
                        .arg(++m_phoneCounter, 4, 10, QLatin1Char('0'));
    }
    nlohmann::json body{{"phone", phone.toStdString()},
                        {"password", password.toStdString()},
                        {"name", name.toStdString()}};
    Reply r = request("POST", "user/register", {}, QByteArray::fromStdString(body.dump()));
    Account a;
    // A non-200 status or a non-object body gives a default Account, whose ok() is false.
    if (r.status != 200 || !r.json.is_object()) {
        return a;
    }
    // A missing key falls back to an empty string, so a reply without uid or token also gives ok()
    // false.
    a.uid = QString::fromStdString(r.json.value("uid", ""));
    a.token = QString::fromStdString(r.json.value("token", ""));
    a.name = QString::fromStdString(r.json.value("name", ""));
    a.shortNo = QString::fromStdString(r.json.value("short_no", ""));
    a.phone = phone;
    a.password = password;
    return a;
}

ServerProcess::Account ServerProcess::login(const QString& phone, const QString& password,
                                            int flag) {
    nlohmann::json body{{"username", phone.toStdString()},
                        {"password", password.toStdString()},
                        {"flag", flag}};
    Reply r = request("POST", "user/login", {}, QByteArray::fromStdString(body.dump()));
    Account a;
    if (r.status != 200 || !r.json.is_object()) {
        return a;
    }
    a.uid = QString::fromStdString(r.json.value("uid", ""));
    a.token = QString::fromStdString(r.json.value("token", ""));
    a.name = QString::fromStdString(r.json.value("name", ""));
    a.shortNo = QString::fromStdString(r.json.value("short_no", ""));
    a.phone = phone;
    a.password = password;
    return a;
}

} // namespace zel::test
