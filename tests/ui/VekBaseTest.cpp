/*
 * Tests VekBase's popups: the user info card, the conversation picker, the alert and the
 * own-profile card. Each popup obtains its content widget from an EndpointManager method, so a
 * test registers a method that records the parameters it receives and returns a label. The fixture
 * makes motion instant and shows a 1200 × 800 base, so popups open and close without waiting.
 * Closing hides or clears at once, while the widget itself goes away only once deferred deletes
 * run.
 */
#include "ui/nav/VekBase.h"
#include "UiTestUtil.h"
#include "app/core/EndpointManager.h"
#include "ui/widgets/ZelButton.h"

#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

using namespace zel;
using namespace zel::test;

namespace {

// Member order matters: instant is built first and destroyed last, so motion stays instant for the
// whole life of base, and endpoints is declared before base because base keeps its address.
struct VekBaseFixture : ::testing::Test {
    VekBaseFixture()
        : base(new QLabel(QStringLiteral("main")), &endpoints) {
        base.resize(1200, 800);
        base.show();
    }

    // A click on the layer beside the popup card.
    static void clickOutside(QWidget* layer) {
        // Point (5, 5) lies on the full-size layer, away from the centred card, so the click lands
        // outside it.
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
    }

    InstantMotion instant;
    EndpointManager endpoints;
    VekBase base;
};

} // namespace

TEST_F(VekBaseFixture, UserInfoPopupGetsItsParametersAndForgetsTheUidOnClose) {
    UserInfoViewParam seen;
    endpoints.setMethod(QString::fromLatin1(VekBase::userInfoViewSid),
                        [&](const std::any& param) -> std::any {
                            // The parameter arrives as std::any; a mismatched type would make
                            // any_cast throw.
                            seen = std::any_cast<UserInfoViewParam>(param);
                            return static_cast<QWidget*>(new QLabel(QStringLiteral("card")));
                        });
    base.showUserInfo(QStringLiteral("u1"), Channel(QStringLiteral("g1"), 2), QStringLiteral("v9"));
    EXPECT_EQ(seen.uid, QStringLiteral("u1"));
    ASSERT_TRUE(seen.fromChannel.has_value());
    EXPECT_EQ(seen.fromChannel->channelID, QStringLiteral("g1"));
    EXPECT_EQ(seen.vercode, QStringLiteral("v9"));
    EXPECT_EQ(base.userInfoUid(), QStringLiteral("u1"));
    QPointer<QWidget> popup = base.userInfoPopup();
    ASSERT_FALSE(popup.isNull());
    // 400 pixels wide inside its shadow.
    auto* card = popup->findChild<QWidget*>(QStringLiteral("zel-popup-card"));
    ASSERT_NE(card, nullptr);
    // The card includes 24 pixels of shadow around the content, so 24 is subtracted to get the
    // popup width.
    EXPECT_EQ(card->width() - 24, VekBase::kPopupWidth);

    clickOutside(popup);
    // The uid is cleared at once on close, but the widget is only deleted after deferred deletes
    // are drained.
    EXPECT_TRUE(base.userInfoUid().isEmpty());
    drainEvents();
    EXPECT_TRUE(popup.isNull());

    // The card may ask to close itself.
    base.showUserInfo(QStringLiteral("u2"));
    ASSERT_TRUE(seen.onClose);
    seen.onClose();
    EXPECT_EQ(base.userInfoPopup(), nullptr);
}

// The selection callback runs after the picker has closed; openWhenCalled records whether the
// popup still existed inside the callback.
TEST_F(VekBaseFixture, ConversationPickerClosesBeforeHandingOnTheSelection) {
    ConversationSelectViewParam seen;
    endpoints.setMethod(QString::fromLatin1(VekBase::conversationSelectViewSid),
                        [&](const std::any& param) -> std::any {
                            seen = std::any_cast<ConversationSelectViewParam>(param);
                            return static_cast<QWidget*>(new QLabel(QStringLiteral("picker")));
                        });
    QList<Channel> got;
    bool openWhenCalled = true;
    base.showConversationSelect(
            [&](const QList<Channel>& channels) {
                got = channels;
                openWhenCalled = base.conversationSelectPopup() != nullptr;
            },
            QStringLiteral("分享名片"));
    EXPECT_EQ(seen.title, QStringLiteral("分享名片"));
    ASSERT_TRUE(seen.onFinished);
    seen.onFinished({Channel(QStringLiteral("u3"), 1)});
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].channelID, QStringLiteral("u3"));
    EXPECT_FALSE(openWhenCalled);

    // Cancelling calls nothing.
    got.clear();
    // With no title given, the picker is opened with the default title checked below.
    base.showConversationSelect([&](const QList<Channel>& c) { got = c; });
    EXPECT_EQ(seen.title, QStringLiteral("转发"));
    // Dismissing from outside closes the picker without calling the selection callback.
    clickOutside(base.conversationSelectPopup());
    EXPECT_EQ(base.conversationSelectPopup(), nullptr);
    EXPECT_TRUE(got.isEmpty());
}

TEST_F(VekBaseFixture, AlertConfirmsOrCancelsButIgnoresClicksOutside) {
    int ok = 0;
    base.showAlert(QStringLiteral("确定要删除吗？"), QStringLiteral("提示"), [&] { ++ok; });
    QPointer<QWidget> alert = base.alert();
    ASSERT_FALSE(alert.isNull());
    auto* title = alert->findChild<QLabel*>(QStringLiteral("zel-alert-title"));
    auto* content = alert->findChild<QLabel*>(QStringLiteral("zel-alert-content"));
    ASSERT_TRUE(title && content);
    EXPECT_EQ(title->text(), QStringLiteral("提示"));
    EXPECT_EQ(content->text(), QStringLiteral("确定要删除吗？"));

    // An alert stays open on outside clicks and can only be left through its buttons.
    clickOutside(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(ok, 0);

    // Cancel hides the alert without running the confirm callback.
    click(alert->findChild<ZelButton*>(QStringLiteral("zel-alert-cancel")));
    EXPECT_EQ(ok, 0);
    EXPECT_FALSE(alert->isVisible());

    base.showAlert(QStringLiteral("c"), QStringLiteral("t"), [&] { ++ok; });
    QPointer<QWidget> second = base.alert();
    click(second->findChild<ZelButton*>(QStringLiteral("zel-alert-ok")));
    EXPECT_EQ(ok, 1);
    // Confirming runs the callback once and deletes the alert once deferred deletes run.
    drainEvents();
    EXPECT_TRUE(second.isNull());
}

TEST_F(VekBaseFixture, OwnProfileReportsItsClosing) {
    int closed = 0;
    base.showMeInfo([&] { ++closed; });
    ASSERT_NE(base.meInfoPopup(), nullptr);
    auto* card = base.meInfoPopup()->findChild<QWidget*>(QStringLiteral("zel-popup-card"));
    // The own-profile card is 500 pixels tall plus 24 pixels of shadow.
    EXPECT_EQ(card->height() - 24, 500);
    QTest::keyClick(base.meInfoPopup(), Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(base.meInfoPopup(), nullptr);
    // Hiding an already closed profile does not report the closing a second time.
    base.hideMeInfo();
    EXPECT_EQ(closed, 1);
}
