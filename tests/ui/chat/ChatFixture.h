/*
 * Sets up, for each test, an application and core over a temporary storage directory and a
 * recording HTTP server, then takes them down again in an order that keeps each shared instance
 * from pointing at a destroyed object. The provider's callbacks read the fixture's fields when
 * they run, so a test fills syncResult, syncFails, infos or infoDeferred before it starts a sync
 * or lets an information request happen. Static helpers build channels, messages and
 * conversations. addInfo and cacheInfo decide whether information reaches the core only on request
 * or at once, and rebuild and order drive and read a ChatVM.
 */
#pragma once

// The chat page's view model and widgets over a real core and application
// whose business server is scripted: conversations and channel information
// come from in-memory tables the test fills, setting and conversation
// requests go to a recording HTTP server.
#include "FakeHttpServer.h"
#include "UiTestUtil.h"
#include "app/base/BaseModule.h"
#include "app/core/StorageService.h"
#include "app/core/ZelApp.h"
#include "app/datasource/DataSourceModule.h"
#include "app/vm/ChatVM.h"
#include "sdk/ZelSDK.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/managers/ConversationManager.h"
#include "sdk/model/MessageText.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ImageLoader.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace zel::test {

// Collects error toasts in arrival order so tests can compare them with the server's message;
// success, warning and info toasts are dropped.
struct RecordingToaster : Toaster {
    QStringList errors;
    void error(const QString& text) override { errors << text; }
    void success(const QString&) override {}
    void warning(const QString&) override {}
    void info(const QString&) override {}
};

class ChatFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeHttpServer server;
    std::unique_ptr<StorageService> storage;
    std::unique_ptr<ZelSDK> sdk;
    std::unique_ptr<ZelApp> app;
    RecordingToaster toaster;
    InstantMotion instant;

    // What the scripted provider answers.
    QList<RecentConversationPtr> syncResult;
    // When true, the sync answers a failure whose text is "offline" in place of syncResult.
    bool syncFails = false;
    // A key with no entry answers a null ChannelInfoPtr, since QHash::value returns a
    // default-constructed value.
    QHash<QString, ChannelInfoPtr> infos; // channel key -> information
    bool infoDeferred = false;            // answer from the event loop
    // Counts every information request, deferred or not.
    int infoRequests = 0;

    void SetUp() override {
        // Any request that no route of the server overrides succeeds with an empty JSON object.
        server.handler = [](const RecordedRequest&) { return FakeResponse{200, "{}"}; };
        storage = std::make_unique<StorageService>(dir.path(), SecretStore::Backend::FileOnly);
        // The server's origin is stored before the application is built over this storage.
        storage->setItem(QStringLiteral("server/origin"), server.origin());
        sdk = std::make_unique<ZelSDK>();
        // Each shared instance is set right after its object exists, and TearDown clears it before
        // the object goes.
        ZelSDK::setShared(sdk.get());
        app = std::make_unique<ZelApp>(*sdk, *storage);
        ZelApp::setShared(app.get());
        // Only the toaster seam is filled, so error toasts end up in toaster.errors.
        app->setSeams({nullptr, nullptr, &toaster, nullptr, nullptr});
        // The viewer is "me" both in the login and in the core's configuration; the revoke texts
        // in ChatVMTest compare sender and revoker with this uid.
        app->loginInfo().uid = QStringLiteral("me");
        app->loginInfo().token = QStringLiteral("tk");
        sdk->config().uid = QStringLiteral("me");
        app->registerModule(std::make_shared<BaseModule>(*app));
        app->registerModule(std::make_shared<DataSourceModule>(*app));

        SDKProvider& provider = sdk->config().provider;
        // Answers synchronously, inside the call that asked for the sync.
        provider.syncConversationsCallback = [this](const Json&,
                                                    Completion<QList<RecentConversationPtr>> done) {
            if (syncFails) {
                done(Failure{QStringLiteral("offline")});
            } else {
                done(syncResult);
            }
        };
        provider.channelInfoCallback = [this](const Channel& channel,
                                              Completion<ChannelInfoPtr> done) {
            ++infoRequests;
            // Without deferral the answer comes inside the request, so the caller has the
            // information before the request returns.
            if (!infoDeferred) {
                done(infos.value(channel.getChannelKey()));
                return;
            }
            // The lambda copies the channel and the completion and looks infos up only when the
            // timer fires 1 ms later from the event loop, so an entry added in between is
            // answered.
            QTimer::singleShot(
                    1, [this, channel, done] { done(infos.value(channel.getChannelKey())); });
        };
        // Leaves the reminder sync without a callback.
        provider.syncRemindersCallback = {};
        Theme::instance().apply(ThemeMode::light);
    }

    void TearDown() override {
        // Avatars on their way finish first: the network's worker thread
        // cannot tidy up after the program has ended.
        waitUntil([] { return ImageLoader::instance().pending() == 0; }, 10000);
        // Pending events run while the application and core still exist.
        drainEvents();
        // Clearing the shared instance first means it never points at a destroyed application; the
        // core follows the same order.
        ZelApp::setShared(nullptr);
        // Reset explicitly here: otherwise reverse declaration order would destroy toaster before
        // app, which was handed a pointer to it.
        app.reset();
        ZelSDK::setShared(nullptr);
        sdk.reset();
    }

    static qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

    static Channel person(const QString& id) { return Channel(id, ChannelTypePerson); }
    static Channel group(const QString& id) { return Channel(id, ChannelTypeGroup); }

    // Without a clientMsgNo the number is "c-" + channel id + text, e.g. person("a") with "hi"
    // gives "c-ahi". Two messages with the same channel and text therefore share one number; pass
    // clientMsgNo to tell them apart.
    static MessagePtr textMessage(const Channel& channel, const QString& text,
                                  const QString& from = QStringLiteral("other"),
                                  const QString& clientMsgNo = {}) {
        MessagePtr message = ZelSDK::newMessage();
        message->channel = channel;
        message->fromUID = from;
        message->clientMsgNo = clientMsgNo.isEmpty()
                                       ? QStringLiteral("c-") + channel.channelID + text
                                       : clientMsgNo;
        auto content = ZelSDK::newMessageText(text);
        // The content object carries type 1 and the text alongside the MessageText built from it.
        content->contentObj = Json{{"type", 1}, {"content", text.toStdString()}};
        message->content = content;
        message->timestamp = nowSeconds();
        return message;
    }

    // The pin is stored as the integer 1 or 0 under "top" in extra, and ChatVMTest shows that only
    // the integer 1 pins. A non-empty text adds a last message whose timestamp is set to the
    // conversation's, so the two agree.
    static RecentConversationPtr conversation(const Channel& channel, std::int64_t timestamp,
                                              bool top = false, int unread = 0,
                                              const QString& text = {}) {
        auto c = std::make_shared<RecentConversation>();
        c->channel = channel;
        c->timestamp = timestamp;
        c->unread = unread;
        c->extra = Json{{"top", top ? 1 : 0}};
        if (!text.isEmpty()) {
            c->lastMessage = textMessage(channel, text);
            c->lastMessage->timestamp = timestamp;
        }
        return c;
    }

    // Stores the information only in infos, replacing any entry for the same channel key, so the
    // core learns it only when the provider is asked. The logo is a file URL that does not exist.
    ChannelInfoPtr addInfo(const Channel& channel, const QString& title, bool top = false,
                           bool mute = false) {
        auto info = std::make_shared<ChannelInfo>();
        info->channel = channel;
        info->title = title;
        info->top = top;
        info->mute = mute;
        info->logo = QStringLiteral("file:///nonexistent/") + channel.channelID + ".png";
        info->orgData = Json{{"displayName", title.toStdString()}};
        infos.insert(channel.getChannelKey(), info);
        return info;
    }

    // Caches the information as a conversation sync would.
    ChannelInfoPtr cacheInfo(const Channel& channel, const QString& title, bool top = false,
                             bool mute = false) {
        ChannelInfoPtr info = addInfo(channel, title, top, mute);
        // Puts it into the core's cache as well, so readers find it without a provider request.
        sdk->channelManager().setChannleInfoForCache(info);
        return info;
    }

    // The view model's list rebuilt from syncResult.
    void rebuild(ChatVM& vm) {
        bool done = false;
        vm.reloadRequestConversationList([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }

    // Channel ids in the view model's current list order, for comparing with expected lists.
    static QStringList order(const ChatVM& vm) {
        QStringList ids;
        for (const ConversationWrapPtr& wrap : vm.conversations()) {
            ids << wrap->channel().channelID;
        }
        return ids;
    }
};

} // namespace zel::test
