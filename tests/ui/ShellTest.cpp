/*
 * Drives a whole client window against a real server started once per suite, with clicks and key
 * presses, and then checks the view models, stored items and the SDK's connection status.
 * LoggedOutShell starts with no login record and covers phone and QR login. LoggedInShell
 * registers a fresh user and stores its login record before each test, so the window opens on the
 * main screen. NewVersionShell starts its own server that reports another client version. The
 * fixture records notifications and counts tones rather than showing or playing them.
 */
#include "ShellFixture.h"
#include "app/vm/AppRootVM.h"
#include "sdk/ZelSDK.h"
#include "sdk/connect/ConnectManager.h"
#include "sdk/managers/ChannelManager.h"
#include "sdk/managers/ConversationManager.h"
#include "ui/login/LoginPage.h"
#include "ui/main/MainScreen.h"
#include "ui/main/MainTabBar.h"
#include "ui/main/SettingsPopover.h"
#include "ui/main/VersionDialog.h"
#include "ui/nav/VekBase.h"
#include "ui/nav/VekLayout.h"
#include "ui/nav/VekViewQueue.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/AvatarView.h"
#include "ui/widgets/Badge.h"
#include "ui/widgets/QrCodeWidget.h"
#include "ui/widgets/ToastHost.h"
#include "ui/widgets/ZelButton.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>

using namespace zel;
using namespace zel::test;

namespace {

// An 11-digit mobile number; the server knows it as "0086" + number.
QString mobileNumber() {
    // bounded() excludes its upper end, so this adds eight digits from 10000000 to 99999998 after
    // "138", for 11 in all, e.g. 13812345678. A fresh number per call keeps registrations apart on
    // a server that the suite's tests share.
    return QStringLiteral("138%1").arg(QRandomGenerator::global()->bounded(10000000, 99999999));
}

// Texts of the toasts the host holds when called.
QStringList toastTexts(ToastHost& toasts) {
    QStringList texts;
    for (const auto& t : toasts.toasts()) {
        texts << t.text;
    }
    return texts;
}

class LoggedOutShell : public ShellFixture {
public:
    // Null whenever the root shows something other than the login page.
    LoginPage* loginPage() const { return qobject_cast<LoginPage*>(root()->content()); }
};

class LoggedInShell : public ShellFixture {
public:
    // The record is stored before openWindow, so the session starts with it.
    void SetUp() override {
        ShellFixture::SetUp();
        m_account = server().registerUser(QStringLiteral("小明"));
        ASSERT_TRUE(m_account.ok());
        storeLogin(m_account);
    }

    MainScreen* mainScreen() const { return root()->mainScreen(); }
    MainVM& vm() const { return mainScreen()->vm(); }

    // A failed ASSERT inside this helper ends only the helper, not the calling test.
    void openSettings() {
        click(mainScreen()->tabBar()->settingsButton());
        ASSERT_NE(mainScreen()->settingsPopover(), nullptr);
    }
    SettingsItem* settingsItem(int row) const {
        // QList::value returns null for a row that does not exist.
        return mainScreen()->settingsPopover()->items().value(row);
    }
    // Finds a tab by its menu id, or returns null if the bar has no such tab yet.
    MainTabItem* tab(const QString& id) const {
        for (MainTabItem* item : mainScreen()->tabBar()->items()) {
            if (item->menus().id == id) {
                return item;
            }
        }
        return nullptr;
    }

    ServerProcess::Account m_account;
};

} // namespace

// Checks the logged-out start: the login root, no connection, app version "1.0.0", and one tone.
TEST_F(LoggedOutShell, WithoutALoginRecordTheLoginPageShowsAndNothingConnects) {
    openWindow();
    EXPECT_EQ(root()->shownRoot(), AppRootVM::Root::Login);
    ASSERT_NE(loginPage(), nullptr);
    EXPECT_TRUE(loginPage()->isVisible());
    EXPECT_EQ(app().sdk().connectManager().status(), ConnectStatus::Disconnect);
    EXPECT_EQ(app().config().appVersion, QStringLiteral("1.0.0"));
    // The base module plays the tone once at start.
    EXPECT_EQ(m_tone.plays, 1);
}

