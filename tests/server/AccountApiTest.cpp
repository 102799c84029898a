// Login, registration, QR login, the messaging address and the common endpoints.
#include "ServerFixture.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>

namespace zel::test {
namespace {

// Adds nothing to ServerFixture; it gives the tests below a suite name and the fixture's srv().
class AccountApi : public ServerFixture {};

// Logs in over HTTP with the phone and the password "secret123" that registration used. The reply
// must carry all six login fields, the same uid and name, and a token different from the one
// handed out at registration.
TEST_F(AccountApi, RegisterThenLoginReturnsTheLoginRecord) {
    auto a = srv().registerUser("Alice");
    ASSERT_TRUE(a.ok());
    // The client sends the number in its normalised form.
    auto r = srv().request(
            "POST", "user/login", {},
            body({{"username", a.phone.toStdString()}, {"password", "secret123"}, {"flag", 1}}));
    // Streaming the body into the failure message shows the server's own reason if the status is
    // not 200.
    ASSERT_EQ(r.status, 200) << r.body.toStdString();
    for (const char* key : {"app_id", "uid", "short_no", "token", "name", "sex"}) {
        EXPECT_TRUE(r.json.contains(key)) << key;
    }
    EXPECT_EQ(r.json["uid"], a.uid.toStdString());
    EXPECT_EQ(r.json["name"], "Alice");
    EXPECT_NE(r.json["token"], a.token.toStdString()); // every login is a token of its own
}

// Every case must fail with 400 and a non-empty string "msg", so a client always has a reason to
// show. The cases are a wrong password, a phone nobody registered, a number where a string is
// expected, and an empty object.
TEST_F(AccountApi, BadLoginsAreRefusedWithAMessage) {
    auto a = srv().registerUser("Bob");
    struct Case {
        const char* name;
        nlohmann::json body;
    } cases[] = {
            {"wrong password", {{"username", a.phone.toStdString()}, {"password", "nope1234"}}},
            {"unknown phone", {{"username", "0086100"}, {"password", "secret123"}}},
            {"password of the wrong type", {{"username", a.phone.toStdString()}, {"password", 5}}},
            {"no fields", nlohmann::json::object()},
    };
    for (const auto& c : cases) {
        auto r = srv().request("POST", "user/login", {}, body(c.body));
        EXPECT_EQ(r.status, 400) << c.name;
        EXPECT_TRUE(r.json.is_object() && r.json["msg"].is_string() &&
                    !r.json["msg"].get<std::string>().empty())
                << c.name;
    }
    // A body that is not JSON at all is also refused with 400, the same as the field errors above.
    auto notJson = srv().request("POST", "user/login", {}, "{not json");
    EXPECT_EQ(notJson.status, 400);
    // Registering the same phone a second time is refused, so a phone belongs to at most one
    // account.
    auto twice = srv().request(
            "POST", "user/register", {},
            body({{"phone", a.phone.toStdString()}, {"password", "secret123"}, {"name", "Again"}}));
    EXPECT_EQ(twice.status, 400);
}

// An empty token and a well-formed token that was never issued both give 401 on an authenticated
// route. A valid token on a path with no route gives 404, which keeps the two failures apart.
TEST_F(AccountApi, MissingOrUnknownTokenIs401) {
    auto a = srv().registerUser("Carol");
    for (const QString& token : {QString(), QStringLiteral("0123456789abcdef")}) {
        auto r = srv().request("GET", "users/" + a.uid + "/im", token);
        EXPECT_EQ(r.status, 401);
    }
    EXPECT_EQ(srv().request("GET", "nothing/here", a.token).status, 404);
}

// The address must equal the server's own wsAddr, with wss_addr empty. Another user's token on the
// same uid path gets 403.
TEST_F(AccountApi, MessagingAddressIsTheServersOwnAndOnlyForOneself) {
    auto a = srv().registerUser("Dan");
    auto b = srv().registerUser("Eve");
    auto r = srv().request("GET", "users/" + a.uid + "/im", a.token);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json["ws_addr"], srv().wsAddr().toStdString());
    EXPECT_EQ(r.json["wss_addr"], "");
    EXPECT_EQ(srv().request("GET", "users/" + a.uid + "/im", b.token).status, 403);
}

// Walks the QR login in the order the server requires: fetch a uuid, scan with the phone's token,
// confirm, then exchange the auth code for a login. The qrcode string must end with the uuid, so a
// scanner can take the uuid from it.
TEST_F(AccountApi, QrLoginGoesThroughScanConfirmAndAuthCode) {
    auto phone = srv().registerUser("Phone user");
    auto code = srv().request("GET", "user/loginuuid");
    ASSERT_EQ(code.status, 200);
    QString uuid = QString::fromStdString(code.json["uuid"].get<std::string>());
    EXPECT_TRUE(QString::fromStdString(code.json["qrcode"].get<std::string>()).endsWith(uuid));

    auto scan = srv().request("POST", "user/scanlogin", phone.token,
                              body({{"uuid", uuid.toStdString()}}));
    ASSERT_EQ(scan.status, 200) << scan.body.toStdString();
    // Right after the scan, before any confirm, the status already reports "scanned" and the uid
    // of the scanning account.
    auto st = srv().request("GET", "user/loginstatus?uuid=" + uuid);
    EXPECT_EQ(st.json["status"], "scanned");
    EXPECT_EQ(st.json["uid"], phone.uid.toStdString());

    // Only the phone that scanned may confirm.
    auto other = srv().registerUser("Someone else");
    // A different logged-in user confirming the same uuid gets 403: confirmation is bound to the
    // account that scanned.
    EXPECT_EQ(srv().request("POST", "user/grant_login", other.token,
                            body({{"uuid", uuid.toStdString()}}))
                      .status,
              403);
    ASSERT_EQ(srv().request("POST", "user/grant_login", phone.token,
                            body({{"uuid", uuid.toStdString()}}))
                      .status,
              200);
    // After the confirm the status turns "authed" and carries auth_code, the only thing the next
    // step needs.
    st = srv().request("GET", "user/loginstatus?uuid=" + uuid);
    ASSERT_EQ(st.json["status"], "authed");
    QString authCode = QString::fromStdString(st.json["auth_code"].get<std::string>());
    // The auth code alone, with no token, logs in as the phone's user.
    auto login = srv().request("POST", "user/login_authcode/" + authCode);
    ASSERT_EQ(login.status, 200);
    EXPECT_EQ(login.json["uid"], phone.uid.toStdString());
    // One-time code.
    EXPECT_EQ(srv().request("POST", "user/login_authcode/" + authCode).status, 400);
}

// Starts its own ServerProcess with a 5000 ms poll hold and a 2 s QR lifetime instead of using the
// fixture. It is a plain TEST, so it has no srv().
TEST(AccountApiQr, StatusPollIsHeldUntilTheScanAndCodesExpire) {
    ServerProcess s({{"--login-poll-hold-ms", "5000", "--qr-expire-seconds", "2"}});
    ASSERT_TRUE(s.start());
    auto phone = s.registerUser("Phone");
    auto code = s.request("GET", "user/loginuuid");
    QString uuid = QString::fromStdString(code.json["uuid"].get<std::string>());

    // The poll answers as soon as the phone scans, long before the hold ends.
    QTimer::singleShot(300, [&] {
        // This runs from the Qt event loop 300 ms in, while the status request below is still
        // waiting. For that to happen, request must keep the event loop turning during its wait.
        s.request("POST", "user/scanlogin", phone.token,
                  QByteArray::fromStdString(nlohmann::json{{"uuid", uuid.toStdString()}}.dump()));
    });
    // The timing check works like this: the scan comes at about 300 ms and the hold is 5000 ms. An
    // answer under 4000 ms therefore shows the poll returned on the scan, not when the hold ran
    // out.
    QElapsedTimer t;
    t.start();
    auto st = s.request("GET", "user/loginstatus?uuid=" + uuid);
    EXPECT_EQ(st.json["status"], "scanned");
    EXPECT_LT(t.elapsed(), 4000);

    // A code nobody scans expires; an unknown one reads as expired too.
    auto code2 = s.request("GET", "user/loginuuid");
    QString uuid2 = QString::fromStdString(code2.json["uuid"].get<std::string>());
    // Nobody scans uuid2, so this held poll can only end as "expired": the 2 s lifetime is shorter
    // than the 5000 ms hold.
    auto expired = s.request("GET", "user/loginstatus?uuid=" + uuid2);
    EXPECT_EQ(expired.json["status"], "expired");
    EXPECT_EQ(s.request("GET", "user/loginstatus?uuid=unknown").json["status"], "expired");
    // Scanning a code that has expired is refused with 400.
    EXPECT_EQ(s.request("POST", "user/scanlogin", phone.token,
                        QByteArray::fromStdString(
                                nlohmann::json{{"uuid", uuid2.toStdString()}}.dump()))
                      .status,
              400);
}

// Covers endpoints called without a token. App config reports revoke_second 120 under the default
// options. appversion for platform web at 1.0.0 answers with a string version. A user's avatar
// comes back as data QImage can decode as PNG, and an unknown uid gets 404.
TEST_F(AccountApi, AppConfigVersionAndAvatar) {
    auto cfg = srv().request("GET", "common/appconfig");
    ASSERT_EQ(cfg.status, 200);
    EXPECT_EQ(cfg.json["revoke_second"], 120);
    auto ver = srv().request("GET", "common/appversion/web/1.0.0");
    ASSERT_EQ(ver.status, 200);
    EXPECT_TRUE(ver.json["app_version"].is_string());
    auto a = srv().registerUser("Frank");
    auto avatar = srv().request("GET", "users/" + a.uid + "/avatar");
    ASSERT_EQ(avatar.status, 200);
    QImage img = QImage::fromData(avatar.body, "PNG");
    EXPECT_FALSE(img.isNull());
    EXPECT_EQ(srv().request("GET", "users/nobody/avatar").status, 404);
}

// The manifest offers 1.0.1. A client on 1.0.0 receives it, a client already on 1.0.1 gets 204,
// and a server started without --updater-manifest answers 204 to everyone.
TEST(AccountApiUpdater, ServesTheConfiguredManifestOr204) {
    QTemporaryFile manifest;
    ASSERT_TRUE(manifest.open());
    manifest.write(
            R"({"version":"1.0.1","notes":"fixes","url":"https://x/y.zip","signature":"c2ln"})");
    // close() flushes the JSON to disk; QTemporaryFile deletes the file only when the object is
    // destroyed, so the server can still read it.
    manifest.close();
    ServerProcess s({{"--updater-manifest", manifest.fileName()}});
    ASSERT_TRUE(s.start());
    auto r = s.request("GET", "common/updater/windows/1.0.0");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json["version"], "1.0.1");
    EXPECT_EQ(s.request("GET", "common/updater/windows/1.0.1").status, 204);

    ServerProcess none;
    ASSERT_TRUE(none.start());
    EXPECT_EQ(none.request("GET", "common/updater/windows/1.0.0").status, 204);
}

} // namespace
} // namespace zel::test

