/*
 * Drives Updater end to end against a QHttpServer on a loopback port chosen by the system. The
 * fixture serves a manifest route and a package route whose handlers are swappable std::function
 * members. It builds updaters pointed at that server and records every statusChanged,
 * updateAvailable and downloadProgress signal into lists. The install runner is replaced, so the
 * command and the package bytes are captured and the result arrives later through the event loop.
 * Each test then runs check() and install() and compares the recorded status sequence and error
 * text.
 */
#include "Updater.h"
#include "MinisignKeys.h"

#include <QDir>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using zel::InstallCommand;
using zel::Updater;
using zel::test::MinisignKeys;

namespace {

using Handler = std::function<QHttpServerResponse(const QHttpServerRequest&)>;

QHttpServerResponse json(const QByteArray& body) {
    return QHttpServerResponse("application/json", body);
}

// A local update server and an updater pointed at it, with a recording
// installer in place of the real one.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(keys.ok());
        ASSERT_TRUE(downloads.isValid());
        // Only the path for target linux and current version 1.0.0 is routed. The route calls
        // onManifest when a request arrives, so offer() can swap the handler after listen().
        server.route("/v1/common/updater/linux/1.0.0",
                     [this](const QHttpServerRequest& r) { return onManifest(r); });
        server.route("/files/zelchat_1.0.1_amd64.deb", [this](const QHttpServerRequest& r) {
            // Counted so a test can show that no download was attempted.
            ++downloadRequests;
            return onDownload(r);
        });
        // Port 0 lets the system pick a free port, and listen() returns 0 when it cannot bind.
        port = server.listen(QHostAddress::LocalHost, 0);
        ASSERT_NE(port, 0);
        // Assigned after the routes are registered, which works because the route lambda reads
        // onDownload at request time. This handler likewise reads servedPackage only when asked,
        // so later changes take effect.
        onDownload = [this](const QHttpServerRequest&) {
            return QHttpServerResponse("application/octet-stream", servedPackage);
        };
    }

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    QString packageUrl() const { return origin() + "/files/zelchat_1.0.1_amd64.deb"; }

    std::unique_ptr<Updater> makeUpdater(const QString& publicKey) {
        zel::UpdaterConfig c;
        // The placeholders must expand to the routed path, so the updater's own current version
        // has to be 1.0.0.
        c.endpointTemplate = origin() + "/v1/common/updater/{{target}}/{{current_version}}";
        c.publicKey = publicKey;
        c.target = "linux";
        c.arch = "x86_64";
        // The temporary folder is used so downloadFolder() can see what the updater leaves behind.
        c.downloadDir = downloads.path();
        auto u = std::make_unique<Updater>(c);
        QObject::connect(u.get(), &Updater::statusChanged, [this](const zel::UpdateStatus& s) {
            // lastError changes only on a non-empty error, so it keeps the latest failure until a
            // test clears it.
            statuses.append(s.status);
            if (!s.error.isEmpty())
                lastError = s.error;
        });
        QObject::connect(u.get(), &Updater::updateAvailable,
                         [this](const zel::UpdateManifest& m) { available.push_back(m); });
        QObject::connect(u.get(), &Updater::downloadProgress,
                         [this](const zel::DownloadProgress& p) { progress.push_back(p); });
        // For pkexec apt-get install -y <path>, the package path is argument 3. It is read at once
        // because the file may be gone later. done runs from a zero-delay timer so the result
        // reaches the updater through the event loop, and installerError stays empty for success.
        u->setInstallRunner([this](const InstallCommand& cmd, auto done) {
            installed.push_back(cmd);
            installedBytes = MinisignKeys::readFile(cmd.arguments.value(3));
            QTimer::singleShot(0, [done, this] { done(installerError); });
        });
        return u;
    }

    // Serves a manifest offering `version` with `signature` for the package.
    void offer(const QByteArray& version, const QByteArray& signature) {
        // version and signature are pasted into the JSON without escaping, so they must not hold
        // quotes or backslashes, which Base64 never does. Only a linux-x86_64 platform entry is
        // offered.
        const QByteArray body = R"({"version":")" + version +
                                R"(","notes":"修复","pub_date":"2024-05-01T10:00:00Z","platforms":{
            "linux-x86_64":{"url":")" +
                                packageUrl().toUtf8() + R"(","signature":")" + signature +
                                R"("}}})";
        // body is captured by value, so the next offer() replaces the manifest. The Accept header
        // is kept for the check that the updater asks for JSON.
        onManifest = [body, this](const QHttpServerRequest& r) {
            lastAccept = r.value("Accept");
            return json(body);
        };
    }

    bool waitForStatus(const QString& s) {
        return QTest::qWaitFor([&] { return statuses.contains(s); }, 10000);
    }

    // Checks, waits for the offer, installs and waits for the end.
    void checkAndInstall(Updater& u) {
        u.check();
        // An ASSERT failing inside this helper returns only from the helper, and the calling test
        // then goes on.
        ASSERT_TRUE(
                QTest::qWaitFor([&] { return !available.empty() || !statuses.isEmpty(); }, 10000));
        ASSERT_EQ(available.size(), 1u) << lastError.toStdString();
        u.install();
        ASSERT_TRUE(QTest::qWaitFor(
                [&] { return statuses.contains("DONE") || statuses.contains("ERROR"); }, 10000));
    }

    QStringList downloadFolder() const { return QDir(downloads.path()).entryList(QDir::Files); }

    MinisignKeys keys;
    QTemporaryDir downloads;
    QHttpServer server;
    quint16 port = 0;
    // An empty object has no version, so an updater that checks before offer() is called gets an
    // error.
    Handler onManifest = [](const QHttpServerRequest&) { return json("{}"); };
    Handler onDownload;
    // Location header value used by the redirect handlers.
    QByteArray redirectTarget;
    // Exactly 18 × 120000 = 2160000 bytes.
    QByteArray servedPackage = QByteArray("deb package bytes ").repeated(120000); // ~2 MB
    int downloadRequests = 0;
    QByteArray lastAccept;

    QStringList statuses;
    QString lastError;
    std::vector<zel::UpdateManifest> available;
    std::vector<zel::DownloadProgress> progress;
    std::vector<InstallCommand> installed;
    QByteArray installedBytes;
    // Handed to done(); empty means the install succeeded.
    QString installerError;
};

