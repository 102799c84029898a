/*
 * Tests the desktop host window and the host services built on it by sending Qt events and
 * triggering actions directly. The MainWindow tests check its fixed size, title and flags, its
 * single menu whose one action emits newWindowRequested, the replacement of its logo placeholder,
 * and drag and drop, which reports only local file paths through filesDropped. ServicesTest owns
 * one window and one updater per test, and DesktopHostServices is built over both, so relaunch,
 * listener tokens and new-window requests are exercised through the window's own signals and
 * action. Assets are initialised once per suite, before any window is built.
 */
#include "DesktopHostServices.h"
#include "MainWindow.h"
#include "Updater.h"
#include "assets/AssetStore.h"

#include <QAction>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using zel::MainWindow;

namespace {

// What a drag and drop of `mime` onto the window delivers.
void dragAndDrop(QWidget& target, QMimeData& mime) {
    // The enter event goes first, as in a real drag. Acceptance is not checked here, so the drop
    // event reaches the window whatever the mime data holds.
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
}

class WindowTest : public ::testing::Test {
protected:
    // Runs once before the first test of this suite and of ServicesTest, which derives from it.
    // The window's logo and icon depend on these assets.
    static void SetUpTestSuite() { zel::initAssets(); }
};

TEST_F(WindowTest, MainWindowHasItsFixedSettingsAndMenu) {
    MainWindow window("main");
    window.show();
    // Size and flags are checked on a window the platform has actually shown. The test stops here
    // if it is not exposed within the default timeout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), "ZELCHAT");
    EXPECT_EQ(window.size(), QSize(1200, 800));
    EXPECT_EQ(window.objectName(), "main");
    // The constructor's label becomes both the object name and the "label" property.
    EXPECT_EQ(window.property("label").toString(), "main");
    EXPECT_TRUE(window.acceptDrops());
    // Resizable, with the system's decorations.
    EXPECT_NE(window.minimumSize(), window.maximumSize());
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::FramelessWindowHint));

    const QList<QAction*> menus = window.menuBar()->actions();
    // Exactly one top-level menu with exactly one item. Adding a menu or an item means updating
    // these counts.
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("菜单"));
    const QList<QAction*> items = menus[0]->menu()->actions();
    ASSERT_EQ(items.size(), 1);
    // The menu item is the same object that newWindowAction() returns, which ServicesTest triggers
    // directly.
    EXPECT_EQ(items[0], window.newWindowAction());
    EXPECT_EQ(items[0]->objectName(), "new_windows");
    EXPECT_EQ(items[0]->text(), QStringLiteral("多开"));
    EXPECT_TRUE(items[0]->isEnabled());
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[0]->shortcut().isEmpty());

    const QList<QSize> iconSizes = window.windowIcon().availableSizes();
    // This depends on the assets loaded in SetUpTestSuite.
    EXPECT_TRUE(iconSizes.contains(QSize(32, 32)));

    // The spy is connected before the trigger. Triggering the action emits newWindowRequested
    // exactly once.
    QSignalSpy requested(&window, &MainWindow::newWindowRequested);
    items[0]->trigger();
    EXPECT_EQ(requested.count(), 1);
}