TEST_F(LoggedOutShell, PhoneLoginLandsOnTheMainScreenOfAFreshSession) {
    const QString mobile = mobileNumber();
    // The server registers the account under "0086" + number, while the user types the bare
    // number.
    const auto account = server().registerUser(
            QStringLiteral("阿强"), QStringLiteral("0086") + mobile, QStringLiteral("pass-123"));
    ASSERT_TRUE(account.ok());
    openWindow();
    ClientSession* first = session();
    QTest::keyClicks(loginPage()->phoneInput(), mobile);
    QTest::keyClicks(loginPage()->passwordInput(), QStringLiteral("pass-123"));
    click(loginPage()->loginButton());

    ASSERT_TRUE(waitForNextSession());
    EXPECT_NE(session(), first);
    // The first session is generation 1, so 2 is the one the login started.
    EXPECT_EQ(m_host->generation(), 2);
    EXPECT_EQ(root()->shownRoot(), AppRootVM::Root::Main);
    EXPECT_EQ(app().loginInfo().uid, account.uid);
    EXPECT_EQ(app().loginInfo().name, QStringLiteral("阿强"));
    EXPECT_TRUE(storedToken().has_value());
    // The new session connects with the stored record.
    EXPECT_TRUE(waitUntil(
            [&] { return app().sdk().connectManager().status() == ConnectStatus::Connected; },
            15000));
    // ZelApp::shared() now points at the new session's app.
    EXPECT_EQ(ZelApp::shared(), &app());
}

TEST_F(LoggedOutShell, AWrongPasswordShowsTheServersMessage) {
    const QString mobile = mobileNumber();
    ASSERT_TRUE(server().registerUser(QStringLiteral("阿珍"), QStringLiteral("0086") + mobile,
                                      QStringLiteral("right-1"))
                        .ok());
    openWindow();
    QTest::keyClicks(loginPage()->phoneInput(), mobile);
    QTest::keyClicks(loginPage()->passwordInput(), QStringLiteral("wrong-1"));
    click(loginPage()->loginButton());
    // The button leaves its loading state once the server has answered, so the toast can be
    // checked after that.
    ASSERT_TRUE(waitUntil([&] { return !loginPage()->loginButton()->isLoading(); }));
    EXPECT_TRUE(toastTexts(m_host->toasts()).contains(QStringLiteral("手机号或密码错误！")));
    // No new session was started and no token was stored.
    EXPECT_EQ(m_host->generation(), 1);
    EXPECT_FALSE(storedToken().has_value());
}

TEST_F(LoggedOutShell, QrLoginConfirmedOnThePhone) {
    const QString mobile = mobileNumber();
    const auto account =
            server().registerUser(QStringLiteral("扫码用户"), QStringLiteral("0086") + mobile,
                                  QStringLiteral("scan-123"));
    ASSERT_TRUE(account.ok());
    openWindow();
    click(loginPage()->modeSwitch());
    ASSERT_TRUE(waitUntil([&] { return !loginPage()->qrCode()->text().isEmpty(); }));
    const QString code = loginPage()->qrCode()->text();

    QProcess phone;
    // The server binary acts as the phone: its phone-scan command logs in with the account and
    // confirms the code shown on screen.
    phone.start(QStringLiteral(ZEL_SERVER_BINARY),
                {QStringLiteral("phone-scan"), QStringLiteral("--server"), server().baseUrl(),
                 QStringLiteral("--phone"), account.phone, QStringLiteral("--password"),
                 QStringLiteral("scan-123"), QStringLiteral("--qr"), code});
    // 20 s rather than 15 s, to cover the phone process as well as the client's polling.
    ASSERT_TRUE(waitForNextSession(20000)) << phone.readAllStandardError().toStdString();
    phone.waitForFinished(5000);
    EXPECT_EQ(phone.exitCode(), 0) << phone.readAllStandardError().toStdString();
    EXPECT_EQ(root()->shownRoot(), AppRootVM::Root::Main);
    EXPECT_EQ(app().loginInfo().uid, account.uid);
}

