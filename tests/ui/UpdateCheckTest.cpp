// The update check through the host: when the notice shows, what "更新"
// does on each platform, and that failures show nothing and restart nothing.
#include "app/vm/UpdateCheck.h"

#include <gtest/gtest.h>

using namespace zel;

namespace {

// Host with a per-test platform string. The three actions only count their calls, while offer and
// status push events into the check through the HostServices notify calls.
class ScriptedHost : public HostServices {
public:
    explicit ScriptedHost(QString platform)
        : m_platform(std::move(platform)) {}

    QString platform() const override { return m_platform; }
    QString windowLabel() const override { return QStringLiteral("main"); }
    void relaunch() override { ++relaunches; }
    void checkUpdate() override { ++checks; }
    void installUpdate() override { ++installs; }

    // The manifest holds version, release date and notes; only the version matters to these tests.
    void offer(const QString& version) { notifyUpdateAvailable({version, "2026-12-01", "修复"}); }
    void status(const QString& status, const QString& error = {}) {
        notifyUpdateStatus({status, error});
    }

    int checks = 0;
    int installs = 0;
    int relaunches = 0;

private:
    QString m_platform;
};

// Members are initialised in declaration order, so host and notices exist before check is built
// with a reference to the host and a callback that appends to notices. Moving check above them
// would hand it unconstructed objects.
struct Fixture {
    explicit Fixture(const QString& platform)
        : host(platform)
        , check(host, [this](const UpdateManifest& m) { notices.append(m.version); }) {
        // start() asks the host for an update check once.
        check.start();
    }
    ScriptedHost host;
    QStringList notices;
    UpdateCheck check;
};

} // namespace

// On Linux an offer shows the notice at once and installs nothing until update() is called.
TEST(UpdateCheck, OnLinuxTheNoticeComesFirstAndUpdateInstallsThenRelaunches) {
    Fixture f(QStringLiteral("linux"));
    EXPECT_EQ(f.host.checks, 1);
    f.host.offer(QStringLiteral("1.0.1"));
    EXPECT_EQ(f.notices, QStringList{QStringLiteral("1.0.1")});
    EXPECT_EQ(f.host.installs, 0);
    EXPECT_EQ(UpdateCheck::noticeTitle(*f.check.manifest()), QStringLiteral("有新版本 1.0.1"));

    f.check.update();
    EXPECT_EQ(f.host.installs, 1);
    f.check.update(); // a second click while it runs starts nothing more
    EXPECT_EQ(f.host.installs, 1);
    // PENDING and DOWNLOADED are intermediate; only DONE triggers the relaunch and clears
    // installing().
    f.host.status(QStringLiteral("PENDING"));
    f.host.status(QStringLiteral("DOWNLOADED"));
    EXPECT_EQ(f.host.relaunches, 0);
    f.host.status(QStringLiteral("DONE"));
    EXPECT_EQ(f.host.relaunches, 1);
    EXPECT_FALSE(f.check.installing());
}

// On darwin the offer starts installing straight away and the notice waits for DONE, so update()
// then only relaunches.
TEST(UpdateCheck, OnDarwinItInstallsBeforeTheNoticeAndUpdateOnlyRelaunches) {
    Fixture f(QStringLiteral("darwin"));
    f.host.offer(QStringLiteral("2.0.0"));
    EXPECT_EQ(f.host.installs, 1);
    EXPECT_TRUE(f.notices.isEmpty());
    f.host.status(QStringLiteral("DONE"));
    EXPECT_EQ(f.notices, QStringList{QStringLiteral("2.0.0")});

    f.check.update();
    EXPECT_EQ(f.host.installs, 1);
    EXPECT_EQ(f.host.relaunches, 1);
}

TEST(UpdateCheck, FailuresShowNothingAndRestartNothing) {
    struct Case {
        const char* platform;
        const char* firstStatus;
        const char* error;
    };
    // Each case settles the check without an offer: already up to date, an explicit ERROR, or an
    // error text with an empty status.
    const Case cases[] = {
            {"linux", "UPTODATE", ""},
            {"linux", "ERROR", "the update server answered 500"},
            {"windows", "", "network unreachable"}, // an error without a status
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform + std::string(" ") + c.firstStatus + c.error);
        Fixture f(QString::fromLatin1(c.platform));
        f.host.status(QString::fromLatin1(c.firstStatus), QString::fromLatin1(c.error));
        // The check is settled: a late offer is not shown.
        f.host.offer(QStringLiteral("1.0.1"));
        EXPECT_TRUE(f.notices.isEmpty());
        EXPECT_EQ(f.host.installs, 0);
        EXPECT_EQ(f.host.relaunches, 0);
    }

    // A failed installation does not relaunch, on either path.
    Fixture onLinux(QStringLiteral("linux"));
    // After update() starts the install, an ERROR status must neither relaunch nor leave
    // installing() set.
    onLinux.host.offer(QStringLiteral("1.0.1"));
    onLinux.check.update();
    onLinux.host.status(QStringLiteral("ERROR"),
                        QStringLiteral("the update's signature does not match"));
    EXPECT_EQ(onLinux.host.relaunches, 0);
    EXPECT_FALSE(onLinux.check.installing());

    Fixture onDarwin(QStringLiteral("darwin"));
    // On darwin the install begins with the offer, so an ERROR here means the notice is never
    // shown.
    onDarwin.host.offer(QStringLiteral("1.0.1"));
    onDarwin.host.status(QStringLiteral("ERROR"), QStringLiteral("disk full"));
    EXPECT_TRUE(onDarwin.notices.isEmpty());
    EXPECT_EQ(onDarwin.host.relaunches, 0);
}
