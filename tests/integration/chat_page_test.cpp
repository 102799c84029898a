// The chat page in a client window against a real zelchat-server: the list
// fills once connected, another user's message moves its conversation up
// with its unread count and the tab badge, and pinning from the context menu
// reorders once the server's channel update has arrived.
#include "ShellFixture.h"
#include "sdk/ZelSDK.h"
#include "sdk/chat/ChatManager.h"
#include "sdk/connect/ConnectManager.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/managers/ConversationManager.h"
#include "sdk/proto/SendackPacket.h"
#include "ui/chat/ChatContentPage.h"
#include "ui/chat/ChatPage.h"
#include "ui/chat/ConversationList.h"
#include "ui/main/MainScreen.h"
#include "ui/main/MainTabBar.h"
#include "ui/nav/VekBase.h"
#include "ui/nav/VekLayout.h"
#include "ui/nav/VekViewQueue.h"
#include "ui/widgets/ContextMenus.h"

#include <QDateTime>

using namespace zel;
using namespace zel::test;

namespace {

// Upper bound in milliseconds for every wait in this file.
constexpr int kWait = 15000;

// Another user's messaging core.
class Peer {
public:
    // The peer builds its SDK directly from the account's uid, token and the server's websocket
    // address, with no application around it. Nothing connects until connect().
    Peer(const ServerProcess::Account& account, const QString& wsAddr) {
        SDKConfig config;
        config.uid = account.uid;
        config.token = account.token;
        config.addr = wsAddr;
        config.reconnectDelay = 200;
        sdk = std::make_unique<ZelSDK>(std::move(config));
        sdk->connectManager().addConnectStatusListener([this](ConnectStatus status, int) {
            connected = status == ConnectStatus::Connected;
        });
    }
    // Disconnects on destruction. The fixture resets peers before ShellFixture's teardown.
    ~Peer() { sdk->disconnect(); }

    bool connect() {
        sdk->connect();
        return waitUntil([&] { return connected; }, kWait);
    }
    // Sends and waits for the server's acknowledgement.
    bool send(const QString& to, const QString& text) {
        const MessagePtr m = sdk->chatManager().send(ZelSDK::newMessageText(text),
                                                     Channel(to, ChannelTypePerson));
        bool acked = false;
        // The listener is added after the send call. The ack still arrives through the event loop
        // during waitUntil, and acked stays true once a matching clientSeq is seen.
        const ListenerToken token =
                sdk->chatManager().addMessageStatusListener([&](const SendackPacket& ack) {
                    acked = acked || std::int64_t(ack.clientSeq) == m->clientSeq;
                });
        const bool ok = waitUntil([&] { return acked; }, kWait);
        // Removed before returning because the lambda refers to the locals acked and m.
        sdk->chatManager().removeMessageStatusListener(token);
        return ok;
    }

    std::unique_ptr<ZelSDK> sdk;
    bool connected = false;
};

class ChatPageIntegration : public ShellFixture {
public:
    void SetUp() override {
        ShellFixture::SetUp();
        me = server().registerUser(QStringLiteral("我"));
        bob = server().registerUser(QStringLiteral("Bob"));
        carol = server().registerUser(QStringLiteral("Carol"));
        ASSERT_TRUE(me.ok() && bob.ok() && carol.ok());
        // The login is stored before any window opens, so the window starts logged in as me.
        storeLogin(me);
        bobPeer = std::make_unique<Peer>(bob, server().wsAddr());
        carolPeer = std::make_unique<Peer>(carol, server().wsAddr());
        // Both peers must be connected before openWithTwoConversations sends anything.
        ASSERT_TRUE(bobPeer->connect());
        ASSERT_TRUE(carolPeer->connect());
    }

    void TearDown() override {
        bobPeer.reset();
        carolPeer.reset();
        ShellFixture::TearDown();
    }

    ChatPage* chatPage() const {
        MainScreen* main = root()->mainScreen();
        // The chat page is the main screen's page for the path "/". The result is null when there
        // is no main screen.
        return main ? qobject_cast<ChatPage*>(main->page(QStringLiteral("/"))) : nullptr;
    }
    ConversationList& list() const { return *chatPage()->list(); }

    QStringList rowIds() const {
        QStringList ids;
        for (const ConversationWrapPtr& wrap : chatPage()->vm().conversations()) {
            ids << wrap->channel().channelID;
        }
        return ids;
    }

    int chatTabBadge() const {
        for (MainTabItem* item : root()->mainScreen()->tabBar()->items()) {
            // The chat tab is found by its id. A missing badge counts as 0, and -1 means no chat
            // tab exists.
            if (item->menus().id == QLatin1String("chat")) {
                return item->menus().badge.value_or(0);
            }
        }
        return -1;
    }

    // Carol, then (a second later) Bob write to me; the window opens after.
    void openWithTwoConversations() {
        // Carol writes first and Bob second, so Bob's conversation is newer and sorts first.
        ASSERT_TRUE(carolPeer->send(me.uid, QStringLiteral("早上好")));
        const qint64 sent = QDateTime::currentSecsSinceEpoch();
        // Distinct seconds, so the order does not depend on a tie.
        ASSERT_TRUE(waitUntil([&] { return QDateTime::currentSecsSinceEpoch() > sent; }, 3000));
        ASSERT_TRUE(bobPeer->send(me.uid, QStringLiteral("晚上好")));
        // The window opens only after both messages, so the list fills from the sync, not from
        // live messages.
        openWindow();
        ASSERT_NE(chatPage(), nullptr);
        ASSERT_TRUE(waitUntil([&] { return rowIds().size() == 2; }, kWait));
    }

