// The painted conversation list: what its rows show, that only rows in view
// are painted, that a reorder keeps the viewport, the context menu and the
// typing animation.
#include "ui/chat/ConversationList.h"
#include "ChatFixture.h"
#include "app/services/TypingManager.h"
#include "ui/chat/ChatPage.h"
#include "ui/widgets/ContextMenus.h"

#include <QScrollBar>
#include <QWheelEvent>

using namespace zel;
using namespace zel::test;

namespace {

using Kind = RowPiece::Kind;

// Fixture for the conversation list tests. openPage() must run before list() or any row query,
// because page stays null until then.
class ConversationListTest : public ChatFixture {
protected:
    // Owns the page: the page is created with this window as its Qt parent, so resetting the
    // window deletes the page and its list.
    std::unique_ptr<QWidget> window;
    // Not owned here. It is valid from openPage() until TearDown resets the window.
    ChatPage* page = nullptr;

    // A window with the chat page, its list filled from syncResult.
    void openPage(QSize size = QSize(450, 600)) {
        // The list is filled from syncResult only by the rebuild below. Later appends to
        // syncResult need another rebuild, as the context menu test does. Changes to an entry
        // already in syncResult show up in later row queries without one.
        window = std::make_unique<QWidget>();
        window->resize(size);
        page = new ChatPage(*app, window.get());
        page->setGeometry(window->rect());
        window->show();
        rebuild(page->vm());
    }
    // Dereferences page, so it needs a prior openPage().
    ConversationList& list() const { return *page->list(); }

    void TearDown() override {
        // The window, and with it the page built on *app, is destroyed before the fixture's own
        // teardown runs.
        window.reset();
        ChatFixture::TearDown();
    }