// Percent-encoded braces are decoded before the placeholders are replaced, so a template that went
// through URL encoding still fills in.
TEST_F(UpdaterTest, FillsTheEndpointAfterPercentDecoding) {
    EXPECT_EQ(Updater::endpointUrl("https://u.example/v1/common/updater/{{target}}/{{arch}}/"
                                   "{{current_version}}",
                                   "1.0.0", "linux", "x86_64"),
              QUrl("https://u.example/v1/common/updater/linux/x86_64/1.0.0"));
    EXPECT_EQ(Updater::endpointUrl(
                      "https://u.example/u/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D", "1.0.0",
                      "windows", "x86_64"),
              QUrl("https://u.example/u/windows/1.0.0"));
}

// HTTPS is allowed for any host, and plain HTTP only for loopback: the whole 127 block, ::1 and
// localhost. Refused are a host name that merely starts with loopback digits, a private LAN
// address, other schemes, HTTPS without a host, and an empty URL.
TEST_F(UpdaterTest, AllowsHttpsAndLoopbackHttpOnly) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {{"https://u.example/x.deb", true},
                 {"http://127.0.0.1:8080/x", true},
                 {"http://127.8.0.3/x", true},
                 {"http://[::1]:9/x", true},
                 {"http://localhost/x", true},
                 {"http://u.example/x.deb", false},
                 {"http://192.168.1.2/x", false},
                 {"http://127.0.0.1.evil.example/x", false},
                 {"ftp://u.example/x", false},
                 {"file:///tmp/x.deb", false},
                 {"https:///x", false},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(Updater::isAllowedUrl(QUrl(c.url)), c.allowed) << c.url;
}

