/*
 * Tests LoginVM against a ScriptedLoginService whose requests stay queued until the test answers
 * them. Every answer therefore lands at a known point. Phone tests cover number normalisation,
 * empty-field toasts and duplicate presses. QR tests cover the poll loop: scan, auth code login,
 * renewal after five expiries or ten failed polls, and stale replies from replaced codes. The
 * fixture records toasts, successful replies and redraw calls.
 */
#include "app/vm/LoginVM.h"
#include "ScriptedLoginService.h"
#include "UiTestUtil.h"

#include <gtest/gtest.h>
#include <memory>

using namespace zel;
using namespace zel::test;

namespace {

struct LoginVMFixture : ::testing::Test {
    LoginVMFixture() {
        LoginVM::Deps deps;
        deps.service = &service;
        deps.showError = [this](const QString& text) { errors.append(text); };
        deps.loginSuccess = [this](const LoginReply& reply) { logins.append(reply); };
        vm = std::make_unique<LoginVM>(deps);
        vm->listen([this] { ++redraws; });
    }

    // Switches to the QR form and hands out the first code.
    void startQr() {
        // Switching to the QR form must send exactly one code request. A poll is expected only
        // after that request is answered.
        vm->setLoginType(LoginType::qrcode);
        ASSERT_EQ(service.uuidRequests.size(), 1);
        service.answerUUID();
        ASSERT_TRUE(waitUntil([&] { return !service.polls.isEmpty(); }));
    }

    // Lets queued polls go out.
    void settle() { drainEvents(); }

    // Declared before vm, so the service outlives the view model when the fixture is destroyed.
    ScriptedLoginService service;
    std::unique_ptr<LoginVM> vm;
    QStringList errors;
    QList<LoginReply> logins;
    int redraws = 0;
};

} // namespace

// The expected rule from the cases: a leading + becomes 00; text already starting with 00 is kept;
// 11 characters starting with 1 get 0086; anything else gets 00. For example, 1380013800 has ten
// characters, so it gets only 00.
TEST(LoginPhone, NumbersAreNormalised) {
    struct Case {
        const char* input;
        const char* sent;
    };
    const Case cases[] = {
            {"13800138000", "008613800138000"}, // 11 characters starting with 1
            {"+8613800138000", "008613800138000"},
            {"+1", "001"},
            {"0086138", "0086138"},           // starting with 00: kept
            {"00123456789", "00123456789"},   // 11 characters starting with 00: kept
            {"1380013800", "001380013800"},   // 10 characters starting with 1
            {"23800138000", "0023800138000"}, // 11 characters, not starting with 1
            {"0800", "000800"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoginVM::normalizePhone(QString::fromLatin1(c.input)),
                  QString::fromLatin1(c.sent))
                << c.input;
    }
}

// Each press with a missing field adds one toast and sends nothing. The phone toast comes first
// even when a password is present.
TEST_F(LoginVMFixture, EmptyFieldsShowTheirToastAndSendNothing) {
    vm->login();
    vm->setUsername(QStringLiteral("13800138000"));
    vm->login();
    EXPECT_EQ(errors,
              (QStringList{QStringLiteral("手机号不能为空！"), QStringLiteral("密码不能为空！")}));
    vm->setUsername({});
    vm->setPassword(QStringLiteral("pw"));
    vm->login();
    EXPECT_EQ(errors.last(), QStringLiteral("手机号不能为空！"));
    EXPECT_TRUE(service.phoneLogins.isEmpty());
    EXPECT_FALSE(vm->loginLoading());
}

// The number is normalised but the password is sent as typed, space included. A success reply
// reaches loginSuccess and clears the loading flag without a toast.
TEST_F(LoginVMFixture, PhoneLoginSendsTheNormalisedNumberAndStoresTheReply) {
    vm->setUsername(QStringLiteral("13800138000"));
    vm->setPassword(QStringLiteral("secret 1"));
    vm->login();
    ASSERT_EQ(service.phoneLogins.size(), 1);
    EXPECT_EQ(service.phoneLogins[0].username, QStringLiteral("008613800138000"));
    EXPECT_EQ(service.phoneLogins[0].password, QStringLiteral("secret 1"));
    EXPECT_TRUE(vm->loginLoading());
    // A second press while the request runs sends nothing.
    vm->login();
    EXPECT_EQ(service.phoneLogins.size(), 1);

    LoginReply reply;
    reply.uid = QStringLiteral("u1");
    reply.token = QStringLiteral("t1");
    service.phoneLogins[0].done(std::optional<LoginReply>(reply));
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].uid, QStringLiteral("u1"));
    EXPECT_FALSE(vm->loginLoading());
    EXPECT_TRUE(errors.isEmpty());
}

