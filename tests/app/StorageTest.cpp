// Storage, the login record and its token, theme and friend applications.
#include "app/core/FriendApply.h"
#include "app/core/LoginInfo.h"
#include "app/core/StorageService.h"
#include "app/core/VekConfig.h"
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace zel;

namespace {

// Each test gets a new fixture and so its own temporary folder; every StorageService opened on
// that folder reads and writes the same stored items.
class StorageTest : public ::testing::Test {
protected:
    // Removed with its contents when the fixture is destroyed, so no test sees another test's
    // items or token file.
    QTemporaryDir dir;

    // Defaults to the FileOnly backend, under which the token goes to the file that
    // secrets().fallbackPath() names; the caller owns the returned service.
    std::unique_ptr<StorageService>
    open(SecretStore::Backend backend = SecretStore::Backend::FileOnly) {
        return std::make_unique<StorageService>(dir.path(), backend);
    }

    // Reads the raw settings file so a test can search its bytes for a value that must not be
    // there; it uses EXPECT, not ASSERT, because gtest's fatal assertions only work in functions
    // returning void, and a failed open yields an empty array.
    QByteArray settingsText(StorageService& storage) {
        QFile file(storage.settingsPath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Sets every login field; isWork true and sex 1 are the values stored as "1".
    static void fill(LoginInfo& info, const QString& token) {
        info.appID = QStringLiteral("app1");
        info.shortNo = QStringLiteral("s100");
        info.uid = QStringLiteral("u1");
        info.token = token;
        info.name = QStringLiteral("张三");
        info.role = QStringLiteral("admin");
        info.isWork = true;
        info.sex = 1;
    }

    // A fresh process's view: new storage objects, token loaded first.
    LoginInfo loadFresh(StorageService& storage, const QString& sid) {
        // loadAsync calls back once the token has been fetched from the secret store; qWaitFor
        // runs the event loop for up to 10000 ms until then, so the returned record already holds
        // the token.
        LoginInfo info(storage, sid);
        bool loaded = false;
        info.loadAsync([&] { loaded = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));
        return info;
    }
};

// Two services on one folder see each other's writes and removals at once, without reopening.
TEST_F(StorageTest, ItemsAreSharedBetweenInstancesOfTheSameFolder) {
    auto a = open();
    auto b = open();
    EXPECT_EQ(b->getItem(QStringLiteral("k")), std::nullopt);
    a->setItem(QStringLiteral("k"), QStringLiteral("v1"));
    EXPECT_EQ(b->getItem(QStringLiteral("k")), QStringLiteral("v1"));
    b->setItem(QStringLiteral("k"), QStringLiteral("v2"));
    EXPECT_EQ(a->getItem(QStringLiteral("k")), QStringLiteral("v2"));
    a->removeItem(QStringLiteral("k"));
    EXPECT_EQ(b->getItem(QStringLiteral("k")), std::nullopt);
    // The empty string is a value, not an absence.
    a->setItem(QStringLiteral("NotificationIsClose"), QString());
    EXPECT_EQ(b->getItem(QStringLiteral("NotificationIsClose")), QString());
}

// Runs once with an empty session id and once with "7"; every key is the base name followed by the
// id, so "uid" is stored as "uid" in the first case and as "uid7" in the second.
TEST_F(StorageTest, LoginRecordKeysWithAndWithoutSessionSuffix) {
    struct Case {
        QString sid;
    };
    for (const Case& c : {Case{QString()}, Case{QStringLiteral("7")}}) {
        SCOPED_TRACE(c.sid.toStdString());
        // A folder per case, so each case starts with nothing stored.
        QTemporaryDir caseDir;
        StorageService storage(caseDir.path(), SecretStore::Backend::FileOnly);
        LoginInfo info(storage, c.sid);
        fill(info, QStringLiteral("secret-token"));
        info.save();

        const std::map<QString, QString> expected = {
                {"app_id", "app1"}, {"short_no", "s100"}, {"uid", "u1"}, {"name", "张三"},
                {"role", "admin"},  {"is_work", "1"},     {"sex", "1"}};
        for (const auto& [key, value] : expected) {
            EXPECT_EQ(storage.getItem(key + c.sid), value) << key.toStdString();
        }
        // The token is a secret: under its suffixed key in the secret store,
        // never in the settings file.
        EXPECT_EQ(storage.getItem(QStringLiteral("token") + c.sid), std::nullopt);
        // The byte search covers the whole file, keys included, so the token text must appear
        // nowhere in it.
        EXPECT_FALSE(settingsText(storage).contains("secret-token"));

        // A second service on the same folder plays a later process; the token must come back
        // through loadFresh, since it is read from the secret store, not the settings.
        StorageService reopened(caseDir.path(), SecretStore::Backend::FileOnly);
        LoginInfo loaded = loadFresh(reopened, c.sid);
        EXPECT_EQ(loaded.token, QStringLiteral("secret-token"));
        EXPECT_EQ(loaded.uid, QStringLiteral("u1"));
        EXPECT_EQ(loaded.name, QStringLiteral("张三"));
        EXPECT_EQ(loaded.appID, QStringLiteral("app1"));
        EXPECT_EQ(loaded.shortNo, QStringLiteral("s100"));
        EXPECT_EQ(loaded.role, QStringLiteral("admin"));
        EXPECT_TRUE(loaded.isWork);
        EXPECT_EQ(loaded.sex, 1);
        EXPECT_TRUE(loaded.isLogined());
    }
}

// Only sex 1 survives the round trip: 2 is written as "0" and loads back as 0, and false is
// written as "0".
TEST_F(StorageTest, FlagsAreStoredAsZeroOrOne) {
    auto storage = open();
    LoginInfo info(*storage);
    fill(info, QStringLiteral("t"));
    info.isWork = false;
    info.sex = 2; // anything but 1 is stored as "0"
    info.save();
    EXPECT_EQ(storage->getItem(QStringLiteral("is_work")), QStringLiteral("0"));
    EXPECT_EQ(storage->getItem(QStringLiteral("sex")), QStringLiteral("0"));
    LoginInfo loaded(*storage);
    // load() is used with no wait; only values from the settings are checked here.
    loaded.load();
    EXPECT_FALSE(loaded.isWork);
    EXPECT_EQ(loaded.sex, 0);
}

// Two sessions share one folder; logging out session A must clear A's token, app id, role and work
// flag while B's record stays whole.
TEST_F(StorageTest, LogoutRemovesExactlyThisSessionsKeys) {
    auto storage = open();
    LoginInfo a(*storage, QStringLiteral("A"));
    LoginInfo b(*storage, QStringLiteral("B"));
    fill(a, QStringLiteral("token-a"));
    fill(b, QStringLiteral("token-b"));
    a.save();
    b.save();

    a.logout();
    EXPECT_TRUE(a.token.isEmpty());
    EXPECT_TRUE(a.appID.isEmpty());
    EXPECT_TRUE(a.role.isEmpty());
    EXPECT_FALSE(a.isLogined());
    for (const char* gone : {"app_id", "role", "is_work"}) {
        EXPECT_EQ(storage->getItem(QString::fromLatin1(gone) + "A"), std::nullopt) << gone;
        EXPECT_TRUE(storage->getItem(QString::fromLatin1(gone) + "B").has_value()) << gone;
    }
    // A's profile fields are kept, so a later load of A still gets uid "u1".
    for (const char* kept : {"uid", "name", "short_no", "sex"}) {
        EXPECT_TRUE(storage->getItem(QString::fromLatin1(kept) + "A").has_value()) << kept;
    }

    // Reopening checks the secret store as well: A's token is gone while B's is still read back.
    StorageService reopened(dir.path(), SecretStore::Backend::FileOnly);
    EXPECT_TRUE(loadFresh(reopened, QStringLiteral("A")).token.isEmpty());
    EXPECT_EQ(loadFresh(reopened, QStringLiteral("B")).token, QStringLiteral("token-b"));
    EXPECT_EQ(loadFresh(reopened, QStringLiteral("A")).uid, QStringLiteral("u1"));
}

// Token writes finish asynchronously, so the test waits for whenIdle before it looks at the file.
TEST_F(StorageTest, FallbackTokenFileIsOwnerOnly) {
    auto storage = open();
    LoginInfo info(*storage);
    fill(info, QStringLiteral("tok"));
    info.save();
    bool idle = false;
    storage->secrets().whenIdle([&] { idle = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle; }, 10000));
    const QString path = storage->secrets().fallbackPath();
    ASSERT_TRUE(QFile::exists(path));
    const QFile::Permissions perms = QFile::permissions(path);
    EXPECT_TRUE(perms.testFlags(QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
#ifdef Q_OS_UNIX
    // On Unix the raw mode is checked too: masking with 0777 drops the file type bits, and 0600 is
    // read and write for the owner only.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

// Whatever the machine offers (a credential store, or none as on the test
// machines), a token written is read back by a later process and goes away
// with logout.
TEST_F(StorageTest, SystemBackendRoundTripsTheToken) {
    // The service name carries the process id, so concurrent test runs don't share entries in a
    // system credential store.
    const QString service =
            QStringLiteral("zelchat-test-%1").arg(QCoreApplication::applicationPid());
    {
        StorageService storage(dir.path(), SecretStore::Backend::System, service);
        // The 3000 ms store timeout is set below the 15000 ms waits that follow.
        storage.secrets().setStoreTimeout(3000);
        LoginInfo info(storage, QStringLiteral("s"));
        fill(info, QStringLiteral("sys-token"));
        info.save();
        bool idle = false;
        storage.secrets().whenIdle([&] { idle = true; });
        // Waiting for idle before the block ends lets the write finish before this service is
        // destroyed and a new one reads.
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle; }, 15000));
        // When no credential store was used, the token must have gone to the fallback file
        // instead.
        if (storage.secrets().usingFallback()) {
            EXPECT_TRUE(QFile::exists(storage.secrets().fallbackPath()));
        }
    }
    {
        StorageService storage(dir.path(), SecretStore::Backend::System, service);
        storage.secrets().setStoreTimeout(3000);
        LoginInfo info = loadFresh(storage, QStringLiteral("s"));
        EXPECT_EQ(info.token, QStringLiteral("sys-token"));
        // Logout deletes the token; the idle wait below lets that deletion finish before the block
        // ends.
        info.logout();
        bool idle = false;
        storage.secrets().whenIdle([&] { idle = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return idle; }, 15000));
    }
    // A third service reading after logout must find no token, whichever backend held it.
    StorageService storage(dir.path(), SecretStore::Backend::System, service);
    storage.secrets().setStoreTimeout(3000);
    EXPECT_TRUE(loadFresh(storage, QStringLiteral("s")).token.isEmpty());
}

// Light is the default; dark is stored as "1" and light as "0", and each setThemeMode call
// notifies once, so two calls give a count of 2.
TEST_F(StorageTest, ThemeModeIsStoredAndNotifies) {
    auto storage = open();
    int notified = 0;
    VekConfig config(*storage, [&] { ++notified; });
    EXPECT_EQ(config.themeMode(), ThemeMode::light);
    config.setThemeMode(ThemeMode::dark);
    EXPECT_EQ(storage->getItem(QStringLiteral("theme-mode")), QStringLiteral("1"));
    config.setThemeMode(ThemeMode::light);
    EXPECT_EQ(storage->getItem(QStringLiteral("theme-mode")), QStringLiteral("0"));
    EXPECT_EQ(notified, 2);
}

// The fields hold commas, quotes, an equals sign, a semicolon, a hash and a newline; reading
// through a second service makes the text pass through the settings file.
TEST_F(StorageTest, FriendApplysSurviveTheIniFormat) {
    auto storage = open();
    FriendApply apply;
    apply.uid = QStringLiteral("u2");
    apply.to_name = QStringLiteral("李四, \"the\" = friend; #1");
    apply.remark = QStringLiteral("hi, it's me\nline two");
    apply.token = QStringLiteral("tk");
    apply.unread = true;
    apply.createdAt = 1700000000;
    storage->setItem(QStringLiteral("u1friendApplys"), FriendApply::listToText({apply}));

    StorageService other(dir.path(), SecretStore::Backend::FileOnly);
    const QList<FriendApply> list =
            FriendApply::listFromText(other.getItem(QStringLiteral("u1friendApplys")).value());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].uid, apply.uid);
    EXPECT_EQ(list[0].to_name, apply.to_name);
    EXPECT_EQ(list[0].remark, apply.remark);
    // status is never set, so apply is what a new FriendApply reads back with.
    EXPECT_EQ(list[0].status, FriendApplyState::apply);
    EXPECT_TRUE(list[0].unread);
    EXPECT_EQ(list[0].createdAt, 1700000000);
    // Text that does not parse gives an empty list rather than a failure.
    EXPECT_TRUE(FriendApply::listFromText(QStringLiteral("not json")).isEmpty());
}

} // namespace

// Nobody signed in: there is no token to wait for, so the session starts
// without a round trip to the credential store.
TEST_F(StorageTest, WithoutAStoredUserLoadingDoesNotWaitForTheCredentialStore) {
    // A service name of its own keeps this test away from the entries that the round-trip test
    // wrote.
    const QString service =
            QStringLiteral("zelchat-test-nouser-%1").arg(QCoreApplication::applicationPid());
    StorageService storage(dir.path(), SecretStore::Backend::System, service);
    LoginInfo info(storage, QString());
    bool loaded = false;
    info.loadAsync([&] { loaded = true; });
    // Checked at once, with no event loop run: with no uid stored, loadAsync must call back before
    // it returns.
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(info.uid.isEmpty());
    EXPECT_TRUE(info.token.isEmpty());
    // Nothing was asked of the store: it is idle at once.
    bool idle = false;
    storage.secrets().whenIdle([&] { idle = true; });
    EXPECT_TRUE(idle);
}