TEST_F(UpdaterTest, CheckOffersOnlyNewerVersions) {
    const struct {
        QByteArray version;
        bool offered;
    } cases[] = {{"1.0.1", true},        {"1.0.0", false},      {"0.9.0", false},
                 {"1.0.1-beta.1", true}, {"1.0.0-rc.1", false}, {"2.0.0", true}};
    // A pre-release of the next patch counts as newer than 1.0.0, while a release candidate of
    // 1.0.0 sorts below it and is not offered.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version.toStdString());
        statuses.clear();
        available.clear();
        offer(c.version, "c2ln");
        auto u = makeUpdater(keys.publicKeyBase64());
        u->check();
        ASSERT_TRUE(
                QTest::qWaitFor([&] { return !available.empty() || !statuses.isEmpty(); }, 10000));
        EXPECT_EQ(lastAccept, "application/json");
        if (c.offered) {
            ASSERT_EQ(available.size(), 1u);
            EXPECT_EQ(available[0].version, QString::fromUtf8(c.version));
            EXPECT_EQ(available[0].date, "2024-05-01T10:00:00Z");
            EXPECT_EQ(available[0].body, QStringLiteral("修复"));
            // An offer is signalled only through updateAvailable, with no status change.
            EXPECT_TRUE(statuses.isEmpty());
            EXPECT_TRUE(u->pendingRelease().has_value());
        } else {
            EXPECT_TRUE(available.empty());
            EXPECT_EQ(statuses, QStringList{"UPTODATE"});
            EXPECT_FALSE(u->pendingRelease().has_value());
        }
    }
}

TEST_F(UpdaterTest, CheckReportsServerAndManifestErrors) {
    const struct {
        const char* name;
        Handler handler;
        const char* status;
        const char* error;
    } cases[] = {
            {"no content",
             [](const QHttpServerRequest&) {
                 return QHttpServerResponse(QHttpServerResponse::StatusCode::NoContent);
             },
             "UPTODATE", ""},
            {"server error",
             [](const QHttpServerRequest&) {
                 return QHttpServerResponse(QHttpServerResponse::StatusCode::InternalServerError);
             },
             "ERROR", "update check failed"},
            {"malformed", [](const QHttpServerRequest&) { return json(R"({"version":)"); }, "ERROR",
             "not valid JSON"},
            {"wrong type",
             [](const QHttpServerRequest&) {
                 return json(R"({"version":1.1,"url":"https://u/z.deb","signature":"s"})");
             },
             "ERROR", "not a string"},
            {"no signature",
             [](const QHttpServerRequest&) {
                 return json(R"({"version":"1.0.1","url":"https://u/z.deb"})");
             },
             "ERROR", "no signature"},
            {"huge manifest",
             [](const QHttpServerRequest&) { return json(QByteArray(2 << 20, ' ') + "{}"); },
             "ERROR", "too large"},
    };
    // No content means up to date with no error. A server error, an unparsable or wrongly typed
    // manifest, a missing signature or an oversized body each give ERROR with the listed text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        lastError.clear();
        onManifest = c.handler;
        auto u = makeUpdater(keys.publicKeyBase64());
        u->check();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !statuses.isEmpty(); }, 10000));
        EXPECT_EQ(statuses, QStringList{c.status});
        EXPECT_TRUE(lastError.contains(c.error)) << lastError.toStdString();
        EXPECT_TRUE(available.empty());
    }
}

TEST_F(UpdaterTest, RefusesAPlainHttpEndpointElsewhere) {
    zel::UpdaterConfig c;
    c.endpointTemplate = "http://u.example/v1/common/updater/{{target}}/{{current_version}}";
    c.target = "linux";
    c.arch = "x86_64";
    Updater u(c);
    QStringList seen;
    QObject::connect(&u, &Updater::statusChanged,
                     [&](const zel::UpdateStatus& s) { seen << s.status + ":" + s.error; });
    u.check();
    EXPECT_TRUE(seen.isEmpty()); // answers later, never inside the call
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 5000));
    EXPECT_TRUE(seen[0].startsWith("ERROR:")) << seen[0].toStdString();
    EXPECT_TRUE(seen[0].contains("not an HTTPS address"));
}