    // Returns the first piece of the given kind, or nullptr. The pointer points into the list
    // passed in. Calls such as piece(list().rowPieces(0), ...)->color are fine because the
    // temporary list lives until the end of the full expression.
    static const RowPiece* piece(const QList<RowPiece>& pieces, Kind kind) {
        for (const RowPiece& p : pieces) {
            if (p.kind == kind) {
                return &p;
            }
        }
        return nullptr;
    }
};

TEST_F(ConversationListTest, RowsShowNameTimeContentAndBadges) {
    // The last message is 30 hours old and there are 7 unread.
    const Channel a = person("a");
    syncResult = {conversation(a, nowSeconds() - 3600 * 30, false, 7, QStringLiteral("see you"))};
    openPage();
    // The info is cached after the page opens. The row reads it whenever pieces are asked for, so
    // the title and icon still appear.
    ChannelInfoPtr info = cacheInfo(a, QStringLiteral("Alice"));
    info->orgData["identityIcon"] = "./identity_icon/official.png";
    info->orgData["identitySize"] = Json{{"width", "18px"}, {"height", "18px"}};

    const QList<RowPiece> pieces = list().rowPieces(0);
    EXPECT_EQ(list().rowTexts(0, Kind::Title), QStringList({"Alice"}));
    ASSERT_NE(piece(pieces, Kind::Identity), nullptr);
    // The "18px" strings become an 18 x 18 rect. Because QRect::right() is the last pixel of the
    // name, the check below adds 1 before the 4 px gap.
    EXPECT_EQ(piece(pieces, Kind::Identity)->rect.size(), QSize(18, 18));
    // The identity icon sits 4 px right of the name.
    EXPECT_EQ(piece(pieces, Kind::Identity)->rect.left(),
              piece(pieces, Kind::Title)->rect.right() + 1 + 4);
    EXPECT_EQ(list().rowTexts(0, Kind::Content), QStringList({"see you"}));
    EXPECT_EQ(list().rowTexts(0, Kind::Badge), QStringList({"7"}));
    EXPECT_EQ(piece(pieces, Kind::Badge)->color, Theme::instance().palette().danger);
    EXPECT_EQ(piece(pieces, Kind::MutedBell), nullptr);
    // Only the presence of a time text is checked; its wording depends on the current clock.
    ASSERT_EQ(list().rowTexts(0, Kind::Time).size(), 1);
    EXPECT_FALSE(list().rowTexts(0, Kind::Time)[0].isEmpty());
    EXPECT_EQ(piece(pieces, Kind::Background)->color, QColor(Qt::white));

    // Muted: the bell, and a grey count.
    info->mute = true;
    // The info is changed in place, and the next query already shows the muted look.
    const QList<RowPiece> muted = list().rowPieces(0);
    ASSERT_NE(piece(muted, Kind::MutedBell), nullptr);
    EXPECT_EQ(piece(muted, Kind::MutedBell)->color, QColor(0xBF, 0xBF, 0xBF));
    EXPECT_EQ(piece(muted, Kind::Badge)->color, QColor(200, 200, 200));

    // No unread: no badge.
    syncResult[0]->unread = 0;
    // With 0 unread there is no badge. 7 was shown as is, while 120 is capped to "99+".
    EXPECT_TRUE(list().rowTexts(0, Kind::Badge).isEmpty());
    syncResult[0]->unread = 120;
    EXPECT_EQ(list().rowTexts(0, Kind::Badge), QStringList({"99+"}));
}

TEST_F(ConversationListTest, BackgroundsForPinnedAndSelectedInBothThemes) {
    syncResult = {conversation(person("a"), nowSeconds())};
    openPage();
    ChannelInfoPtr info = cacheInfo(person("a"), QStringLiteral("A"));
    // Reads the background of row 0 as it is right now, so each case below sees its own theme and
    // flags.
    const auto ground = [&] { return piece(list().rowPieces(0), Kind::Background)->color; };
    struct Case {
        ThemeMode mode;
        bool top;
        bool selected;
        QColor expected;
    };
    const QList<Case> cases = {
            {ThemeMode::light, false, false, QColor(Qt::white)},
            {ThemeMode::light, true, false, QColor(235, 239, 246)},
            {ThemeMode::light, true, true, QColor(0xBC, 0xCE, 0xF9)},
            {ThemeMode::dark, false, false, QColor(33, 33, 33)},
            {ThemeMode::dark, true, false, QColor(0x21, 0x28, 0x39)},
            {ThemeMode::dark, false, true, QColor(0x46, 0x50, 0x66)},
    };
    for (const Case& c : cases) {
        // Theme is a global instance. The loop ends in the dark theme, which is why the light
        // theme is applied again below.
        Theme::instance().apply(c.mode);
        info->top = c.top;
        // A row counts as selected when app->openChannel is its channel; nullopt selects nothing.
        app->openChannel = c.selected ? std::optional<Channel>(person("a")) : std::nullopt;
        // The streamed values name the failing case.
        EXPECT_EQ(ground(), c.expected) << int(c.mode) << c.top << c.selected;
    }
    // On the selected row of the light theme the texts turn black.
    Theme::instance().apply(ThemeMode::light);
    app->openChannel = person("a");
    EXPECT_EQ(piece(list().rowPieces(0), Kind::Title)->color, QColor(Qt::black));
}

TEST_F(ConversationListTest, SecondLineShowsDraftLabelThenDraftAndTypingAlone) {
    const Channel a = person("a");
    syncResult = {conversation(a, nowSeconds(), false, 0, QStringLiteral("last"))};
    // A draft is set before the page opens, so the second line shows the label and the draft
    // instead of "last".
    syncResult[0]->remoteExtra()->draft = QStringLiteral("half a thought");
    openPage();
    cacheInfo(a, QStringLiteral("A"));
    EXPECT_EQ(list().rowTexts(0, Kind::Label), QStringList({"[草稿]"}));
    // The label uses the palette's danger colour, the same colour as an unmuted badge.
    EXPECT_EQ(piece(list().rowPieces(0), Kind::Label)->color, Theme::instance().palette().danger);
    EXPECT_EQ(list().rowTexts(0, Kind::Content), QStringList({"half a thought"}));

    // While someone is typing, the second line holds only the dots and the typing text; the label
    // and the draft go away. The typing text begins with two U+00A0 non-breaking spaces.
    app->typingManager().addTyping(a, QStringLiteral("u"), QStringLiteral("U"));
    const QList<RowPiece> typing = list().rowPieces(0);
    EXPECT_NE(piece(typing, Kind::TypingDots), nullptr);
    EXPECT_EQ(list().rowTexts(0, Kind::Typing), QStringList({"\u00a0\u00a0正在输入"}));
    EXPECT_TRUE(list().rowTexts(0, Kind::Label).isEmpty());
    EXPECT_TRUE(list().rowTexts(0, Kind::Content).isEmpty());
}

TEST_F(ConversationListTest, OnlineMarkOnTheAvatar) {
    syncResult = {conversation(person("a"), nowSeconds())};
    openPage();
    ChannelInfoPtr info = cacheInfo(person("a"), QStringLiteral("A"));
    // The clock is fixed in seconds, but setNow is handed milliseconds, hence the * 1000.
    // lastOffline is in seconds.
    const qint64 now = 1'700'000'000;
    list().setNow([&] { return now * 1000; });
    info->lastOffline = now - 89;
    // 89 seconds offline gives a short label, while 3600 seconds gives none.
    EXPECT_EQ(list().rowTexts(0, Kind::Online), QStringList({"1分钟"}));
    info->lastOffline = now - 3600;
    EXPECT_TRUE(list().rowTexts(0, Kind::Online).isEmpty());
    info->online = true;
    // Online means one Online piece with empty text: only the mark is drawn, and it overlaps the
    // avatar.
    EXPECT_EQ(list().rowTexts(0, Kind::Online), QStringList({""}));
    const QList<RowPiece> pieces = list().rowPieces(0);
    EXPECT_TRUE(piece(pieces, Kind::Avatar)->rect.intersects(piece(pieces, Kind::Online)->rect));
}

TEST_F(ConversationListTest, OnlyRowsInViewArePainted) {
    // Timestamps fall with i, so conversation i stays at row i.
    for (int i = 0; i < 1000; ++i) {
        syncResult.append(conversation(person(QString::number(i)), nowSeconds() - i, false, 0,
                                       QStringLiteral("message %1").arg(i)));
    }
    // The offsets below imply 84 px rows. visibleRows (0, 4) means five full rows, i.e. 420 px of
    // viewport.
    openPage(QSize(450, 95 + 420));
    ASSERT_EQ(list().rowCount(), 1000);
    (void)list().viewport()->grab();
    EXPECT_LE(list().lastPaintedRows(), 6);
    EXPECT_GE(list().lastPaintedRows(), 5);
    EXPECT_EQ(list().visibleRows(), std::make_pair(0, 4));
    // An offset of 84 * 500 + 40 leaves 44 px of row 500 at the top. Then come rows 501 to 504
    // (336 px), and the last 40 px show row 505, hence (500, 505).
    list().verticalScrollBar()->setValue(84 * 500 + 40);
    EXPECT_EQ(list().visibleRows(), std::make_pair(500, 505));
    EXPECT_EQ(list().rowAt(QPoint(10, 0)), 500);
    // y = 44 is the first pixel of row 501, since 84 - 40 = 44.
    EXPECT_EQ(list().rowAt(QPoint(10, 44)), 501);
}

TEST_F(ConversationListTest, AReorderKeepsTheScrollOffset) {
    // Conversation 29 is the oldest, so it starts at the last row.
    for (int i = 0; i < 30; ++i) {
        syncResult.append(conversation(person(QString::number(i)), nowSeconds() - 100 - i, false, 0,
                                       QStringLiteral("m%1").arg(i)));
    }
    openPage(QSize(450, 95 + 500));
    // 600 / 84 puts row 7 at the top.
    list().verticalScrollBar()->setValue(600);
    const int first = list().visibleRows().first;

    // A new message for the last conversation moves it to the top.
    sdk->conversationManager().updateOrAddConversation(
            textMessage(person("29"), QStringLiteral("news")));
    EXPECT_EQ(page->vm().conversations().first()->channel(), person("29"));
    // The list keeps its pixel offset rather than following the moved row. The same rows stay in
    // view while row 0 now shows the new message.
    EXPECT_EQ(list().verticalScrollBar()->value(), 600);
    EXPECT_EQ(list().visibleRows().first, first);
    EXPECT_EQ(list().rowTexts(0, Kind::Content), QStringList({"news"}));
}

TEST_F(ConversationListTest, ContextMenuOpensNearThePointerAndRunsItsItems) {
    syncResult = {conversation(person("a"), nowSeconds()), conversation(person("b"), 1)};
    openPage(QSize(450, 600));
    cacheInfo(person("a"), QStringLiteral("A"));
    cacheInfo(person("b"), QStringLiteral("B"));

    // y = 100 with 84 px rows falls on row 1, conversation "b". That is why the request below
    // names b.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 100),
                            list().viewport()->mapToGlobal(QPoint(100, 100)));
    QApplication::sendEvent(list().viewport(), &event);
    ContextMenus* menu = list().contextMenus();
    ASSERT_TRUE(menu->isShow());
    ASSERT_EQ(menu->menus().size(), 5);
    EXPECT_EQ(menu->menus()[2].title, "关闭聊天窗口");
    // Opened right of and below the pointer, which has room there.
    const QPoint pointer = list().viewport()->mapTo(window.get(), QPoint(100, 100));
    EXPECT_EQ(menu->menuRect().topLeft(), pointer + QPoint(5, 0));