namespace zel::test {
namespace {

// Runs the server binary's phone-scan subcommand as a separate process with the server URL, the
// phone login and the full qrcode string. It must exit 0 and leave the code "authed" for that
// phone's uid.
TEST(PhoneScanTool, ConfirmsALoginCodeAsThePhone) {
    ServerProcess s;
    ASSERT_TRUE(s.start());
    auto phone = s.registerUser("Phone");
    auto code = s.request("GET", "user/loginuuid");
    QString qr = QString::fromStdString(code.json["qrcode"].get<std::string>());
    QProcess tool;
    tool.start(QStringLiteral(ZEL_SERVER_BINARY),
               {"phone-scan", "--server", s.baseUrl(), "--phone", phone.phone, "--password",
                phone.password, "--qr", qr});
    // The 30 s bound makes a hung tool fail the test instead of blocking it.
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    // The uuid is the last '/'-separated section of the qrcode string, matching the endsWith check
    // in the QR test above.
    auto st = s.request("GET", "user/loginstatus?uuid=" + qr.section('/', -1));
    EXPECT_EQ(st.json["status"], "authed");
    EXPECT_EQ(st.json["uid"], phone.uid.toStdString());

    // The second run passes --uuid instead of --qr, together with a wrong password; only a
    // non-zero exit is required.
    QProcess wrong;
    wrong.start(QStringLiteral(ZEL_SERVER_BINARY),
                {"phone-scan", "--server", s.baseUrl(), "--phone", phone.phone, "--password",
                 "wrongpass", "--uuid", "whatever"});
    ASSERT_TRUE(wrong.waitForFinished(30000));
    EXPECT_NE(wrong.exitCode(), 0);
}

} // namespace
} // namespace zel::test