TEST_F(LoggedInShell, StartsOnTheMainScreenWithTheChatTabAndConnects) {
    openWindow();
    EXPECT_EQ(root()->shownRoot(), AppRootVM::Root::Main);
    ASSERT_NE(mainScreen(), nullptr);
    // The connection was asked for at start.
    EXPECT_TRUE(waitUntil(
            [&] { return app().sdk().connectManager().status() == ConnectStatus::Connected; },
            15000));
    ASSERT_TRUE(waitUntil([&] { return vm().currentMenus().has_value(); }));
    EXPECT_EQ(vm().currentMenus()->id, QStringLiteral("chat"));
    ASSERT_NE(tab(QStringLiteral("chat")), nullptr);
    EXPECT_TRUE(tab(QStringLiteral("chat"))->selected());
    EXPECT_EQ(tab(QStringLiteral("chat"))->toolTip(), QStringLiteral("会话"));
    EXPECT_EQ(tab(QStringLiteral("contacts"))->toolTip(), QStringLiteral("通讯录"));
    EXPECT_EQ(tab(QStringLiteral("chat"))->iconKey(), QStringLiteral("chat.selected"));
    EXPECT_EQ(tab(QStringLiteral("contacts"))->iconKey(), QStringLiteral("contacts"));
    ASSERT_NE(mainScreen()->page(QStringLiteral("/")), nullptr);
    EXPECT_TRUE(mainScreen()->page(QStringLiteral("/"))->isVisible());
    // The pointer form of any_cast returns null unless baseContext holds exactly a VekBase*.
    EXPECT_NE(std::any_cast<VekBase*>(&app().baseContext), nullptr);
    // Geometry of the column.
    MainTabBar* bar = mainScreen()->tabBar();
    // A 50-pixel avatar at x 25 is centred in the 100-pixel bar (25 + 50 + 25).
    EXPECT_EQ(bar->width(), 100);
    EXPECT_EQ(bar->avatar()->geometry(), QRect(25, 30, 50, 50));
    // QRect::bottom() is top + height − 1, hence the + 1; the settings button ends 30 pixels above
    // the bar's bottom edge.
    EXPECT_EQ(bar->settingsButton()->geometry().bottom() + 1, bar->height() - 30);
}

TEST_F(LoggedInShell, VisitedTabsKeepTheirPagesAndACurrentTabClickClosesPushedViews) {
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return tab(QStringLiteral("contacts")) != nullptr; }));
    // A QPointer goes null if the widget is deleted, so it shows the chat page survives the tab
    // switch.
    QPointer<QWidget> chatPage = mainScreen()->page(QStringLiteral("/"));
    click(tab(QStringLiteral("contacts")));
    ASSERT_NE(mainScreen()->page(QStringLiteral("/contacts")), nullptr);
    EXPECT_TRUE(mainScreen()->page(QStringLiteral("/contacts"))->isVisible());
    EXPECT_FALSE(chatPage.isNull());
    EXPECT_FALSE(chatPage->isVisible());
    EXPECT_EQ(vm().historyRoutePaths(),
              (QStringList{QStringLiteral("/"), QStringLiteral("/contacts")}));

    InstantMotion instant;
    // The cast selects the QWidget* overload of push.
    app().routeLeft().push(static_cast<QWidget*>(new QLabel(QStringLiteral("pushed"))));
    VekViewQueue& left = mainScreen()->vekLayout()->leftQueue();
    EXPECT_EQ(left.viewCount(), 1);
    // Clicking the tab that is already current clears views pushed on the left queue.
    click(tab(QStringLiteral("contacts")));
    EXPECT_EQ(left.viewCount(), 0);
    click(tab(QStringLiteral("chat")));
    EXPECT_TRUE(chatPage->isVisible());
    // Returning to chat shows the same widget, not a rebuilt one.
    EXPECT_EQ(mainScreen()->page(QStringLiteral("/")), chatPage.data());
}

// p1 (3, no cached info) and p3 (2, unmuted) count, and p2 (5, muted) does not: 3 + 2 = 5. A
// single update notice for p3 triggers the recount.
TEST_F(LoggedInShell, ChatBadgeCountsUnreadOfUnmutedConversations) {
    openWindow();
    ZelSDK& sdk = app().sdk();
    auto add = [&](const QString& id, int unread, std::optional<bool> mute) {
        const Channel channel(id, ChannelTypePerson);
        RecentConversationPtr conversation =
                sdk.conversationManager().createEmptyConversation(channel);
        conversation->unread = unread;
        if (mute) {
            ChannelInfoPtr info = ZelSDK::newChannelInfo();
            info->channel = channel;
            info->mute = *mute;
            sdk.channelManager().setChannleInfoForCache(info);
        }
        return conversation;
    };
    add(QStringLiteral("p1"), 3, std::nullopt); // not cached yet: counts
    add(QStringLiteral("p2"), 5, true);         // muted: does not count
    RecentConversationPtr last = add(QStringLiteral("p3"), 2, false);
    sdk.conversationManager().notifyConversationListeners(last, ConversationAction::update);
    MainTabItem* chat = tab(QStringLiteral("chat"));
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->badge()->count(), 5);
    EXPECT_TRUE(chat->badge()->isVisible());
    EXPECT_EQ(tab(QStringLiteral("contacts"))->badge()->count(), 0);
}