    ServerProcess::Account me, bob, carol;
    std::unique_ptr<Peer> bobPeer, carolPeer;
};

TEST_F(ChatPageIntegration, TheListFillsAfterConnecting) {
    openWithTwoConversations();
    EXPECT_EQ(rowIds(), QStringList({bob.uid, carol.uid}));
    // Names arrive with the channel information.
    ASSERT_TRUE(waitUntil(
            [&] {
                return list().rowTexts(0, RowPiece::Kind::Title) == QStringList{"Bob"} &&
                       list().rowTexts(1, RowPiece::Kind::Title) == QStringList{"Carol"};
            },
            kWait));
    EXPECT_EQ(list().rowTexts(0, RowPiece::Kind::Content), QStringList({"晚上好"}));
    EXPECT_EQ(list().rowTexts(1, RowPiece::Kind::Content), QStringList({"早上好"}));
    // One unread message each, so the tab badge is their sum, 2.
    EXPECT_EQ(list().rowTexts(0, RowPiece::Kind::Badge), QStringList({"1"}));
    EXPECT_EQ(chatTabBadge(), 2);

    // Opening one puts its page on the right.
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, list().rowRect(1).center());
    VekViewQueue& right = root()->mainScreen()->vekLayout()->rightQueue();
    ASSERT_EQ(right.viewCount(), 1);
    auto* content = qobject_cast<ChatContentPage*>(right.topView());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->key(), carol.uid + "-1");
    EXPECT_TRUE(waitUntil([&] { return content->displayName() == "Carol"; }, kWait));
}

TEST_F(ChatPageIntegration, AMessageMovesItsConversationUpWithItsBadges) {
    openWithTwoConversations();
    ASSERT_EQ(rowIds(), QStringList({bob.uid, carol.uid}));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    // Waits for the next second, so Carol's new message is strictly later than Bob's.
    ASSERT_TRUE(waitUntil([&] { return QDateTime::currentSecsSinceEpoch() > before; }, 3000));

    ASSERT_TRUE(carolPeer->send(me.uid, QStringLiteral("在吗？")));
    ASSERT_TRUE(waitUntil([&] { return rowIds().value(0) == carol.uid; }, kWait));
    EXPECT_EQ(rowIds(), QStringList({carol.uid, bob.uid}));
    EXPECT_EQ(list().rowTexts(0, RowPiece::Kind::Content), QStringList({"在吗？"}));
    // Carol's badge holds her earlier unread message plus this one. The tab total is 3: her 2 plus
    // Bob's 1.
    EXPECT_EQ(list().rowTexts(0, RowPiece::Kind::Badge), QStringList({"2"}));
    EXPECT_TRUE(waitUntil([&] { return chatTabBadge() == 3; }, kWait)) << chatTabBadge();
}

TEST_F(ChatPageIntegration, ALiveMessageNotifiesAndAClickOpensItsConversation) {
    openWithTwoConversations();
    // Counts are taken first because the earlier messages may already have notified.
    const int tones = m_tone.plays;
    const int shown = m_notifier.shown.size();
    ASSERT_TRUE(carolPeer->send(me.uid, QStringLiteral("明天见")));
    ASSERT_TRUE(waitUntil([&] { return m_notifier.shown.size() > shown; }, kWait));
    // Exactly one tone plays for this message.
    EXPECT_EQ(m_tone.plays, tones + 1);
    const DesktopNotification n = m_notifier.shown.last();
    EXPECT_EQ(n.body, QStringLiteral("明天见"));
    EXPECT_EQ(n.tag, QStringLiteral("tag"));
    EXPECT_EQ(n.closeAfterMs, 5000);
    // The conversation list has the sender's information by now.
    EXPECT_EQ(n.title, QStringLiteral("Carol"));

    ASSERT_TRUE(n.onClick);
    // Calling the notification's click handler opens Carol's conversation, just as a click on the
    // row does.
    n.onClick();
    VekViewQueue& right = root()->mainScreen()->vekLayout()->rightQueue();
    ASSERT_TRUE(waitUntil([&] { return right.viewCount() == 1; }, kWait));
    auto* content = qobject_cast<ChatContentPage*>(right.topView());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->key(), carol.uid + "-1");
}

TEST_F(ChatPageIntegration, PinningFromTheMenuReordersAfterTheChannelUpdate) {
    openWithTwoConversations();
    ASSERT_EQ(rowIds(), QStringList({bob.uid, carol.uid}));
    // The pin entry acts once the row's channel information is there.
    ChannelManager& channels = session()->sdk().channelManager();
    ASSERT_TRUE(waitUntil(
            [&] {
                return channels.getChannelInfo(Channel(carol.uid, ChannelTypePerson)) != nullptr;
            },
            kWait));

    list().openContextMenu(1, list().rowRect(1).center());
    ContextMenus* menu = list().contextMenus();
    ASSERT_TRUE(menu->isShow());
    ASSERT_EQ(menu->menus().value(0).title, "置顶");
    // Triggering the first entry hides the menu. The order stays as it was until the server's
    // channel update arrives.
    menu->trigger(0);
    EXPECT_FALSE(menu->isShow());
    // Nothing moves before the server says so.
    EXPECT_EQ(rowIds(), QStringList({bob.uid, carol.uid}));

    ASSERT_TRUE(waitUntil([&] { return rowIds().value(0) == carol.uid; }, kWait));
    // Once the update has arrived, Carol's channel is marked top, and the menu's first entry
    // changes to the unpin text.
    EXPECT_TRUE(channels.getChannelInfo(Channel(carol.uid, ChannelTypePerson))->top);
    list().openContextMenu(0, list().rowRect(0).center());
    EXPECT_EQ(menu->menus().value(0).title, "取消置顶");
    // Hidden so the menu is not left open when the test ends.
    menu->hideMenu();
}

} // namespace
