/*
 * SetUp points the stored origin at the fake server, so each session's API calls land there, and
 * then builds a session. makeSession always tears down the app before the core, because the app is
 * constructed over the core and the storage. It then registers the new app as the shared instance,
 * wires the recording fakes in, and counts restart requests instead of restarting. The helpers
 * look up requests by path below /v1/, and settle sends one extra request that later counts can
 * exclude.
 */
#pragma once

// A session of the application against a scripted business server: storage
// in a temporary folder, a real core (never connected unless a test says so),
// the data-source and base modules, and recording fakes for the interface.
#include "FakeHttpServer.h"
#include "app/base/BaseModule.h"
#include "app/core/ConversationContext.h"
#include "app/core/StorageService.h"
#include "app/core/ZelApp.h"
#include "app/datasource/DataSourceModule.h"
#include "sdk/ZelSDK.h"
#include "sdk/managers/ChannelManager.h"
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace zel::test {

struct RecordingNotifier : Notifier {
    // Tests set this to false to make notifications unavailable.
    bool offered = true;
    std::vector<DesktopNotification> shown;
    bool available() const override { return offered; }
    void show(const DesktopNotification& n) override { shown.push_back(n); }
};

struct RecordingTone : TonePlayer {
    int played = 0;
    void play() override { ++played; }
};

struct RecordingToaster : Toaster {
    QStringList errors;
    // Error toasts are kept apart from the other kinds, so a test can check errors alone.
    QStringList others;
    void error(const QString& text) override { errors << text; }
    void success(const QString& text) override { others << text; }
    void warning(const QString& text) override { others << text; }
    void info(const QString& text) override { others << text; }
};

struct RecordingClipboard : Clipboard {
    QStringList texts;
    void setText(const QString& text) override { texts << text; }
};

struct RecordingContext : ConversationContext {
    Channel current;
    QStringList calls;
    // revoke calls its completion only when an answer is set. Without one, the completion is never
    // called.
    std::optional<APIResult<Json>> revokeAnswer;
    Channel channel() const override { return current; }
    void reply(const MessagePtr& m) override { calls << "reply:" + m->clientMsgNo; }
    void fowardMessageUI(const MessagePtr& m) override { calls << "forward:" + m->clientMsgNo; }
    void setEditOn(bool on) override { calls << QStringLiteral("edit:%1").arg(on); }
    void checkedMessage(const MessagePtr& m, bool checked) override {
        calls << QStringLiteral("check:%1:%2").arg(m->clientMsgNo).arg(checked);
    }
    void revokeMessage(const MessagePtr& m, APICompletion<Json> done) override {
        calls << "revoke:" + m->clientMsgNo;
        if (revokeAnswer && done) {
            done(*revokeAnswer);
        }
    }
};

class AppFixture : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the temporary folder outlives the storage that
    // writes into it.
    QTemporaryDir dir;
    FakeHttpServer server;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<ZelSDK> sdk;
    std::unique_ptr<ZelApp> app;
    RecordingNotifier notifier;
    RecordingTone tone;
    RecordingToaster toaster;
    RecordingClipboard clipboard;
    int restarts = 0;
    // This pointer does not own the module; the app keeps it alive through the registered
    // shared_ptr.
    BaseModule* base = nullptr;

    void SetUp() override {
        // Any path without its own answer gets 200 with an empty object.
        server.handler = [](const RecordedRequest&) { return FakeResponse{200, "{}"}; };
        storage = std::make_unique<StorageService>(dir.path(), SecretStore::Backend::FileOnly);
        storage->setItem(QStringLiteral("server/origin"), server.origin());
        makeSession();
    }

    void TearDown() override {
        // The shared instance is cleared first so nothing can reach an app that is being
        // destroyed. The app goes before the core it refers to.
        ZelApp::setShared(nullptr);
        app.reset();
        sdk.reset();
    }

    // A fresh session: logged in as "me" unless loggedIn is false.
    void makeSession(bool loggedIn = true, bool withModules = true) {
        app.reset();
        sdk.reset();
        sdk = std::make_unique<ZelSDK>();
        app = std::make_unique<ZelApp>(*sdk, *storage);
        ZelApp::setShared(app.get());
        // The order of this list is the order of the seam fields.
        app->setSeams({&notifier, &tone, &toaster, &clipboard, nullptr});
        app->setRestartHandler([this] { ++restarts; });
        if (loggedIn) {
            app->loginInfo().uid = QStringLiteral("me");
            app->loginInfo().token = QStringLiteral("tk");
            // The core gets the uid but not the token. A test that connects sets the token itself.
            sdk->config().uid = QStringLiteral("me");
        }
        if (withModules) {
            auto baseModule = std::make_shared<BaseModule>(*app);
            base = baseModule.get();
            app->registerModule(baseModule);
            app->registerModule(std::make_shared<DataSourceModule>(*app));
        }
    }

    // Waits until the server has seen n requests to the path (below /v1/).
    bool waitRequests(const QString& path, int n = 1, int timeoutMs = 10000) {
        return QTest::qWaitFor([&] { return server.count("/v1/" + path) >= n; }, timeoutMs);
    }
    const RecordedRequest* lastRequest(const QString& path) { return server.last("/v1/" + path); }
    Json lastBody(const QString& path) {
        const RecordedRequest* r = lastRequest(path);
        // A request with an empty body gives JSON null, and a path that was never requested gives
        // a null Json.
        return r ? Json::parse(r->body.isEmpty() ? QByteArray("null") : r->body) : Json();
    }
    // Lets pending replies arrive (for checks that something did not happen).
    void settle() {
        // A request sent now is answered and delivered before this returns.
        bool done = false;
        // "settle" has no route of its own, so the default handler answers it.
        app->apiClient().get(QStringLiteral("settle"), [&](APIResult<Json>) { done = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    }
    int requestsExceptSettle() const {
        int n = 0;
        for (const RecordedRequest& r : server.requests) {
            // Settle probes are left out, so counts reflect only requests made by the code under
            // test.
            n += r.path() != QLatin1String("/v1/settle") ? 1 : 0;
        }
        return n;
    }

    MessagePtr message(const QString& clientMsgNo, const Channel& channel, const QString& from,
                       MessageContentPtr content) {
        auto m = std::make_shared<Message>();
        m->clientMsgNo = clientMsgNo;
        m->channel = channel;
        m->fromUID = from;
        m->content = std::move(content);
        m->timestamp = QDateTime::currentSecsSinceEpoch();
        return m;
    }

    ChannelInfoPtr cacheInfo(const Channel& channel, const QString& displayName,
                             bool mute = false) {
        auto info = std::make_shared<ChannelInfo>();
        info->channel = channel;
        info->title = displayName;
        info->mute = mute;
        info->orgData = {{"displayName", displayName.toStdString()}};
        // The info goes into the core's channel cache, where lookups by channel will return it.
        // displayName is also placed in orgData.
        sdk->channelManager().setChannleInfoForCache(info);
        return info;
    }
};

} // namespace zel::test
