// "多开" with the real program: the menu item starts a second, independent
// process with its own window label.
#include "WindowLauncher.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif

namespace {

// Twenty labels are drawn. Requiring more than 15 distinct values leaves room for a few repeats
// while still catching a constant label.
TEST(WindowLauncherTest, LabelsAreRandomUnsigned32BitNumbers) {
    QSet<QString> labels;
    for (int i = 0; i < 20; ++i) {
        const QString label = zel::WindowLauncher::randomLabel();
        bool ok = false;
        const qulonglong value = label.toULongLong(&ok);
        EXPECT_TRUE(ok) << label.toStdString();
        EXPECT_LE(value, 0xFFFFFFFFull);
        EXPECT_EQ(QString::number(value), label); // decimal, no leading zeros
        labels.insert(label);
    }
    EXPECT_GT(labels.size(), 15);
    EXPECT_EQ(zel::WindowLauncher::labelArguments("42"), QStringList({"--label", "42"}));
}

TEST(WindowLauncherTest, AFailedStartIsDroppedSilently) {
    // A launcher whose program path does not exist must return no value when asked to open a
    // window.
    const zel::WindowLauncher launcher("/nonexistent/zelchat");
    EXPECT_FALSE(launcher.openNewWindow().has_value());
}

#ifdef Q_OS_LINUX

// Alive and not a zombie.
bool running(qint64 pid) {
    // /proc/<pid>/stat holds the pid, then the command name in parentheses, then the state letter.
    // The name may itself contain ')' or spaces, so the last ')' is found and the state is read
    // two characters after it. Z means a zombie and X a dead task, and an unreadable file counts
    // as not running.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z" && text.mid(close + 2, 1) != "X";
}

QStringList commandLine(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    // cmdline separates arguments with NUL and also ends with one, so the list gets a trailing
    // empty entry.
    for (const QByteArray& part : f.readAll().split('\0'))
        out << QString::fromLocal8Bit(part);
    return out;
}

TEST(NewWindowProcessTest, MenuItemStartsAnIndependentWindowProcess) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ZELCHAT_REPORT_FIRST_FRAME", "1");
    // Private XDG folders keep the program's data, cache and settings apart from the user's own.
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    // Turns off AddressSanitizer's leak check at exit when the binary is built with it.
    env.insert("ASAN_OPTIONS", "detect_leaks=0");

    QProcess parent;
    parent.setProcessEnvironment(env);
    parent.setProcessChannelMode(QProcess::SeparateChannels);
    QByteArray out;
    QObject::connect(&parent, &QProcess::readyReadStandardOutput,
                     [&] { out += parent.readAllStandardOutput(); });
    parent.start(ZELCHAT_BINARY, {"--open-new-window"});
    ASSERT_TRUE(parent.waitForStarted(10000));

    // The parent prints this line when it starts the second process, and the label and pid are
    // read from it.
    static const QRegularExpression opened("new-window label=([0-9]+) pid=([0-9]+)\n");
    QString label;
    qint64 childPid = 0;
    const auto childFrame = [&] {
        return QRegularExpression("first-frame label=" + label +
                                  " ms=[0-9]+ title=ZELCHAT size=1200x800\n");
    };
    // Polls the collected output for up to 90 seconds. It stops once the child's label and pid are
    // known and both windows have reported their first frame and their content frame.
    const bool ready = QTest::qWaitFor(
            [&] {
                const auto m = opened.match(QString::fromUtf8(out));
                if (m.hasMatch()) {
                    label = m.captured(1);
                    childPid = m.captured(2).toLongLong();
                }
                return !label.isEmpty() && childFrame().match(QString::fromUtf8(out)).hasMatch() &&
                       out.contains(("content-frame label=" + label + " ").toUtf8()) &&
                       out.contains("first-frame label=main ") &&
                       out.contains("content-frame label=main ");
            },
            90000);
    // Set up before the asserts below, so a failed check still kills both processes.
    const auto cleanup = qScopeGuard([&] {
        if (childPid > 0)
            ::kill(pid_t(childPid), SIGKILL);
        parent.kill();
        parent.waitForFinished(10000);
    });
    ASSERT_TRUE(ready) << out.toStdString() << parent.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("first-frame label=main ms="));
    EXPECT_TRUE(out.contains("title=ZELCHAT size=1200x800"));
    // The window is on the screen first; the client's page follows in it.
    EXPECT_LT(out.indexOf("first-frame label=main "), out.indexOf("content-frame label=main "));
    EXPECT_NE(label, "main");
    ASSERT_GT(childPid, 0);
    EXPECT_NE(childPid, parent.processId());

    // The child is the same program with its own label.
    const QStringList args = commandLine(childPid);
    // The list is expected to hold the program path, --label and its value, plus the empty entry
    // left by the final NUL.
    ASSERT_GE(args.size(), 3) << args.join(' ').toStdString();
    EXPECT_EQ(QFileInfo(args[0]).canonicalFilePath(),
              QFileInfo(ZELCHAT_BINARY).canonicalFilePath());
    const qsizetype at = args.indexOf("--label");
    ASSERT_GE(at, 0);
    EXPECT_EQ(args.value(at + 1), label);

    // Ending the first window's process leaves the other one running, also
    // once nobody reads the output it shares with the first one.
    parent.terminate();
    ASSERT_TRUE(parent.waitForFinished(30000));
    // close() also drops the pipes, so the child's later writes to the shared output have no
    // reader.
    parent.close();
    EXPECT_TRUE(running(childPid));
    QTest::qWait(300);
    EXPECT_TRUE(running(childPid));

    ASSERT_EQ(::kill(pid_t(childPid), SIGTERM), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !running(childPid); }, 30000));
    // Cleared so the guard does not signal a pid that may since have been reused.
    childPid = 0;
}

#endif

} // namespace