// "+4412" goes out as 004412. A failure shows the server's text as the only toast.
TEST_F(LoginVMFixture, FailedPhoneLoginShowsTheServerMessage) {
    vm->setUsername(QStringLiteral("+4412"));
    vm->setPassword(QStringLiteral("bad"));
    vm->login();
    ASSERT_EQ(service.phoneLogins.size(), 1);
    EXPECT_EQ(service.phoneLogins[0].username, QStringLiteral("004412"));
    service.phoneLogins[0].done(Failure{QStringLiteral("手机号或密码错误！")});
    EXPECT_EQ(errors, QStringList{QStringLiteral("手机号或密码错误！")});
    EXPECT_TRUE(logins.isEmpty());
    EXPECT_FALSE(vm->loginLoading());
    // The form is left as it was.
    EXPECT_EQ(vm->username(), QStringLiteral("+4412"));
    EXPECT_EQ(vm->password(), QStringLiteral("bad"));
}

TEST_F(LoginVMFixture, PasswordVisibilityToggles) {
    EXPECT_EQ(vm->passType(), QStringLiteral("password"));
    vm->togglePassType();
    EXPECT_EQ(vm->passType(), QStringLiteral("text"));
    vm->togglePassType();
    EXPECT_EQ(vm->passType(), QStringLiteral("password"));
}

// Mounting on the phone form must not request a code or poll.
TEST_F(LoginVMFixture, PhoneFormDoesNotStartTheQrFlow) {
    EXPECT_EQ(vm->loginType(), LoginType::phone);
    vm->didMount();
    settle();
    EXPECT_TRUE(service.uuidRequests.isEmpty());
    EXPECT_EQ(service.pollCount, 0);
}

TEST_F(LoginVMFixture, QrFlowPollsScansAndLogsIn) {
    startQr();
    EXPECT_EQ(vm->loginStatus(), QStringLiteral("waitScan"));
    EXPECT_EQ(vm->uuid(), QStringLiteral("uuid-1"));
    EXPECT_EQ(vm->qrcode(), QStringLiteral("zelchat://login/uuid-1"));
    EXPECT_FALSE(vm->qrcodeLoading());
    EXPECT_EQ(service.polls[0].uuid, QStringLiteral("uuid-1"));

    service.answerPoll(ScriptedLoginService::status("scanned", QStringLiteral("u7")));
    EXPECT_TRUE(vm->showAvatar());
    EXPECT_EQ(vm->uid(), QStringLiteral("u7"));
    // Polling goes on while the scanner's avatar shows.
    ASSERT_TRUE(waitUntil([&] { return service.polls.size() == 1; }));

    // An authed poll hands its code to the auth-code login and sets loading. Success ends with no
    // new poll queued.
    service.answerPoll(ScriptedLoginService::status("authed", {}, QStringLiteral("AC1")));
    EXPECT_EQ(service.authCodes, QStringList{QStringLiteral("AC1")});
    EXPECT_TRUE(vm->loginLoading());
    LoginReply reply;
    reply.uid = QStringLiteral("u7");
    reply.token = QStringLiteral("tok");
    service.authLogins[0](std::optional<LoginReply>(reply));
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].token, QStringLiteral("tok"));
    EXPECT_FALSE(vm->loginLoading());
    settle();
    EXPECT_TRUE(service.polls.isEmpty());
}

// A failed auth-code login shows no toast and leaves the status at authed. Polling stops and no
// new code is requested.
TEST_F(LoginVMFixture, FailedOrEmptyAuthCodeLoginStaysAuthed) {
    startQr();
    service.answerPoll(ScriptedLoginService::status("authed", {}, QStringLiteral("AC")));
    service.authLogins[0](Failure{QStringLiteral("授权码无效或已过期！")});
    EXPECT_TRUE(logins.isEmpty());
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(vm->loginLoading());
    EXPECT_EQ(vm->loginStatus(), QStringLiteral("authed"));
    settle();
    EXPECT_TRUE(service.polls.isEmpty());
    EXPECT_TRUE(service.uuidRequests.isEmpty());
}