TEST_F(UpdaterTest, InstallsAVerifiedPackageWithProgress) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "Ed" : "ED");
        statuses.clear();
        available.clear();
        progress.clear();
        installed.clear();
        offer("1.0.1", keys.sign(servedPackage, legacy).toBase64());
        auto u = makeUpdater(keys.publicKeyBase64());
        // An empty leftover file with an update-like name must be gone afterwards.
        QFile stale(downloads.filePath("zelchat-update-1.deb"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();
        checkAndInstall(*u);

        // PENDING comes from install(). DOWNLOADED is emitted before the installer runs, and DONE
        // after done() reports success.
        EXPECT_EQ(statuses, QStringList({"PENDING", "DOWNLOADED", "DONE"}))
                << lastError.toStdString();
        ASSERT_EQ(installed.size(), 1u);
        EXPECT_EQ(installed[0].program, "pkexec");
        EXPECT_EQ(installed[0].arguments.mid(0, 3), QStringList({"apt-get", "install", "-y"}));
        const QString package = installed[0].arguments.value(3);
        EXPECT_TRUE(package.startsWith(downloads.path() + "/")) << package.toStdString();
        EXPECT_TRUE(package.endsWith(".deb"));
        EXPECT_EQ(installedBytes, servedPackage);
        // Only the package being installed is kept.
        EXPECT_EQ(downloadFolder(), QStringList{QFileInfo(package).fileName()});

        // Progress: chunks that add up to the file, with the announced total.
        // The package is larger than the read buffer: it comes in pieces.
        ASSERT_GE(progress.size(), 2u);
        qint64 sum = 0;
        for (const auto& p : progress) {
            EXPECT_GT(p.chunkLength, 0);
            ASSERT_TRUE(p.contentLength.has_value());
            EXPECT_EQ(*p.contentLength, servedPackage.size());
            sum += p.chunkLength;
        }
        EXPECT_EQ(sum, servedPackage.size());
    }
}

TEST_F(UpdaterTest, InstallsNothingUnlessTheSignatureChecksOut) {
    MinisignKeys otherKeys;
    ASSERT_TRUE(otherKeys.ok());
    QByteArray tampered = servedPackage;
    // One byte changed at offset 1000 keeps the length, so only the signature check finds it.
    tampered[1000] = 'X';
    // Made from the original package before servedPackage is replaced case by case.
    const QByteArray goodSig = keys.sign(servedPackage, false).toBase64();
    const struct {
        const char* name;
        QByteArray served;
        QByteArray signature;
        QString publicKey;
        const char* error;
    } cases[] = {
            {"tampered file", tampered, goodSig, keys.publicKeyBase64(), "does not match"},
            {"truncated download", servedPackage.left(servedPackage.size() - 1), goodSig,
             keys.publicKeyBase64(), "does not match"},
            {"signed by another key", servedPackage,
             otherKeys.sign(servedPackage, false).toBase64(), keys.publicKeyBase64(),
             "another key"},
            {"configured with another key", servedPackage, goodSig, otherKeys.publicKeyBase64(),
             "another key"},
            {"truncated signature", servedPackage, goodSig.left(goodSig.size() / 2),
             keys.publicKeyBase64(), "signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        available.clear();
        installed.clear();
        lastError.clear();
        // The download handler reads servedPackage when asked, so this decides what the updater
        // receives.
        servedPackage = c.served;
        offer("1.0.1", c.signature);
        auto u = makeUpdater(c.publicKey);
        checkAndInstall(*u);
        // DOWNLOADED never appears on these failures, and the rejected download is removed from
        // the folder.
        EXPECT_EQ(statuses, QStringList({"PENDING", "ERROR"}));
        EXPECT_TRUE(lastError.contains(c.error)) << lastError.toStdString();
        EXPECT_TRUE(installed.empty());
        EXPECT_TRUE(downloadFolder().isEmpty()) << downloadFolder().join(' ').toStdString();
    }
}

TEST_F(UpdaterTest, RefusesToInstallBeforeDownloadingWhenItCannotVerify) {
    offer("1.0.1", keys.sign(servedPackage, false).toBase64());
    // An empty and an unparsable public key both fail at install() with only ERROR, before
    // PENDING.
    for (const QString& key : {QString(), QString("not a key")}) {
        statuses.clear();
        available.clear();
        auto u = makeUpdater(key);
        checkAndInstall(*u);
        EXPECT_EQ(statuses, QStringList{"ERROR"});
        EXPECT_TRUE(lastError.contains("public key")) << lastError.toStdString();
    }
    // No package request reached the server, because the key is checked before downloading.
    EXPECT_EQ(downloadRequests, 0);
    EXPECT_TRUE(installed.empty());

    // No check, nothing to install.
    statuses.clear();
    auto u = makeUpdater(keys.publicKeyBase64());
    // install() without a prior check has no pending release.
    u->install();
    ASSERT_TRUE(waitForStatus("ERROR"));
    EXPECT_TRUE(lastError.contains("no update to install"));
}

TEST_F(UpdaterTest, ReportsDownloadAndInstallerFailures) {
    const QByteArray sig = keys.sign(servedPackage, false).toBase64();

    // The package is gone from the server.
    onDownload = [](const QHttpServerRequest&) {
        // A 404 on the package must end with ERROR and leave no partial file behind.
        return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
    };
    offer("1.0.1", sig);
    auto u = makeUpdater(keys.publicKeyBase64());
    checkAndInstall(*u);
    EXPECT_EQ(statuses, QStringList({"PENDING", "ERROR"}));
    EXPECT_TRUE(lastError.contains("download failed")) << lastError.toStdString();
    EXPECT_TRUE(installed.empty());
    EXPECT_TRUE(downloadFolder().isEmpty());

    // The installer refuses.
    statuses.clear();
    available.clear();
    onDownload = [this](const QHttpServerRequest&) {
        return QHttpServerResponse("application/octet-stream", servedPackage);
    };
    // The installer's error text must come through unchanged as the status error.
    installerError = "the installer failed (exit code 100)";
    auto u2 = makeUpdater(keys.publicKeyBase64());
    checkAndInstall(*u2);
    EXPECT_EQ(statuses, QStringList({"PENDING", "DOWNLOADED", "ERROR"}));
    EXPECT_EQ(lastError, installerError);
}

TEST_F(UpdaterTest, DestroyingTheUpdaterMidDownloadLeavesNothingBehind) {
    offer("1.0.1", keys.sign(servedPackage, false).toBase64());
    auto u = makeUpdater(keys.publicKeyBase64());
    u->check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !available.empty(); }, 10000));
    u->install();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.empty(); }, 10000));
    // The updater is destroyed once the first progress chunk has arrived, mid-download. No further
    // status may follow, and the partial file must be removed.
    u.reset();
    EXPECT_EQ(statuses, QStringList{"PENDING"});
    EXPECT_TRUE(downloadFolder().isEmpty()) << downloadFolder().join(' ').toStdString();
    EXPECT_TRUE(installed.empty());
}

