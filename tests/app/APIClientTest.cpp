// The business API client against a scripted local server.
#include "app/api/APIClient.h"
#include "FakeHttpServer.h"
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace zel;
using namespace zel::test;

namespace {

// Each test gets a new fake server and client. The token is read through a callback at request
// time, so a test can set token between calls to change the header of later requests.
class APIClientTest : public ::testing::Test {
protected:
    FakeHttpServer server;
    APIClient client;
    QString token;

    void SetUp() override {
        client.config.apiURL = server.apiURL();
        // The lambda captures this and returns the member's current value, so changes made after
        // SetUp still reach each request.
        client.config.tokenCallback = [this] { return token; };
    }

    // Runs one call and waits for its completion.
    template <class T, class F>
    APIResult<T> call(F&& start) {
        // The completion writes into this local, and qWaitFor turns the event loop for up to 10
        // seconds until it does. The reply only arrives while the loop turns.
        std::optional<APIResult<T>> result;
        start([&](APIResult<T> r) { result.emplace(std::move(r)); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        // If nothing arrives in time, a made-up error with msg "timeout" and no status is
        // returned. The test's checks then fail instead of reading an empty optional.
        return result.value_or(APIResult<T>(APIError{"timeout", std::nullopt, {}}));
    }

    APIResult<Json> get(const QString& path, const RequestConfig& config = {}) {
        // start runs at once inside call, so capturing path and config by reference is enough for
        // the request to be built.
        return call<Json>([&](auto done) { client.get(path, config, done); });
    }
};

// Trailing slashes on the base and leading slashes on the path collapse to exactly one. A path
// that is already an absolute URL replaces the base completely.
TEST_F(APIClientTest, PathsJoinTheBaseWithOneSlash) {
    struct Case {
        QString base;
        QString path;
        QString expected;
    };
    const QString o = server.origin();
    // For example, base ".../v1//" and path "//user" give ".../v1/user", because every repeated
    // slash at the join is removed.
    const Case cases[] = {
            {o + "/v1/", "user/reddot/friendApply", o + "/v1/user/reddot/friendApply"},
            {o + "/v1/", "/user/reddot/friendApply", o + "/v1/user/reddot/friendApply"},
            {o + "/v1", "user/reddot/friendApply", o + "/v1/user/reddot/friendApply"},
            {o + "/v1//", "//user", o + "/v1/user"},
            {o + "/v1/", "https://cdn.example.com/a/b?x=1", "https://cdn.example.com/a/b?x=1"},
    };
    for (const Case& c : cases) {
        client.config.apiURL = c.base;
        EXPECT_EQ(client.buildURL(c.path).toString(QUrl::FullyEncoded), c.expected)
                << c.path.toStdString();
    }
    // This restores the real base so the calls below reach the fake server. Both spellings of the
    // path must hit the same route, so the count is 2.
    client.config.apiURL = server.apiURL();
    server.routes["common/appconfig"] = {200, R"({"revoke_second":120})"};
    ASSERT_TRUE(get("/common/appconfig"));
    ASSERT_TRUE(get("common/appconfig"));
    EXPECT_EQ(server.count("/v1/common/appconfig"), 2);
}

TEST_F(APIClientTest, QueryValuesArePercentEncoded) {
    server.handler = [](const RecordedRequest&) { return FakeResponse{200, "[]"}; };
    RequestConfig config;
    // 9007199254740993 is 2^53+1, which a double cannot hold. Expecting its exact digits checks
    // that the value is written as an integer and not through floating point.
    config.param = {
            {"keyword", "a&b=c d+e/张"}, {"version", 9007199254740993}, {"api_version", "1"}};
    ASSERT_TRUE(get("friend/sync", config));
    const RecordedRequest* r = server.last("/v1/friend/sync");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->query("keyword"), "a&b=c d+e/张");
    EXPECT_EQ(r->query("version"), "9007199254740993");
    EXPECT_EQ(r->query("api_version"), "1");

    // Written into the path after "?": parsed and encoded again, not twice.
    ASSERT_TRUE(get("sticker/user/sticker?category=猫 咪&x=%E5%BC%A0"));
    r = server.last("/v1/sticker/user/sticker");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->query("category"), "猫 咪");
    EXPECT_EQ(r->query("x"), "张");
    // seg escapes "/", "?" and "#", so a value with those characters stays one path segment
    // instead of splitting the path or starting a query.
    EXPECT_EQ(APIClient::seg("a/b?c#d"), "a%2Fb%3Fc%23d");
}

TEST_F(APIClientTest, TokenHeaderOnlyWhenLoggedIn) {
    // The fixture's server answers unknown paths with 404, but it still records the request, so
    // its headers can be checked.
    ASSERT_FALSE(get("x").isOk()); // 404 from the default handler; headers still recorded
    EXPECT_FALSE(server.requests.back().hasHeader("token"));
    token = "tok-1";
    (void)get("x");
    EXPECT_EQ(server.requests.back().header("token"), "tok-1");
    // Removing the callback completely, and not only emptying the token, also drops the header.
    client.config.tokenCallback = nullptr;
    (void)get("x");
    EXPECT_FALSE(server.requests.back().hasHeader("token"));
}

// A string msg passes through, and a non-string msg becomes empty. 401 gives an empty msg and
// calls logoutCallback once. 404 uses a fixed text whatever the body says. Other statuses give
// "status-msg", so an empty body yields "500-".
TEST_F(APIClientTest, FailedRepliesBecomeErrorValues) {
    struct Case {
        int status;
        QByteArray body;
        QString msg;
        bool logout;
    };
    const Case cases[] = {
            {400, R"({"msg":"手机号格式错误"})", "手机号格式错误", false},
            {400, R"({"msg":5})", "", false},
            {401, R"({"msg":"token失效"})", "", true},
            {404, R"({"msg":"whatever"})", "请求地址没有找到（404）", false},
            {500, "", "500-", false},
            {503, R"({"msg":"维护中"})", "503-维护中", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        server.routes["fail"] = {c.status, c.body};
        int logouts = 0;
        // The callback is replaced for each case, so logouts counts only the current request.
        client.logoutCallback = [&] { ++logouts; };
        const APIResult<Json> r = get("fail");
        ASSERT_FALSE(r.isOk());
        ASSERT_TRUE(r.apiError());
        EXPECT_EQ(r.apiError()->msg, c.msg);
        EXPECT_EQ(r.error(), c.msg); // the core's failure text is msg
        EXPECT_EQ(r.status(), c.status);
        EXPECT_EQ(logouts, c.logout ? 1 : 0);
    }
}

TEST_F(APIClientTest, NoReplyIsANetworkError) {
    // Listening on port 0 picks a free port, and closing it right away leaves a port that refuses
    // connections. The request then fails with no HTTP status at all.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    client.config.apiURL = QStringLiteral("http://127.0.0.1:%1/v1/").arg(port);
    const APIResult<Json> r = get("common/appconfig");
    ASSERT_FALSE(r.isOk());
    EXPECT_EQ(r.apiError()->msg, "网络错误");
    EXPECT_EQ(r.status(), std::nullopt);
    EXPECT_FALSE(r.apiError()->error.isEmpty());

    // An empty base also ends as the same network error, not as an exception or a silent drop.
    client.config.apiURL.clear(); // nowhere to send it
    EXPECT_EQ(get("x").apiError()->msg, "网络错误");
}

TEST_F(APIClientTest, BodiesAndMethods) {
    // The handler echoes the request body, so each reply shows exactly what the client serialized.
    server.handler = [](const RecordedRequest& r) {
        return FakeResponse{200, r.body.isEmpty() ? QByteArray() : r.body};
    };
    // The large id checks that JSON integers survive the round trip through body and reply without
    // losing precision.
    const Json body = {{"channel_id", "g1"}, {"id", 9007199254740993}};
    APIResult<Json> r = call<Json>([&](auto done) { client.post("p", body, done); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), body);
    EXPECT_EQ(server.requests.back().method, "POST");
    EXPECT_TRUE(server.requests.back().header("content-type").startsWith("application/json"));

    r = call<Json>([&](auto done) { client.put("p", Json::array({1, 2}), done); });
    EXPECT_EQ(server.requests.back().method, "PUT");
    EXPECT_EQ(r.value(), Json::array({1, 2}));

    RequestConfig del;
    del.data = Json::array({Json{{"message_id", "1"}}});
    del.param = {{"k", "v"}};
    r = call<Json>([&](auto done) { client.del("message", del, done); });
    EXPECT_EQ(server.requests.back().method, "DELETE");
    EXPECT_EQ(server.requests.back().query("k"), "v");
    EXPECT_EQ(r.value(), *del.data);

    // A null body is sent as no body at all, and the empty reply parses to JSON null.
    r = call<Json>([&](auto done) { client.post("revoke", nullptr, done); });
    ASSERT_TRUE(r);
    EXPECT_TRUE(server.requests.back().body.isEmpty());
    EXPECT_TRUE(r.value().is_null()); // an empty body

    // request hands back the whole reply, including the status, instead of only the parsed body.
    const APIResult<APIReply> whole = call<APIReply>(
            [&](auto done) { client.request("DELETE", "conversations/u1/1", nullptr, {}, done); });
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole.value().status, 200);
}

struct Friend {
    QString uid;
    std::int64_t version = 0;
    // Missing or wrongly typed fields fall back to an empty uid and version 0.
    void fill(const Json& json) {
        uid = JsonUtil::string(json, "uid").value_or(QString());
        version = JsonUtil::integer(json, "version").value_or(0);
    }
};

// getAs accepts three shapes of reply. A JSON array gives one object per element, a single object
// gives a list of one, and an empty body gives an empty list. A 404 stays an error.
TEST_F(APIClientTest, RespFactoryFillsOneObjectPerElement) {
    server.routes["friends"] = {
            200, R"([{"uid":"a","version":1},{"uid":"b","version":9007199254740993}])"};
    server.routes["me"] = {200, R"({"uid":"me"})"};
    server.routes["none"] = {200, ""};
    int made = 0;
    RequestConfigOf<Friend> config;
    // The factory counts its calls, and made == 2 after the first call shows it runs once per
    // array element.
    config.resp = [&] {
        ++made;
        return Friend();
    };
    APIResult<QList<Friend>> list =
            call<QList<Friend>>([&](auto done) { client.getAs<Friend>("friends", config, done); });
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ(list->at(0).uid, "a");
    EXPECT_EQ(list->at(1).version, 9007199254740993);
    EXPECT_EQ(made, 2);
    list = call<QList<Friend>>([&](auto done) { client.getAs<Friend>("me", config, done); });
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ(list->at(0).uid, "me");
    list = call<QList<Friend>>([&](auto done) { client.getAs<Friend>("none", config, done); });
    EXPECT_TRUE(list->isEmpty());
    list = call<QList<Friend>>([&](auto done) { client.getAs<Friend>("missing", config, done); });
    EXPECT_EQ(list.apiError()->msg, "请求地址没有找到（404）");
}

TEST_F(APIClientTest, UploadSendsTheFilePartWithProgress) {
    QTemporaryDir dir;
    const QString path = dir.filePath("pic.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray content(300 * 1024, 'x');
    file.write(content);
    file.close();

    server.routes["upload"] = {200, R"({"path":"chat/2/g1/ABC.png"})"};
    token = "tk";
    qint64 maxTotal = 0;
    bool reachedTotal = false;
    const APIResult<APIReply> r = call<APIReply>([&](auto done) {
        client.upload(
                server.origin() + "/v1/upload", path,
                [&](qint64 sent, qint64 total) {
                    maxTotal = std::max(maxTotal, total);
                    // This is set once a report has a known total and sent equals that total, that
                    // is, the whole body went out.
                    reachedTotal = reachedTotal || (total > 0 && sent == total);
                },
                done);
    });
    ASSERT_TRUE(r);
    EXPECT_EQ(JsonUtil::string(r->body, "path"), QStringLiteral("chat/2/g1/ABC.png"));
    // The total is larger than the file because the multipart framing adds boundaries and part
    // headers around the content.
    EXPECT_GT(maxTotal, qint64(content.size()));
    EXPECT_TRUE(reachedTotal);
    const RecordedRequest& req = server.requests.back();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.header("token"), "tk");
    EXPECT_TRUE(req.header("content-type").startsWith("multipart/form-data"));
    EXPECT_TRUE(req.body.contains("name=\"file\"; filename=\"pic.png\""));
    EXPECT_TRUE(req.body.contains(content));

    const APIResult<APIReply> missing = call<APIReply>(
            [&](auto done) { client.upload("upload", dir.filePath("nothing.png"), {}, done); });
    EXPECT_FALSE(missing.isOk());
}

TEST_F(APIClientTest, CancelledUploadReportsNothingMore) {
    QTemporaryDir dir;
    const QString path = dir.filePath("big.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4 * 1024 * 1024, 'y'));
    file.close();

    int progressCalls = 0;
    bool completed = false;
    UploadHandlePtr handle;
    // The progress callback only runs while qWaitFor turns the event loop, after this assignment,
    // so handle is already set when it is used inside.
    handle = client.upload(
            "upload", path,
            [&](qint64, qint64) {
                ++progressCalls;
                // The upload is cancelled from its own first progress report. A progress count of
                // 1 proves that no further reports follow the cancel.
                handle->cancel();
            },
            [&](APIResult<APIReply>) { completed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return handle->isCancelled(); }, 10000));
    // The aborted reply finishes; its completion must stay silent.
    QTest::qWait(200);
    EXPECT_FALSE(completed);
    EXPECT_EQ(progressCalls, 1);
}

// The client is destroyed while its request is still in flight. Waiting 200 ms gives the reply
// time to arrive, and the completion must not run for a client that no longer exists.
TEST_F(APIClientTest, NoCompletionRunsAfterTheClientIsGone) {
    bool called = false;
    {
        APIClient shortLived;
        shortLived.config.apiURL = server.apiURL();
        shortLived.get("common/appconfig", [&](APIResult<Json>) { called = true; });
    }
    QTest::qWait(200);
    EXPECT_FALSE(called);
}

} // namespace