TEST_F(LoggedInShell, ContactsBadgeShowsUnreadFriendApplications) {
    // The application is sent over the server's API before the window opens, so the badge must
    // come from data loaded at start.
    const auto other = server().registerUser(QStringLiteral("申请人"));
    ASSERT_TRUE(other.ok());
    const auto found = server().request(
            "GET", QStringLiteral("user/search?keyword=") + m_account.phone, other.token);
    ASSERT_EQ(found.status, 200);
    const std::string vercode = found.json["data"].value("vercode", "");
    const nlohmann::json body{
            {"to_uid", m_account.uid.toStdString()}, {"remark", "你好"}, {"vercode", vercode}};
    // The search answer supplies the vercode that the friend application needs.
    ASSERT_EQ(server().request("POST", QStringLiteral("friend/apply"), other.token,
                               QByteArray::fromStdString(body.dump()))
                      .status,
              200);
    openWindow();
    ASSERT_TRUE(waitUntil([&] {
        MainTabItem* contacts = tab(QStringLiteral("contacts"));
        return contacts && contacts->badge()->count() == 1;
    }));
}

TEST_F(LoggedInShell, SettingsPopoverItemsAndTheirActions) {
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return vm().currentMenus().has_value(); }));
    // Theme is a single shared instance, so it is set to light first, and the first item's text
    // does not depend on earlier tests.
    Theme::instance().apply(ThemeMode::light);
    openSettings();
    EXPECT_TRUE(mainScreen()->tabBar()->settingsButton()->isOpen());
    const QString nbsp(QChar(0x00A0));
    QStringList texts;
    for (SettingsItem* item : mainScreen()->settingsPopover()->items()) {
        texts << item->text();
        // All four items share a height of 46.
        EXPECT_EQ(item->height(), 46);
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("打开黑暗模式"),
                                  QStringLiteral("检查版本") + nbsp + QStringLiteral("v1.0.0 "),
                                  QStringLiteral("关闭桌面通知"), QStringLiteral("退出登录")}));

    // Dark mode: stored, applied at once, and the popover closes first.
    click(settingsItem(0));
    // The popover is gone as soon as the click is handled, before the theme is checked.
    EXPECT_EQ(mainScreen()->settingsPopover(), nullptr);
    EXPECT_FALSE(vm().settingSelected());
    EXPECT_EQ(m_storage->getItem(QStringLiteral("theme-mode")), QStringLiteral("1"));
    EXPECT_TRUE(Theme::instance().isDark());
    // (33, 33, 33) is the window colour of the dark palette.
    EXPECT_EQ(qApp->palette().color(QPalette::Window), QColor(33, 33, 33));
    openSettings();
    EXPECT_EQ(settingsItem(0)->text(), QStringLiteral("关闭黑暗模式"));
    click(settingsItem(0));
    EXPECT_EQ(m_storage->getItem(QStringLiteral("theme-mode")), QStringLiteral("0"));
    EXPECT_FALSE(Theme::instance().isDark());

    // Desktop notifications.
    openSettings();
    click(settingsItem(2));
    EXPECT_TRUE(app().notificationIsClose());
    EXPECT_EQ(m_storage->getItem(QStringLiteral("NotificationIsClose")), QStringLiteral("1"));
    openSettings();
    EXPECT_EQ(settingsItem(2)->text(), QStringLiteral("打开桌面通知"));
    click(settingsItem(2));
    EXPECT_FALSE(app().notificationIsClose());
    // Reopening notifications removes the stored item instead of writing "0".
    EXPECT_EQ(m_storage->getItem(QStringLiteral("NotificationIsClose")), QString());

    // The version check found nothing newer (the server names no version).
    ASSERT_TRUE(waitUntil([&] { return !vm().hasNewVersion(); }));
    openSettings();
    EXPECT_FALSE(settingsItem(1)->hasDot());
    click(settingsItem(1));
    EXPECT_TRUE(toastTexts(m_host->toasts()).contains(QStringLiteral("已经是最新版本")));
    EXPECT_EQ(mainScreen()->versionDialog(), nullptr);

    // A click beside the popover closes it.
    openSettings();
    // Chosen well to the right of the 100-pixel bar. childAt gives the deepest widget there, and
    // mapFrom turns the point into that widget's own coordinates.
    QWidget* beside = mainScreen()->childAt(QPoint(900, 300));
    ASSERT_NE(beside, nullptr);
    QTest::mouseClick(beside, Qt::LeftButton, {}, beside->mapFrom(mainScreen(), QPoint(900, 300)));
    EXPECT_FALSE(vm().settingSelected());
}

TEST_F(LoggedInShell, LogoutReturnsToTheLoginPageWithTheTokenRemoved) {
    openWindow();
    ASSERT_TRUE(storedToken().has_value());
    openSettings();
    click(settingsItem(3));
    ASSERT_TRUE(waitForNextSession());
    EXPECT_EQ(root()->shownRoot(), AppRootVM::Root::Login);
    // Only the token is removed: the uid stays stored.
    EXPECT_FALSE(storedToken().has_value());
    // The rest of the record stays.
    EXPECT_EQ(m_storage->getItem(QStringLiteral("uid")), m_account.uid);
    EXPECT_EQ(app().sdk().connectManager().status(), ConnectStatus::Disconnect);
}