    // Choosing an entry closes the menu, then runs it.
    menu->trigger(2);
    EXPECT_FALSE(menu->isShow());
    // The chosen entry sends one request for "b". Both rows remain until the server answers.
    ASSERT_TRUE(waitUntil([&] { return server.count("/v1/conversations/b/1") == 1; }));
    EXPECT_EQ(list().rowCount(), 2); // until the server's command

    // A click anywhere else closes it.
    list().openContextMenu(0, QPoint(50, 20));
    ASSERT_TRUE(menu->isShow());
    // The mask is a named child of the window that catches clicks outside the menu.
    QWidget* mask = window->findChild<QWidget*>(QStringLiteral("zel-contextmenus-mask"));
    ASSERT_NE(mask, nullptr);
    QTest::mouseClick(mask, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(menu->isShow());

    // So does scrolling the list.
    for (int i = 0; i < 20; ++i) {
        syncResult.append(conversation(person(QString::number(i)), 0));
    }
    rebuild(page->vm());
    list().openContextMenu(0, QPoint(50, 20));
    ASSERT_TRUE(menu->isShow());
    list().verticalScrollBar()->setValue(200);
    EXPECT_FALSE(menu->isShow());
}

TEST_F(ConversationListTest, ContextMenuPlacementNearTheEdges) {
    // This local shadows the fixture's window member, so the real window below is reached through
    // this->window.
    const QSize window(800, 600);
    const QSize menu(150, 212);
    struct Case {
        QPoint pointer;
        QPoint topLeft;
        bool upward;
    };
    // Rightward needs more free width than 150 px right of the pointer: 649 leaves 151, 650 leaves
    // exactly 150 and flips. Leftward puts the right edge at the pointer, e.g. 700 - 150 = 550.
    // Vertically, 600 - 388 = 212 is not enough room, so the menu opens upward with its top at 388
    // - 212 = 176. 387 leaves 213 and opens downward.
    const QList<Case> cases = {
            {{100, 100}, {105, 100}, false}, // room everywhere
            {{700, 100}, {550, 100}, false}, // 100 px left on the right: to the left
            {{650, 100}, {500, 100}, false}, // exactly its width: to the left
            {{649, 100}, {654, 100}, false}, // one more pixel: to the right
            {{100, 500}, {105, 288}, true},  // near the bottom: upwards
            {{100, 388}, {105, 176}, true},  // exactly its height: upwards
            {{100, 387}, {105, 387}, false},
            {{790, 590}, {640, 378}, true}, // the corner: left and up
    };
    for (const Case& c : cases) {
        const ContextMenus::Placement p = ContextMenus::place(window, c.pointer, menu);
        EXPECT_EQ(p.rect.topLeft(), c.topLeft) << c.pointer.x() << "," << c.pointer.y();
        EXPECT_EQ(p.rect.size(), menu);
        EXPECT_EQ(p.upward, c.upward) << c.pointer.x() << "," << c.pointer.y();
    }

    // A real menu opened at the window's lower right corner.
    syncResult = {conversation(person("a"), nowSeconds())};
    openPage(QSize(450, 600));
    // 10 px from the right of a 450 px window leaves too little room, so the menu opens to the
    // left. Its right()+1 lands on the pointer and its top on the pointer's y.
    const QPoint bottomRight(list().viewport()->width() - 10, 80);
    QWidget* viewport = list().viewport();
    list().openContextMenu(0, bottomRight);
    const QPoint pointer = viewport->mapTo(this->window.get(), bottomRight);
    const QRect shown = list().contextMenus()->menuRect();
    EXPECT_EQ(shown.right() + 1, pointer.x());
    EXPECT_EQ(shown.top(), pointer.y());

    // In the shorter window the menu opens upward from y 250, its bottom()+1 ending on the
    // pointer.
    this->window->resize(450, 400);
    page->setGeometry(this->window->rect());
    list().openContextMenu(0, QPoint(20, 250));
    const QPoint low = viewport->mapTo(this->window.get(), QPoint(20, 250));
    EXPECT_EQ(list().contextMenus()->menuRect().bottom() + 1, low.y());
}

TEST_F(ConversationListTest, TypingDotsMoveOnlyWhileATypingRowIsInView) {
    for (int i = 0; i < 40; ++i) {
        syncResult.append(conversation(person(QString::number(i)), nowSeconds() - i));
    }
    // Five rows in view, out of 40.
    openPage(QSize(450, 95 + 420));
    EXPECT_FALSE(list().typingAnimationRunning());
    app->typingManager().addTyping(person("1"), QStringLiteral("u"), QStringLiteral("U"));
    EXPECT_TRUE(list().typingAnimationRunning());
    // Row 30 in view hides the typing row 1, so the dots stop.
    list().scrollToRow(30);
    EXPECT_FALSE(list().typingAnimationRunning());
    list().scrollToRow(0);
    EXPECT_TRUE(list().typingAnimationRunning());
    // With no typing row left, the animation stops even though row 1 is in view.
    app->typingManager().removeTyping(person("1"));
    EXPECT_FALSE(list().typingAnimationRunning());
}

TEST_F(ConversationListTest, ChannelInformationArrivingRedrawsTheRow) {
    syncResult = {conversation(person("a"), nowSeconds(), false, 0, QStringLiteral("x"))};
    addInfo(person("a"), QStringLiteral("Late"));
    // The fixture holds the info back until it is asked for. The title starts empty and fills in
    // once the info arrives.
    infoDeferred = true;
    openPage();
    (void)list().viewport()->grab(); // painting asks for the missing information
    // value(0) yields an empty string whether the Title piece is missing or empty.
    EXPECT_TRUE(list().rowTexts(0, Kind::Title).value(0).isEmpty());
    ASSERT_TRUE(waitUntil([&] { return list().rowTexts(0, Kind::Title) == QStringList{"Late"}; }));
    EXPECT_GE(infoRequests, 1);
}

TEST_F(ConversationListTest, ClickingARowOpensItsConversation) {
    syncResult = {conversation(person("a"), nowSeconds()), conversation(person("b"), 1)};
    openPage();
    QList<QString> opened;
    // Records the key of each view pushed to the right-hand route. std::any_cast throws if the
    // value is not a KeyedView.
    app->routeRight().setReplaceToRoot(
            [&](const std::any& v) { opened << std::any_cast<KeyedView>(v).key; });
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, list().rowRect(1).center());
    EXPECT_EQ(opened, QList<QString>({"b-1"}));
    // The clicked row takes the selected colour, the same light colour a pinned selected row gets.
    // Selection wins over pinning.
    EXPECT_EQ(piece(list().rowPieces(1), Kind::Background)->color, QColor(0xBC, 0xCE, 0xF9));
}

} // namespace