// autoPoll answers at once, so 50 answers within 2000 ms show that no delay sits between polls.
TEST_F(LoginVMFixture, PollsGoBackToBackWithoutPause) {
    int answered = 0;
    service.autoPoll = [&](const QString&) -> Result<LoginStatusReply> {
        ++answered;
        return ScriptedLoginService::status("waitScan");
    };
    vm->setLoginType(LoginType::qrcode);
    service.answerUUID();
    // Each answer leads straight to the next poll: many within a short while.
    ASSERT_TRUE(waitUntil([&] { return answered >= 50; }, 2000));
    // After switching to the phone form, the count must hold across another settle, proving the
    // loop stopped.
    vm->setLoginType(LoginType::phone);
    settle();
    const int stopped = answered;
    settle();
    EXPECT_EQ(answered, stopped);
}

// Each of the first five expiries requests a new code, and the uuid counts up from uuid-2 to
// uuid-6.
TEST_F(LoginVMFixture, FiveExpiriesRenewTheCodeAndTheSixthAsksForAClick) {
    startQr();
    for (int expiry = 1; expiry <= 5; ++expiry) {
        service.answerPoll(ScriptedLoginService::status("expired"));
        ASSERT_EQ(service.uuidRequests.size(), 1) << expiry;
        EXPECT_TRUE(vm->autoRefresh());
        service.answerUUID();
        ASSERT_TRUE(waitUntil([&] { return service.polls.size() == 1; }));
        EXPECT_EQ(vm->uuid(), QStringLiteral("uuid-%1").arg(expiry + 1));
    }
    // The sixth expiry turns autoRefresh off and leaves no request or poll pending.
    service.answerPoll(ScriptedLoginService::status("expired"));
    settle();
    EXPECT_FALSE(vm->autoRefresh());
    EXPECT_TRUE(service.uuidRequests.isEmpty());
    EXPECT_TRUE(service.polls.isEmpty());

    // The refresh starts over with five more renewals.
    vm->reStartAdvance();
    EXPECT_TRUE(vm->autoRefresh());
    // The expiry counter restarts at 0, so five more renewals are allowed before the click is
    // needed again.
    EXPECT_EQ(vm->expireTryCount(), 0);
    service.answerUUID();
    ASSERT_TRUE(waitUntil([&] { return service.polls.size() == 1; }));
    for (int expiry = 1; expiry <= 5; ++expiry) {
        service.answerPoll(ScriptedLoginService::status("expired"));
        ASSERT_EQ(service.uuidRequests.size(), 1);
        service.answerUUID();
        ASSERT_TRUE(waitUntil([&] { return service.polls.size() == 1; }));
    }
    service.answerPoll(ScriptedLoginService::status("expired"));
    EXPECT_FALSE(vm->autoRefresh());
}

// Each failed poll raises pullErrorCount by one and is followed by another poll. After the tenth,
// a code request follows instead, and the count returns to 0.
TEST_F(LoginVMFixture, TenFailedPollsInARowRenewTheCode) {
    startQr();
    for (int failure = 1; failure <= 10; ++failure) {
        ASSERT_TRUE(waitUntil([&] { return service.polls.size() == 1; }));
        service.answerPoll(Failure{QStringLiteral("网络错误")});
        EXPECT_EQ(vm->pullErrorCount(), failure);
    }
    // The eleventh attempt asks for a new code instead of polling.
    ASSERT_TRUE(waitUntil([&] { return service.uuidRequests.size() == 1; }));
    EXPECT_TRUE(service.polls.isEmpty());
    EXPECT_EQ(vm->pullErrorCount(), 0);
    service.answerUUID();
    ASSERT_TRUE(waitUntil([&] { return service.polls.size() == 1; }));
    EXPECT_EQ(service.polls[0].uuid, QStringLiteral("uuid-2"));
}