// Reset to light at the end as well, since the shared Theme would carry dark into later tests.
TEST_F(LoggedInShell, StoredDarkThemeIsAppliedAtStart) {
    Theme::instance().apply(ThemeMode::light);
    m_storage->setItem(QStringLiteral("theme-mode"), QStringLiteral("1"));
    openWindow();
    EXPECT_EQ(app().config().themeMode(), ThemeMode::dark);
    EXPECT_TRUE(Theme::instance().isDark());
    Theme::instance().apply(ThemeMode::light);
}

TEST_F(LoggedInShell, SmallWindowCoversTheLeftPaneWithTheConversation) {
    InstantMotion instant;
    openWindow();
    // At 600 wide the layout reports the small screen size and hides the right pane.
    m_window->resize(600, 700);
    VekLayout* layout = mainScreen()->vekLayout();
    EXPECT_EQ(layout->screenSize(), ScreenSize::small);
    EXPECT_FALSE(layout->rightPane()->isVisible());
    app().routeRight().replaceToRoot(static_cast<QWidget*>(new QLabel(QStringLiteral("chat"))));
    EXPECT_TRUE(layout->rightPane()->isVisible());
    // Once a view is placed on the right route, the right pane covers the whole 600×700 window.
    EXPECT_EQ(layout->rightPane()->geometry(), QRect(0, 0, 600, 700));
    // Popping the only right view closes the layout.
    app().routeRight().pop();
    EXPECT_FALSE(layout->isOpen());
}

namespace {

// A server that names another client version (lower than ours: any
// difference counts as new).
class NewVersionShell : public LoggedInShell {
public:
    // Hides ShellFixture::SetUpTestSuite, so this suite's own server reports 0.9.0 and a two-line
    // description.
    static void SetUpTestSuite() {
        startServer({QStringLiteral("--app-version"), QStringLiteral("0.9.0"),
                     QStringLiteral("--app-version-desc"),
                     QStringLiteral("修复了一些问题\n新增表情")});
    }
};

} // namespace

TEST_F(NewVersionShell, RedDotsAndTheVersionDialog) {
    openWindow();
    ASSERT_TRUE(waitUntil([&] { return vm().hasNewVersion(); }));
    EXPECT_TRUE(mainScreen()->tabBar()->settingsButton()->hasDot());
    ASSERT_TRUE(vm().lastVersionInfo().has_value());
    EXPECT_EQ(vm().lastVersionInfo()->appVersion, QStringLiteral("0.9.0"));
    openSettings();
    EXPECT_TRUE(settingsItem(1)->hasDot());
    click(settingsItem(1));
    VersionDialog* dialog = mainScreen()->versionDialog();
    ASSERT_NE(dialog, nullptr);
    auto* title = dialog->findChild<QLabel*>(QStringLiteral("zel-version-title"));
    EXPECT_EQ(title->text(), QStringLiteral("检测到新版本信息"));
    ASSERT_NE(dialog->body(), nullptr);
    const QString nbsp(QChar(0x00A0));
    const QStringList texts = dialog->body()->texts();
    ASSERT_EQ(texts.size(), 9);
    EXPECT_EQ(texts[0],
              QStringLiteral("当前版本: 1.0.0 ") + nbsp + nbsp + QStringLiteral("目标版本: 0.9.0"));
    EXPECT_EQ(texts[1], QStringLiteral("更新内容："));
    EXPECT_EQ(texts[2], QStringLiteral("修复了一些问题\n新增表情"));
    EXPECT_EQ(texts[3], QStringLiteral("更新方法："));
    EXPECT_EQ(texts[7],
              QStringLiteral("4.浏览器打开\"设置\" -> \"清理浏览数据\" ->勾选\"缓存的图片和\n"
                             "文件”(其他不勾选) -> \"清理\" ->刷新页面。"));
    EXPECT_EQ(texts[8], QStringLiteral("5.若上述方法都不行，请直接清理浏览器的数据或缓存。"));
    // No buttons: it closes on cancel.
    EXPECT_TRUE(dialog->findChildren<QPushButton*>().isEmpty());
    // With no buttons, Escape is the way out. It clears showNewVersion and removes the dialog.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(vm().showNewVersion());
    EXPECT_EQ(mainScreen()->versionDialog(), nullptr);
}
