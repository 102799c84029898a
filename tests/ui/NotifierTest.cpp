// Desktop notifications against a notification service of our own on a
// private D-Bus daemon: what is sent, replacing in place, closing after its
// time, and a click bringing the window forward and opening the conversation.
#include "UiTestUtil.h"
#include "ui/platform/DesktopNotifier.h"

#include <QDBusConnection>
#include <QProcess>
#include <QVariantMap>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

using namespace zel;
using namespace zel::test;

namespace {

// The freedesktop notification service, as a desktop runs it.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // One recorded Notify request. The icon and hints are dropped, and calls keeps requests in
    // arrival order so a test can index the nth send.
    struct Call {
        QString app;
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
        int timeout = 0;
    };
    QList<Call> calls;
    // Ids passed to CloseNotification, in order. Each one also emits NotificationClosed with
    // reason 3, as a real service reports a close that was asked for.
    QList<uint> closeRequests;

    // Sends the "default" action key, which the notifier includes in every Notify call. Any id can
    // be passed, including one the service never issued, so a test can check that foreign ids are
    // ignored.
    void click(uint id) { emit ActionInvoked(id, QStringLiteral("default")); }
    // Reason 2 is the freedesktop code for a dismissal by the user. It is the only way a
    // notification ends here without the notifier asking.
    void dismiss(uint id) { emit NotificationClosed(id, 2); }

public slots:
    // Exported as a D-Bus method through ExportAllSlots. Its parameter order follows the
    // freedesktop Notify signature, so the notifier's call lands here.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int timeout) {
        Q_UNUSED(icon);
        Q_UNUSED(hints);
        calls.append({app, replaces, summary, body, actions, timeout});
        // A replacement keeps its id: a nonzero replaces is echoed back. Otherwise a fresh id
        // comes from the counter, so the first notification gets 41 and the next new one 42.
        return replaces != 0 ? replaces : ++m_lastId;
    }
    void CloseNotification(uint id) {
        closeRequests.append(id);
        emit NotificationClosed(id, 3);
    }

signals:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& action);

private:
    // Starts above zero so no issued id is 0, which tests use to mean "nothing shown".
    uint m_lastId = 40;
};

// Each test runs its own session bus, so the notifier under test can reach only the fake service
// registered on it.
class NotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        // --print-address=1 writes the bus address to stdout, which is read next. --nofork keeps
        // the daemon as this child process, so kill() in TearDown stops it.
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_daemon.waitForStarted(5000)) << "dbus-daemon is missing";
        // The address arrives after start, so reading before a whole line is available would give
        // a partial address.
        ASSERT_TRUE(waitUntil([&] { return m_daemon.canReadLine(); }));
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QDBusConnection service =
                QDBusConnection::connectToBus(m_address, QStringLiteral("zel-test-service"));
        ASSERT_TRUE(service.isConnected());
        // Claims the well-known name that notification clients address, so the notifier's calls
        // reach m_service.
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(service.registerObject(
                QStringLiteral("/org/freedesktop/Notifications"), &m_service,
                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        DesktopNotifier::Options options;
        options.busAddress = m_address;
        // The notifier gets the window through a callback; the click test checks that this widget
        // becomes visible.
        options.window = [this] { return &m_window; };
        m_notifier = std::make_unique<DesktopNotifier>(options);
    }

    void TearDown() override {
        // The notifier goes first, while its bus and the service it talks to still exist.
        m_notifier.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("zel-test-service"));
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    // Every message has the same title, and its click only counts in m_clicks. closeAfterMs
    // reaches the service as Notify's timeout: the default 5000 shows up as call.timeout == 5000.
    DesktopNotification message(const QString& body, int closeAfterMs = 5000) {
        DesktopNotification n;
        n.title = QStringLiteral("Bob 鲍勃");
        n.body = body;
        n.closeAfterMs = closeAfterMs;
        n.onClick = [this] { ++m_clicks; };
        return n;
    }

    QProcess m_daemon;
    QString m_address;
    FakeNotificationService m_service;
    QWidget m_window;
    std::unique_ptr<DesktopNotifier> m_notifier;
    int m_clicks = 0;
};

} // namespace

