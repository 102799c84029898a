/*
 * Drives LoginPage through its real widgets. A ScriptedLoginService holds each request until the
 * test answers it. The fixture's factory builds a LoginVM wired to that service, collecting toasts
 * in errors and counting successful logins. The tests check texts, sizes and visibility of the
 * phone and QR forms. They also step the QR flow through scan, repeated expiry and manual refresh.
 */
#include "ui/login/LoginPage.h"
#include "ScriptedLoginService.h"
#include "UiTestUtil.h"
#include "ui/widgets/AvatarView.h"
#include "ui/widgets/QrCodeWidget.h"
#include "ui/widgets/ZelButton.h"

#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <memory>

using namespace zel;
using namespace zel::test;

namespace {

struct LoginPageFixture : ::testing::Test {
    // The avatar URL is built from the uid alone, so a scanned uid of u9 must appear verbatim in
    // the avatar view's url().
    LoginPageFixture() {
        LoginPage::Options options;
        options.appName = QStringLiteral("Zel");
        options.avatarURL = [](const QString& uid) {
            return QStringLiteral("http://127.0.0.1:9/v1/users/%1/avatar").arg(uid);
        };
        page = std::make_unique<LoginPage>(
                [this] {
                    LoginVM::Deps deps;
                    deps.service = &service;
                    deps.showError = [this](const QString& t) { errors.append(t); };
                    deps.loginSuccess = [this](const LoginReply&) { ++logins; };
                    return std::make_unique<LoginVM>(deps);
                },
                options);
        // A 1200 by 800 window gives the fixed sizes checked below room to lay out.
        page->resize(1200, 800);
        page->show();
    }

    InstantMotion instant;
    ScriptedLoginService service;
    std::unique_ptr<LoginPage> page;
    QStringList errors;
    int logins = 0;
};

} // namespace

// Besides the texts, this pins exact pixel sizes of the button, input and logo, and the mode
// switch's offset inside the card.
TEST_F(LoginPageFixture, PhoneFormComesFirstWithItsTexts) {
    EXPECT_TRUE(page->phoneForm()->isVisible());
    EXPECT_FALSE(page->qrForm()->isVisible());
    EXPECT_EQ(page->phoneInput()->placeholderText(), QStringLiteral("手机号"));
    EXPECT_EQ(page->passwordInput()->placeholderText(), QStringLiteral("密码"));
    EXPECT_EQ(page->loginButton()->text(), QStringLiteral("登录"));
    EXPECT_EQ(page->loginButton()->size(), QSize(400, 56));
    EXPECT_EQ(page->phoneInput()->size(), QSize(400, 42));
    auto* slogan = page->findChild<QLabel*>(QStringLiteral("zel-login-slogan"));
    ASSERT_NE(slogan, nullptr);
    EXPECT_EQ(slogan->text(), QStringLiteral("更愉快的与朋友交流"));
    EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("zel-login-logo"))->size(), QSize(129, 36));
    // The switch sits 25 pixels from the top and 14 from the left of the panel.
    auto* panel = page->findChild<QWidget*>(QStringLiteral("zel-login-panel"));
    // The card is the parent of the phone form, and the switch position is measured relative to
    // it.
    auto* card = page->findChild<QWidget*>(QStringLiteral("zel-login-phone"))->parentWidget();
    EXPECT_EQ(page->modeSwitch()->pos() - card->pos(), QPoint(14, 25));
    EXPECT_EQ(page->modeSwitch()->property("symbol").toString(), QStringLiteral("qrcode"));
    EXPECT_NE(panel, nullptr);
}

// Only the first missing field is reported: with no phone, the phone toast shows; with a phone but
// no password, the password toast follows. Nothing reaches the service.
TEST_F(LoginPageFixture, EmptyFieldsToastAndSendNothing) {
    click(page->loginButton());
    EXPECT_EQ(errors, QStringList{QStringLiteral("手机号不能为空！")});
    QTest::keyClicks(page->phoneInput(), QStringLiteral("13800138000"));
    click(page->loginButton());
    EXPECT_EQ(errors.last(), QStringLiteral("密码不能为空！"));
    EXPECT_TRUE(service.phoneLogins.isEmpty());
}

