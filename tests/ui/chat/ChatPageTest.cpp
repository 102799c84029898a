// The chat page's header and "+" popover, and the conversation page that
// opening a conversation puts on the right.
#include "ui/chat/ChatPage.h"
#include "ChatFixture.h"
#include "ui/chat/ChatContentPage.h"
#include "ui/chat/ChatMenusPopover.h"
#include "ui/chat/ConversationList.h"
#include "ui/widgets/AvatarView.h"
#include "ui/widgets/IconButton.h"

#include <QAbstractButton>

using namespace zel;
using namespace zel::test;

namespace {

// Holds the window that owns each page through Qt parenting. TearDown drops it before the
// fixture's TearDown so the widgets are destroyed while the application still exists.
class ChatPageTest : public ChatFixture {
protected:
    std::unique_ptr<QWidget> window;

    // The page fills a 450 × 600 window; the returned pointer belongs to window and dies with it.
    ChatPage* openPage() {
        window = std::make_unique<QWidget>();
        window->resize(450, 600);
        auto* page = new ChatPage(*app, window.get());
        page->setGeometry(window->rect());
        window->show();
        return page;
    }

    void TearDown() override {
        window.reset();
        ChatFixture::TearDown();
    }
};

TEST_F(ChatPageTest, AddPopoverListsChatMenusInSortOrder) {
    // Two entries sit around the base module's sort 0: "test.late" registers at 50 and
    // "test.early" at -1, each entry's own sort matching its registration. The actions capture ran
    // by reference and record which entry ran.
    QStringList ran;
    app->chatMenusRegister(
            QStringLiteral("test.late"),
            [&](const std::any&) {
                return std::optional<ChatMenus>({QStringLiteral("plus"), QStringLiteral("最后"), 50,
                                                 [&] { ran << "late"; }});
            },
            50);
    app->chatMenusRegister(
            QStringLiteral("test.early"),
            [&](const std::any&) {
                return std::optional<ChatMenus>({QStringLiteral("search"),
                                                 QStringLiteral("添加朋友"), -1,
                                                 [&] { ran << "early"; }});
            },
            -1);
    ChatPage* page = openPage();
    // The conversation list carries its object name for lookup.
    EXPECT_EQ(page->list()->objectName(), "zel-conversationlist");

    // Clicking the add button makes page->popover() non-null; after each close it returns null
    // again, which the later checks rely on.
    click(page->addButton());
    ChatMenusPopover* popover = page->popover();
    ASSERT_NE(popover, nullptr);
    QStringList titles;
    for (const ChatMenus& m : popover->menus()) {
        titles << m.title;
    }
    // The base module's "发起群聊" has sort 0.
    EXPECT_EQ(titles, QStringList({"添加朋友", "发起群聊", "最后"}));
    // Below the button, right edges level.
    const QRect box =
            popover->geometry().adjusted(ChatMenusPopover::kShadow, ChatMenusPopover::kShadow,
                                         -ChatMenusPopover::kShadow, -ChatMenusPopover::kShadow);
    // kShadow comes off each side of the popover's geometry to give the visible box. Its right
    // pixel must equal the button's right pixel, x + width - 1 in window coordinates, and its top
    // must lie strictly below the button's bottom pixel.
    const QPoint button = page->addButton()->mapTo(window.get(), QPoint(0, 0));
    EXPECT_EQ(box.right(), button.x() + page->addButton()->width() - 1);
    EXPECT_GT(box.top(), button.y() + page->addButton()->height() - 1);

    // A click beside it closes it.
    QWidget* mask = window->findChild<QWidget*>(QStringLiteral("zel-chatmenus-mask"));
    ASSERT_NE(mask, nullptr);
    // The click lands on the mask at (5, 500) in its own coordinates, near the left edge and low
    // in the 600-pixel window, away from the popover box.
    QTest::mouseClick(mask, Qt::LeftButton, {}, QPoint(5, 500));
    EXPECT_EQ(page->popover(), nullptr);
    EXPECT_FALSE(page->vm().showAddPopover());

    // Choosing an entry closes it and runs the entry.
    click(page->addButton());
    ASSERT_NE(page->popover(), nullptr);
    // itemRect(2) is the third entry in sort order, the one registered with sort 50, so ran
    // records "late" only.
    QTest::mouseClick(page->popover(), Qt::LeftButton, {}, page->popover()->itemRect(2).center());
    EXPECT_EQ(ran, QStringList({"late"}));
    EXPECT_EQ(page->popover(), nullptr);

    // The button toggles.
    click(page->addButton());
    click(page->addButton());
    EXPECT_FALSE(page->vm().showAddPopover());
}

TEST_F(ChatPageTest, ShowConversationPutsAKeyedContentPageOnTheRight) {
    const Channel a = person("a");
    cacheInfo(a, QStringLiteral("Alice"));
    // The builder wraps a new ChatContentPage as a QWidget* in std::any, which is what the replace
    // handler below casts back.
    app->endpoints().setConversationPageBuilder([&](const Channel& channel, std::int64_t seq) {
        return std::any(static_cast<QWidget*>(new ChatContentPage(*app, channel, seq)));
    });
    std::unique_ptr<QWidget> shown;
    QString key;
    // The right route's replacement receives a KeyedView. shown takes ownership of its view, so
    // the page is deleted at the end of the test.
    app->routeRight().setReplaceToRoot([&](const std::any& v) {
        const auto& keyed = std::any_cast<const KeyedView&>(v);
        key = keyed.key;
        shown.reset(std::any_cast<QWidget*>(keyed.view));
    });
    // Unread 3 up to seq 10: the page starts at the first unread message.
    auto c = conversation(a, nowSeconds(), false, 3, QStringLiteral("x"));
    c->lastMessage->messageSeq = 10;
    syncResult = {c};
    ChatPage* page = openPage();
    rebuild(page->vm());
    // Clicking the only row builds the page through the builder and hands it to the replace
    // handler at once, so shown is set when the call returns.
    page->vm().onConversationClick(page->vm().conversations()[0]);

    ASSERT_TRUE(shown);
    auto* content = qobject_cast<ChatContentPage*>(shown.get());
    ASSERT_NE(content, nullptr);
    // The route's key and the page's own key are both "a-1" for person "a".
    EXPECT_EQ(key, "a-1");
    EXPECT_EQ(content->key(), "a-1");
    // The located seq is the last message's seq 10 minus unread 3.
    EXPECT_EQ(content->initLocateMessageSeq(), 7);
    EXPECT_EQ(content->displayName(), "Alice");
    // Opening also records the channel as app->openChannel.
    EXPECT_EQ(app->openChannel, a);
}

// Places a ChatContentPage where the chat page's right pane would be.
class ChatContentPageTest : public ChatFixture {
protected:
    std::unique_ptr<QWidget> window;
    ChatContentPage* page = nullptr;