TEST_F(NotifierTest, ANewMessageReplacesTheOneOnScreenAndClosesAfterItsTime) {
    EXPECT_TRUE(m_notifier->available());
    m_notifier->show(message(QStringLiteral("晚上 <b>一起</b> 吃饭？")));
    // The Notify reply is asynchronous, so shownId() stays 0 until the id the service returned (41
    // here) has arrived.
    ASSERT_TRUE(waitUntil([&] { return m_notifier->shownId() != 0; }));
    const quint32 first = m_notifier->shownId();
    ASSERT_EQ(m_service.calls.size(), 1);
    const auto& call = m_service.calls.first();
    EXPECT_EQ(call.app, QStringLiteral("ZELCHAT"));
    EXPECT_EQ(call.replaces, 0u);
    EXPECT_EQ(call.summary, QStringLiteral("Bob 鲍勃"));
    // Services may read markup: the message text is shown as typed.
    EXPECT_EQ(call.body, QStringLiteral("晚上 &lt;b&gt;一起&lt;/b&gt; 吃饭？"));
    EXPECT_TRUE(call.actions.contains(QStringLiteral("default")));
    EXPECT_EQ(call.timeout, 5000);

    // The same tag: the notification on screen is replaced, not stacked,
    // and its time starts over.
    m_notifier->show(message(QStringLiteral("在吗"), 150));
    ASSERT_TRUE(waitUntil([&] { return m_service.calls.size() == 2; }));
    // The replacement carries the first id, and the fake echoes it back, so shownId() keeps that
    // value.
    EXPECT_EQ(m_service.calls[1].replaces, first);
    // The fake never expires anything itself, so this close request can only come from the
    // notifier, about 150 ms after the replacement.
    ASSERT_TRUE(waitUntil([&] { return m_service.closeRequests.contains(first); }));
    EXPECT_TRUE(waitUntil([&] { return m_notifier->shownId() == 0; }));
    EXPECT_EQ(m_clicks, 0);
}

TEST_F(NotifierTest, AClickClosesItRaisesTheWindowAndOpensTheConversation) {
    m_notifier->show(message(QStringLiteral("在吗")));
    ASSERT_TRUE(waitUntil([&] { return m_notifier->shownId() != 0; }));
    const quint32 id = m_notifier->shownId();
    // The fixture never shows the window, so visibility after the click can only come from the
    // click handler.
    EXPECT_FALSE(m_window.isVisible());

    // id + 1 is an id this notifier does not hold. If it were acted on, m_clicks would reach 1
    // before the real click and the window would be raised by the wrong event.
    m_service.click(id + 1); // someone else's notification
    m_service.click(id);
    ASSERT_TRUE(waitUntil([&] { return m_clicks == 1; }));
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_TRUE(waitUntil([&] { return m_service.closeRequests.contains(id); }));
    EXPECT_EQ(m_notifier->shownId(), 0u);
}

TEST_F(NotifierTest, ClosedByTheUserItIsForgottenAndTheNextOneIsNew) {
    m_notifier->show(message(QStringLiteral("一")));
    ASSERT_TRUE(waitUntil([&] { return m_notifier->shownId() != 0; }));
    const quint32 id = m_notifier->shownId();
    m_service.dismiss(id);
    // The dismissal's NotificationClosed is what clears shownId(). No CloseNotification is
    // involved.
    ASSERT_TRUE(waitUntil([&] { return m_notifier->shownId() == 0; }));

    m_notifier->show(message(QStringLiteral("二")));
    ASSERT_TRUE(waitUntil([&] { return m_service.calls.size() == 2; }));
    // replaces of 0 shows that the dismissed id was forgotten, so the service issues a fresh one
    // (42).
    EXPECT_EQ(m_service.calls[1].replaces, 0u);
    ASSERT_TRUE(waitUntil([&] { return m_notifier->shownId() != 0; }));
    // A late click on the dismissed one does nothing. The service answers in
    // order, so once the next notification is shown the click has arrived.
    const quint32 second = m_notifier->shownId();
    m_service.click(id);
    m_notifier->show(message(QStringLiteral("三")));
    ASSERT_TRUE(waitUntil([&] { return m_service.calls.size() == 3; }));
    // The third show still replaces the second notification, so the late click on the first
    // neither cleared shownId() nor ran onClick.
    EXPECT_EQ(m_service.calls[2].replaces, second);
    EXPECT_EQ(m_clicks, 0);
}

#include "NotifierTest.moc"
