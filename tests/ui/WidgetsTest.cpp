/*
 * Tests small widgets: the count badge, the QR code encoder and its widget, the toast host with
 * toasts and notices, and the loading state of ZelButton. Toast timing comes from the shared
 * Motion settings, which the toast test shortens and restores. QR checks read the encoded image
 * one pixel per module, with index 1 for dark and 0 for light.
 */
#include "UiTestUtil.h"
#include "ui/widgets/Badge.h"
#include "ui/widgets/QrCodeWidget.h"
#include "ui/widgets/ToastHost.h"
#include "ui/widgets/ZelButton.h"

#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zel;
using namespace zel::test;

TEST(BadgeWidget, ShowsCountsAndHidesAtZero) {
    struct Case {
        int count;
        const char* text;
    };
    for (const Case& c :
         {Case{0, ""}, Case{-3, ""}, Case{1, "1"}, Case{99, "99"}, Case{100, "99+"}}) {
        EXPECT_EQ(Badge::text(c.count), QString::fromLatin1(c.text)) << c.count;
    }
    QWidget parent;
    Badge badge(Badge::Kind::Count, &parent);
    parent.show();
    badge.setCount(5);
    EXPECT_TRUE(badge.isVisible());
    badge.setCount(0);
    EXPECT_FALSE(badge.isVisible());
}

TEST(QrCode, EncodesWithFinderPatterns) {
    const QImage code = QrCodeWidget::encode(QStringLiteral("http://127.0.0.1:8090/v1/login/abc"));
    ASSERT_FALSE(code.isNull());
    const int n = code.width();
    // QR sizes are 17 + 4 × version modules per side, so version 1 gives 21.
    EXPECT_EQ((n - 17) % 4, 0); // 21, 25, 29, ... modules per side
    // The three 7 x 7 finder squares: dark rim, light ring, dark core.
    for (const QPoint origin : {QPoint(0, 0), QPoint(n - 7, 0), QPoint(0, n - 7)}) {
        for (int i = 0; i < 7; ++i) {
            // The top row and left column of each finder square are dark.
            EXPECT_EQ(code.pixelIndex(origin.x() + i, origin.y()), 1);
            EXPECT_EQ(code.pixelIndex(origin.x(), origin.y() + i), 1);
        }
        // (1, 1) falls in the light ring and (3, 3) in the dark core.
        EXPECT_EQ(code.pixelIndex(origin.x() + 1, origin.y() + 1), 0);
        EXPECT_EQ(code.pixelIndex(origin.x() + 3, origin.y() + 3), 1);
    }
    // Empty text gives a null image.
    EXPECT_TRUE(QrCodeWidget::encode(QString()).isNull());

    QrCodeWidget widget;
    widget.resize(220, 220);
    widget.setText(QStringLiteral("x"));
    // A single character fits in version 1, so 21 modules.
    EXPECT_EQ(widget.moduleCount(), 21);
    const QImage shot = widget.grab().toImage();
    // Drawn black on white, filling the square.
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::white));
    bool black = false;
    // The first 60 pixels of row 30 must contain a pure black module, so the code is drawn near
    // the top-left rather than shrunk into the middle.
    for (int x = 0; x < 60 && !black; ++x) {
        black = shot.pixelColor(x, 30) == QColor(Qt::black);
    }
    EXPECT_TRUE(black);
}

TEST(Toasts, StackAndGoAwayAfterTheirLife) {
    Motion saved = Motion::current();
    // Toasts live 80 ms with no fade, so the wait for them to disappear is short.
    Motion::current().toastLife = 80;
    Motion::current().toastFade = 0;
    QWidget host;
    host.resize(800, 600);
    host.show();
    ToastHost toasts(&host);
    toasts.show(ToastKind::Error, QStringLiteral("手机号不能为空！"));
    toasts.show(ToastKind::Success, QStringLiteral("已经是最新版本"));
    const auto shown = toasts.toasts();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].kind, ToastKind::Error);
    EXPECT_EQ(shown[1].text, QStringLiteral("已经是最新版本"));
    const QList<QWidget*> items = host.findChildren<QWidget*>(QStringLiteral("zel-toast"));
    ASSERT_EQ(items.size(), 2);
    // Toasts stack downwards in the order shown, each centred on the 800-pixel host, with x near
    // 400.
    EXPECT_LT(items[0]->y(), items[1]->y());
    EXPECT_NEAR(items[0]->geometry().center().x(), 400, 2);
    ASSERT_TRUE(waitUntil([&] { return toasts.toasts().isEmpty(); }));
    Motion::current() = saved;
}

TEST(Toasts, NoticeButtonsCloseTheNoticeThenAct) {
    QWidget host;
    host.resize(800, 600);
    host.show();
    ToastHost toasts(&host);
    int updated = 0;
    QWidget* notice = toasts.notice(ToastKind::Info, QStringLiteral("有新版本 1.0.1"),
                                    QStringLiteral("修复若干问题"),
                                    {{QStringLiteral("更新"), true, [&] { ++updated; }},
                                     {QStringLiteral("下次"), false, {}}});
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(toasts.notices().size(), 1);
    auto* title = notice->findChild<QLabel*>(QStringLiteral("noticeTitle"));
    EXPECT_EQ(title->text(), QStringLiteral("有新版本 1.0.1"));
    const auto buttons = notice->findChildren<ZelButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // Twenty pixels apart.
    EXPECT_EQ(buttons[1]->x() - buttons[0]->geometry().right() - 1, 20);
    // The first button closes the notice and runs its action; both effects are visible once the
    // click returns.
    click(buttons[0]);
    EXPECT_EQ(updated, 1);
    EXPECT_TRUE(toasts.notices().isEmpty());
}

TEST(Buttons, LoadingButtonIgnoresClicks) {
    ZelButton button(QStringLiteral("完成"));
    button.resize(80, 32);
    button.show();
    QSignalSpy clicked(&button, &QPushButton::clicked);
    // While loading, clicks emit no clicked signal; after loading ends the same click emits one.
    button.setLoading(true);
    click(&button);
    EXPECT_EQ(clicked.count(), 0);
    button.setLoading(false);
    click(&button);
    EXPECT_EQ(clicked.count(), 1);
}