    // Windows no wider than kSmallWindow give the page the whole width. Wider ones start it at x =
    // 550, e.g. 1200 gives a 650-pixel page and 1400 an 850-pixel one. Each call replaces window,
    // and the old window deletes its page.
    void open(int windowWidth, const Channel& channel = Channel("a", ChannelTypePerson)) {
        window = std::make_unique<QWidget>();
        window->resize(windowWidth, 700);
        page = new ChatContentPage(*app, channel, 0, window.get());
        // A slide duration of 0 makes panel changes complete at once.
        page->setSlideDuration(0);
        // The right pane: what is left of the 100 + 450 px on the left, or
        // all of a small window.
        const int x = windowWidth <= ChatContentPage::kSmallWindow ? 0 : 550;
        page->setGeometry(x, 0, windowWidth - x, 700);
        window->show();
    }

    void TearDown() override {
        window.reset();
        ChatFixture::TearDown();
    }
};

TEST_F(ChatContentPageTest, HeaderShowsTheChannelAndItsItems) {
    addInfo(person("a"), QStringLiteral("Alice"));
    // With deferral the information is not in the cache while the page is built, which is why
    // displayName starts empty below.
    infoDeferred = true;
    // Counts builder calls; opening the page builds the registered item exactly once.
    int builds = 0;
    app->endpoints().registerChannelHeaderRightItem(
            QStringLiteral("test.call"),
            [&](const ChannelParam& param) {
                ++builds;
                auto* w = new QWidget();
                w->setObjectName(QStringLiteral("call-") + param.channel.channelID);
                return std::any(w);
            },
            10);
    // A builder returning an empty std::any yields no widget, which is why only one right item
    // shows though two are registered.
    app->endpoints().registerChannelHeaderRightItem(
            QStringLiteral("test.none"), [](const ChannelParam&) { return std::any(); }, 0);
    open(1200);
    EXPECT_EQ(builds, 1);
    ASSERT_EQ(page->headerRightItems().size(), 1);
    EXPECT_EQ(page->headerRightItems()[0]->objectName(), "call-a");
    EXPECT_EQ(page->headerRightItems()[0]->size(), QSize(40, 40));
    // The header is 95 pixels high, and the message area starts right under it at y = 95.
    EXPECT_EQ(page->header()->height(), 95);
    EXPECT_EQ(page->avatar()->size(), QSize(50, 50));
    // The "more" mark is the last thing on the right.
    EXPECT_GT(page->moreButton()->x(), page->headerRightItems()[0]->x());

    // Not cached: asked for, and shown once it arrives.
    EXPECT_EQ(page->displayName(), "");
    ASSERT_TRUE(waitUntil([&] { return page->displayName() == "Alice"; }));
    // Either address form is accepted for the avatar.
    EXPECT_TRUE(page->avatar()->url().contains("users/a/avatar") ||
                page->avatar()->url().contains("a.png"));
    // At width 1200, above kSmallWindow, the back button stays hidden.
    EXPECT_FALSE(page->backButton()->isVisible());
    EXPECT_EQ(page->messageArea()->objectName(), "zel-conversation");
    EXPECT_EQ(page->messageArea()->geometry().top(), 95);
}

TEST_F(ChatContentPageTest, AHeaderClickTogglesTheSettingsPanel) {
    open(1400);
    EXPECT_FALSE(page->settingsOpen());
    EXPECT_FALSE(page->settingsPanel()->isVisible());
    // (300, 40) lies within the header's 95-pixel height, so the click toggles the panel open.
    QTest::mouseClick(page->header(), Qt::LeftButton, {}, QPoint(300, 40));
    EXPECT_TRUE(page->settingsOpen());
    EXPECT_TRUE(page->settingsPanel()->isVisible());
    // The panel is 340 wide and flush with the page's right edge.
    EXPECT_EQ(page->settingsPanel()->width(), 340);
    EXPECT_EQ(page->settingsPanel()->geometry().right(), page->width() - 1);
    // The "more" mark is part of the header.
    QTest::mouseClick(page->moreButton(), Qt::LeftButton, {}, QPoint(17, 17));
    EXPECT_FALSE(page->settingsOpen());
    EXPECT_FALSE(page->settingsPanel()->isVisible());
}

TEST_F(ChatContentPageTest, ThePanelNarrowsWideWindowsAndOverlaysNarrowOnes) {
    struct Case {
        int window;
        bool overlays;
    };
    // The boundary lies between windows 1275 and 1276, page widths 725 and 726 after the 550-pixel
    // left part. From 1276 up the panel takes 340 pixels off the message area; below that it
    // overlays the area and the width stays.
    for (const Case& c : QList<Case>{{1276, false}, {1400, false}, {1275, true}, {1000, true}}) {
        // Each open() builds a new window and page, so cases do not share state.
        open(c.window);
        const int full = page->messageArea()->width();
        page->setSettingsOpen(true);
        EXPECT_EQ(page->panelOverlays(), c.overlays) << c.window;
        EXPECT_EQ(page->messageArea()->width(), c.overlays ? full : full - 340) << c.window;
        // Closing must restore the full width in both modes.
        page->setSettingsOpen(false);
        EXPECT_EQ(page->messageArea()->width(), full) << c.window;
    }
}

TEST_F(ChatContentPageTest, ThePanelSlidesIn) {
    open(1400);
    // With a 150 ms slide, progress is still below 1 right after opening and must reach exactly
    // 1.0 within 2 s, leaving the panel at width - 340.
    page->setSlideDuration(150);
    page->setSettingsOpen(true);
    EXPECT_LT(page->panelProgress(), 1.0);
    ASSERT_TRUE(waitUntil([&] { return page->panelProgress() == 1.0; }, 2000));
    EXPECT_EQ(page->settingsPanel()->x(), page->width() - 340);
}

TEST_F(ChatContentPageTest, SmallWindowsHaveABackButtonThatPops) {
    int pops = 0;
    // Counts pops of the right route.
    app->routeRight().setPop([&] { ++pops; });
    // 600 is at or below kSmallWindow, so the page fills the window and gets the back button.
    open(600);
    ASSERT_TRUE(page->backButton()->isVisible());
    click(page->backButton());
    EXPECT_EQ(pops, 1);
    EXPECT_FALSE(page->settingsOpen()); // its click does not reach the header

    // Only the window is resized; the page keeps its 600-pixel geometry. The button's visibility
    // still follows the window width: hidden at 1200, shown again at 640.
    window->resize(1200, 700);
    EXPECT_FALSE(page->backButton()->isVisible());
    window->resize(640, 700);
    EXPECT_TRUE(page->backButton()->isVisible());
}

} // namespace