// Nine failures, then one success, reset the count. A single later failure is then far below ten
// and must not request a code.
TEST_F(LoginVMFixture, ASuccessfulPollResetsTheFailureCount) {
    startQr();
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(waitUntil([&] { return service.polls.size() == 1; }));
        service.answerPoll(Failure{QStringLiteral("x")});
    }
    ASSERT_TRUE(waitUntil([&] { return service.polls.size() == 1; }));
    service.answerPoll(ScriptedLoginService::status("waitScan"));
    EXPECT_EQ(vm->pullErrorCount(), 0);
    ASSERT_TRUE(waitUntil([&] { return service.polls.size() == 1; }));
    service.answerPoll(Failure{QStringLiteral("x")});
    settle();
    EXPECT_TRUE(service.uuidRequests.isEmpty());
}

// The first poll is held back while reStartAdvance() swaps in uuid-2. Its late answers must change
// nothing: no scan, no expiry count, no second loop.
TEST_F(LoginVMFixture, RepliesForAnOldCodeAreIgnored) {
    startQr();
    ScriptedLoginService::Poll old = service.polls.takeFirst();
    // Restart while the poll is out: a new code replaces the old one.
    vm->reStartAdvance();
    service.answerUUID();
    ASSERT_TRUE(waitUntil([&] { return service.polls.size() == 1; }));
    EXPECT_EQ(service.polls[0].uuid, QStringLiteral("uuid-2"));

    old.done(ScriptedLoginService::status("scanned", QStringLiteral("someone")));
    old.done(ScriptedLoginService::status("expired"));
    settle();
    EXPECT_EQ(vm->loginStatus(), QStringLiteral("waitScan"));
    EXPECT_FALSE(vm->showAvatar());
    EXPECT_EQ(vm->expireTryCount(), 0);
    // Still exactly one polling loop, on the new code.
    EXPECT_EQ(service.polls.size(), 1);
    EXPECT_TRUE(service.uuidRequests.isEmpty());
}

// The switch takes effect when the outstanding poll returns. pollCount stays 1 and no new poll
// follows. Returning to the QR form requests a fresh code.
TEST_F(LoginVMFixture, SwitchingToThePhoneFormStopsPollingWhenThePollReturns) {
    startQr();
    vm->setLoginType(LoginType::phone);
    service.answerPoll(ScriptedLoginService::status("waitScan"));
    settle();
    EXPECT_TRUE(service.polls.isEmpty());
    EXPECT_EQ(service.pollCount, 1);

    // Back on the QR form a fresh code is fetched.
    vm->setLoginType(LoginType::qrcode);
    EXPECT_EQ(service.uuidRequests.size(), 1);
}

// While a code request is pending, requestUUID() sends nothing more. Its failure clears loading,
// leaves qrcode empty and starts no polling.
TEST_F(LoginVMFixture, AFailedCodeRequestLeavesTheAreaEmpty) {
    vm->setLoginType(LoginType::qrcode);
    EXPECT_TRUE(vm->qrcodeLoading());
    // A second request while one is out is ignored.
    vm->requestUUID();
    EXPECT_EQ(service.uuidRequests.size(), 1);
    service.uuidRequests.takeFirst()(Failure{QStringLiteral("网络错误")});
    EXPECT_FALSE(vm->qrcodeLoading());
    EXPECT_TRUE(vm->qrcode().isEmpty());
    settle();
    EXPECT_EQ(service.pollCount, 0);
    EXPECT_TRUE(service.uuidRequests.isEmpty());
}

// short_no is a number here, so it is treated as absent and shortNo stays empty. A null, an array
// or an empty object gives no reply at all.
TEST(LoginReplyJson, FieldsOfAWrongTypeCountAsMissing) {
    const auto reply = LoginReply::fromJson(nlohmann::json::parse(
            R"({"app_id":"a","uid":"u1","short_no":123,"token":"t","name":"N","sex":1})"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->uid, QStringLiteral("u1"));
    EXPECT_EQ(reply->token, QStringLiteral("t"));
    EXPECT_TRUE(reply->shortNo.isEmpty());
    EXPECT_EQ(reply->sex, 1);
    EXPECT_FALSE(LoginReply::fromJson(nlohmann::json()).has_value());
    EXPECT_FALSE(LoginReply::fromJson(nlohmann::json::array()).has_value());
    EXPECT_FALSE(LoginReply::fromJson(nlohmann::json::object()).has_value());
}