TEST_F(UpdaterTest, FollowsOnlyRedirectsThatKeepTheRule) {
    const QByteArray sig = keys.sign(servedPackage, false).toBase64();
    // A redirect from the loopback server to plain HTTP elsewhere is refused.
    redirectTarget = "http://u.example/zelchat.deb";
    // The loopback route answers with a 302 to plain HTTP on another host, which the updater must
    // not follow.
    onDownload = [this](const QHttpServerRequest&) {
        QHttpServerResponse r(QHttpServerResponse::StatusCode::Found);
        r.addHeader("Location", redirectTarget);
        return r;
    };
    offer("1.0.1", sig);
    auto u = makeUpdater(keys.publicKeyBase64());
    checkAndInstall(*u);
    EXPECT_EQ(statuses, QStringList({"PENDING", "ERROR"}));
    EXPECT_TRUE(installed.empty());

    // A redirect that stays on this machine is followed.
    statuses.clear();
    available.clear();
    redirectTarget = packageUrl().toUtf8() + "?real=1";
    onDownload = [this](const QHttpServerRequest& r) {
        // The route ignores the query. The first request, without a query, is redirected to the
        // same path with ?real=1, and the second request gets the package.
        if (r.url().query().isEmpty()) {
            QHttpServerResponse moved(QHttpServerResponse::StatusCode::Found);
            moved.addHeader("Location", redirectTarget);
            return moved;
        }
        return QHttpServerResponse("application/octet-stream", servedPackage);
    };
    auto u2 = makeUpdater(keys.publicKeyBase64());
    checkAndInstall(*u2);
    EXPECT_EQ(statuses, QStringList({"PENDING", "DOWNLOADED", "DONE"})) << lastError.toStdString();
    EXPECT_EQ(installedBytes, servedPackage);
}

} // namespace
