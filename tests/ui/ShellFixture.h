#pragma once

// A client window's session against a real zelchat-server: temporary
// storage, the server's origin, recording notifier and tone.

#include "ServerProcess.h"
#include "UiTestUtil.h"
#include "app/core/StorageService.h"
#include "app/core/UiSeams.h"
#include "app/core/ZelApp.h"
#include "ui/main/AppRoot.h"
#include "ui/session/SessionHost.h"
#include "ui/widgets/ImageLoader.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace zel::test {

class RecordingNotifier : public Notifier {
public:
    bool available() const override { return true; }
    void show(const DesktopNotification& n) override { shown.append(n); }
    QList<DesktopNotification> shown;
};

class CountingTone : public TonePlayer {
public:
    void play() override { ++plays; }
    int plays = 0;
};

class ShellFixture : public ::testing::Test {
public:
    // One server for the suite. A suite that needs server options hides
    // SetUpTestSuite with its own startServer(extraArgs).
    static void SetUpTestSuite() { startServer(); }
    static void TearDownTestSuite() { stopServer(); }

    static void startServer(const QStringList& extraArgs = {}) {
        ServerProcess::Options options;
        options.extraArgs = extraArgs;
        s_server = std::make_unique<ServerProcess>(options);
        ASSERT_TRUE(s_server->start()) << s_server->stderrText().toStdString();
    }
    static void stopServer() { s_server.reset(); }
    static ServerProcess& server() { return *s_server; }

    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_storage = std::make_unique<StorageService>(m_dir.path(), SecretStore::Backend::FileOnly);
        m_storage->setItem(QStringLiteral("server/origin"),
                           QStringLiteral("http://127.0.0.1:%1").arg(s_server->httpPort()));
    }

    void TearDown() override {
        // Pictures on their way finish first: the network's worker thread
        // cannot tidy up after the program has ended.
        waitUntil([] { return ImageLoader::instance().pending() == 0; }, 10000);
        if (m_window) {
            delete m_window.data();
        }
        m_host.reset();
        drainEvents();
    }

    // Starts a window's session and waits for its root.
    void openWindow(SessionHost::Options options = {}) {
        options.notifier = &m_notifier;
        options.tonePlayer = &m_tone;
        m_host = std::make_unique<SessionHost>(*m_storage, std::move(options));
        m_window = m_host->view();
        m_window->resize(1200, 800);
        m_window->show();
        m_host->start();
        ASSERT_TRUE(waitUntil([&] { return session() && session()->started(); }, 15000));
    }

    // Waits for the session after the current one.
    bool waitForNextSession(int timeoutMs = 15000) {
        const int next = m_host->generation() + 1;
        return waitUntil(
                [&] { return m_host->generation() >= next && session() && session()->started(); },
                timeoutMs);
    }

    ClientSession* session() const { return m_host ? m_host->session() : nullptr; }
    ZelApp& app() const { return session()->app(); }
    AppRoot* root() const { return session()->root(); }

    // Stores a login record as a successful login would.
    void storeLogin(const ServerProcess::Account& account) {
        LoginInfo info(*m_storage);
        info.uid = account.uid;
        info.token = account.token;
        info.name = account.name;
        info.shortNo = account.shortNo;
        info.save();
        bool written = false;
        m_storage->secrets().whenIdle([&] { written = true; });
        ASSERT_TRUE(waitUntil([&] { return written; }));
    }

    std::optional<QString> storedToken() {
        LoginInfo info(*m_storage);
        bool done = false;
        info.loadAsync([&] { done = true; });
        waitUntil([&] { return done; });
        return info.token.isEmpty() ? std::nullopt : std::optional<QString>(info.token);
    }

    static inline std::unique_ptr<ServerProcess> s_server;
    QTemporaryDir m_dir;
    std::unique_ptr<StorageService> m_storage;
    RecordingNotifier m_notifier;
    CountingTone m_tone;
    std::unique_ptr<SessionHost> m_host;
    QPointer<QWidget> m_window;
};

} // namespace zel::test