TEST_F(WindowTest, ContentReplacesThePlaceholder) {
    // Any text works as a label and is copied into the object name unchanged.
    MainWindow window("4294967295");
    EXPECT_EQ(window.objectName(), "4294967295");
    // Until setContent is called, content() is a QLabel carrying a pixmap.
    auto* placeholder = qobject_cast<QLabel*>(window.content());
    ASSERT_NE(placeholder, nullptr);
    EXPECT_FALSE(placeholder->pixmap().isNull()); // the logo
    // QPointer becomes null when the label is destroyed, so the check below never touches freed
    // memory.
    QPointer<QWidget> old = placeholder;

    auto* content = new QWidget;
    window.setContent(content);
    EXPECT_EQ(window.content(), content);
    // Flushing deferred deletions lets a deleteLater on the replaced label take effect before the
    // check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

TEST_F(WindowTest, DroppedLocalFilesAreReported) {
    MainWindow window("main");
    QSignalSpy dropped(&window, &MainWindow::filesDropped);

    QMimeData files;
    // Two local files around one remote URL. Only the local paths come back, in their original
    // order, and the space in the first name stays a plain space.
    files.setUrls({QUrl::fromLocalFile("/tmp/a b.png"), QUrl("https://example.com/x.png"),
                   QUrl::fromLocalFile("/tmp/c.txt")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    // Accepted because at least one URL is a local file.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    ASSERT_EQ(dropped.count(), 1);
    // The signal's single argument is the list of paths.
    EXPECT_EQ(dropped[0][0].toStringList(), QStringList({"/tmp/a b.png", "/tmp/c.txt"}));

    // Text or remote links only: refused, nothing reported.
    QMimeData other;
    other.setText("hello");
    other.setUrls({QUrl("https://example.com/x.png")});
    QDragEnterEvent enterOther(QPoint(10, 10), Qt::CopyAction, &other, Qt::LeftButton,
                               Qt::NoModifier);
    // Cleared first, so isAccepted afterwards can only be true if the window accepted the event.
    enterOther.ignore();
    QCoreApplication::sendEvent(&window, &enterOther);
    EXPECT_FALSE(enterOther.isAccepted());
    QDropEvent dropOther(QPointF(10, 10), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    // The drop is sent even though the enter was refused. The count stays at 1, so the drop
    // handler also filters out content with no local file.
    QCoreApplication::sendEvent(&window, &dropOther);
    EXPECT_EQ(dropped.count(), 1);
}

class ServicesTest : public WindowTest {
protected:
    // The updater is built with a default-constructed configuration.
    ServicesTest()
        : updater(zel::UpdaterConfig{}) {}

    // Each test's services object borrows this window and updater by reference. Fixture members
    // are destroyed after the test body's locals, so both outlive the services.
    MainWindow window{"123"};
    zel::Updater updater;
};

TEST_F(ServicesTest, RelaunchStartsTheSameWindowAgainThenQuits) {
    // The launcher points at a path that does not exist, so the window-opening path cannot start a
    // real program.
    zel::DesktopHostServices services(window, updater, zel::WindowLauncher("/nonexistent/zelchat"));
    QSignalSpy quit(&services, &zel::DesktopHostServices::quitRequested);
    QStringList started;
    bool startResult = false;
    // Replaces real process creation. It records the program and its arguments, then returns
    // startResult, which lets the test choose whether the start succeeds.
    services.setProcessStarter([&](const QString& program, const QStringList& args) {
        started << program << args;
        return startResult;
    });
    EXPECT_EQ(services.platform(), "linux");
    EXPECT_EQ(services.windowLabel(), "123");
    EXPECT_EQ(services.productVersion(), "1.0.0");

    // The new process could not start: keep running.
    services.relaunch();
    EXPECT_EQ(quit.count(), 0);

    started.clear();
    startResult = true;
    services.relaunch();
    // Relaunch starts the current executable with --label and this window's label, so the new
    // process opens the same window. Only a successful start leads to quitRequested.
    EXPECT_EQ(started, QStringList({QCoreApplication::applicationFilePath(), "--label", "123"}));
    EXPECT_EQ(quit.count(), 1);
}

TEST_F(ServicesTest, ForwardsEventsToTheInterfacesListeners) {
    zel::DesktopHostServices services(window, updater, zel::WindowLauncher("/nonexistent/zelchat"));
    // The test goes through the base interface, so only HostServices methods are exercised.
    zel::HostServices& host = services;

    QStringList dropped;
    const auto dropToken =
            host.addFilesDroppedListener([&](const QStringList& files) { dropped += files; });
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/x.png")});
    dragAndDrop(window, files);
    EXPECT_EQ(dropped, QStringList{"/tmp/x.png"});

    // A listener removed by its token hears nothing more; a listener may remove itself.
    host.removeListener(dropToken);
    dragAndDrop(window, files);
    EXPECT_EQ(dropped.size(), 1);

    QStringList statuses;
    // Set to 0 first because the lambda captures self by reference. It reads the real token only
    // when it runs, after the assignment below.
    zel::HostServices::Token self = 0;
    self = host.addUpdateStatusListener([&](const zel::UpdateStatus& s) {
        statuses << s.status;
        // The listener removes itself during its own call, so statuses gets a single entry
        // although two statuses arrive.
        host.removeListener(self);
    });
    QStringList errors;
    host.addUpdateStatusListener([&](const zel::UpdateStatus& s) { errors << s.error; });
    // Each install with no checked update produces an ERROR status, delivered asynchronously. The
    // second listener sees both; the self-removing one sees only the first.
    host.installUpdate(); // nothing checked: an error, reported later
    host.installUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() == 2; }, 5000));
    EXPECT_EQ(statuses, QStringList{"ERROR"});
    EXPECT_TRUE(errors[0].contains("no update to install"));

    // A window that cannot be started is dropped without a word.
    QSignalSpy opened(&services, &zel::DesktopHostServices::windowOpened);
    window.newWindowAction()->trigger();
    // With the launcher path missing, both the action and openNewWindow fail quietly, and
    // windowOpened is never emitted.
    EXPECT_FALSE(host.openNewWindow());
    EXPECT_EQ(opened.count(), 0);
}

} // namespace