// Return in the password field submits. The 11-digit number starting with 1 goes out with 0086 in
// front. The button shows loading until the scripted reply, and the failure text becomes a toast.
TEST_F(LoginPageFixture, TypingAndPressingEnterLogsInWithALoadingButton) {
    QTest::keyClicks(page->phoneInput(), QStringLiteral("13800138000"));
    QTest::keyClicks(page->passwordInput(), QStringLiteral("pw"));
    QTest::keyClick(page->passwordInput(), Qt::Key_Return);
    ASSERT_EQ(service.phoneLogins.size(), 1);
    EXPECT_EQ(service.phoneLogins[0].username, QStringLiteral("008613800138000"));
    EXPECT_TRUE(page->loginButton()->isLoading());
    service.phoneLogins[0].done(Failure{QStringLiteral("手机号或密码错误！")});
    EXPECT_FALSE(page->loginButton()->isLoading());
    EXPECT_EQ(errors, QStringList{QStringLiteral("手机号或密码错误！")});
}

TEST_F(LoginPageFixture, EyeTogglesThePasswordVisibility) {
    EXPECT_EQ(page->passwordInput()->echoMode(), QLineEdit::Password);
    click(page->eyeButton());
    EXPECT_EQ(page->passwordInput()->echoMode(), QLineEdit::Normal);
    click(page->eyeButton());
    EXPECT_EQ(page->passwordInput()->echoMode(), QLineEdit::Password);
}

TEST_F(LoginPageFixture, QrFormShowsSpinnerCodeScannerAndExpiry) {
    click(page->modeSwitch());
    EXPECT_TRUE(page->qrForm()->isVisible());
    EXPECT_EQ(page->modeSwitch()->property("symbol").toString(), QStringLiteral("computer"));
    EXPECT_EQ(page->qrHeading()->text(), QStringLiteral("使用手机Zel扫码登录"));
    EXPECT_TRUE(page->qrSpinner()->isVisible());
    EXPECT_FALSE(page->qrCode()->isVisible());

    service.answerUUID();
    EXPECT_FALSE(page->qrSpinner()->isVisible());
    EXPECT_TRUE(page->qrCode()->isVisible());
    EXPECT_EQ(page->qrCode()->text(), QStringLiteral("zelchat://login/uuid-1"));
    EXPECT_EQ(page->qrCode()->size(), QSize(220, 220));
    EXPECT_GT(page->qrCode()->moduleCount(), 0);

    ASSERT_TRUE(waitUntil([&] { return service.polls.size() == 1; }));
    // A scanned status carrying uid u9 brings up a 60 by 60 avatar at the URL built by
    // options.avatarURL.
    service.answerPoll(ScriptedLoginService::status("scanned", QStringLiteral("u9")));
    EXPECT_TRUE(page->scannerAvatar()->isVisible());
    EXPECT_EQ(page->scannerAvatar()->size(), QSize(60, 60));
    EXPECT_EQ(page->scannerAvatar()->url(),
              QStringLiteral("http://127.0.0.1:9/v1/users/u9/avatar"));

    // Six expiries: the veil asks for a click.
    for (int i = 0; i < 6; ++i) {
        // Five expiries are answered with a new code. The sixth is not, and the overlay then asks
        // the user to click.
        ASSERT_TRUE(waitUntil([&] { return service.polls.size() == 1; }));
        service.answerPoll(ScriptedLoginService::status("expired"));
        if (i < 5) {
            service.answerUUID();
        }
    }
    EXPECT_TRUE(page->expiredOverlay()->isVisible());
    auto* text = page->findChild<QLabel*>(QStringLiteral("zel-login-expiredtext"));
    EXPECT_EQ(text->text(), QStringLiteral("二维码已失效，点击刷新"));
    EXPECT_FALSE(page->scannerAvatar()->isVisible());
    // The click hides the overlay and sends exactly one new code request.
    click(page->refreshButton());
    EXPECT_FALSE(page->expiredOverlay()->isVisible());
    EXPECT_EQ(service.uuidRequests.size(), 1);
}

TEST_F(LoginPageFixture, QrInstructionsReadAsWritten) {
    // Non-breaking spaces keep the "消息 > + > 扫一扫" path on one line. The plainText property holds
    // the text without markup, while the label's rich text puts the final step in bold.
    const QString nb = QString(QChar(0x00A0));
    const QStringList expected = {
            QStringLiteral("在手机上打开Zel"),
            QStringLiteral("进入 消息 ") + nb + QStringLiteral(" > ") + nb + QStringLiteral(" + ") +
                    nb + QStringLiteral(" > ") + nb + QStringLiteral("扫一扫"),
            QStringLiteral("将你的手机摄像头对准上面二维码进行扫描"),
            QStringLiteral("在手机上确认登录"),
    };
    const QList<QLabel*> steps = page->instructions();
    ASSERT_EQ(steps.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(steps[i]->property("plainText").toString(), expected[i]) << i;
    }
    EXPECT_TRUE(steps[1]->text().contains(QStringLiteral("<b>扫一扫</b>")));
}
