/*
 * Runs the account API client against a local HTTPS server and checks the requests it sends, how
 * it reads answers and errors, token refresh, sign-in back-off, time-outs, TLS and the device id.
 * A fixture test sets the server's routes first, runs the client's coroutines to their end with
 * runTask, then looks at the requests the server recorded and at the tokens in the store. Server,
 * store and manual clock are new for each test, so no state passes from one to the next. Tests
 * that need a session call signIn() before their first request.
 */
#include "features/auth/services/api_service.h"

#include "core/utils/clock.h"
#include "features/auth/services/api_exception.h"
#include "features/auth/services/device_identity.h"
#include "shared/services/secure_file_storage.h"
#include "support/fake_key_vault.h"
#include "support/https_test_server.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace quorvanth;
using quorvanth::testing::FakeKeyVault;
using quorvanth::testing::HttpsTestServer;
using quorvanth::testing::runTask;
using quorvanth::testing::TestCertificate;
using Json = nlohmann::ordered_json;

namespace {

// Serves as the answer to both a sign-in and a refresh. Its tokens at2 and rt2 differ from the at1
// and rt1 that signIn() stores, so a test can tell whether the new pair was taken over.
const char* kTokensAnswer =
    R"({"data":{"access_token":"at2","refresh_token":"rt2","user":{"email":"a@example.com"}},)"
    R"("success":true,"timestamp":"2026-01-02T03:04:05.000Z"})";

// The order of the members matters: the store is built from dir and keyring, and api comes last so
// that it is destroyed before the server, store and clock it was made with.
struct ApiFixture : ::testing::Test
{
    HttpsTestServer server;
    QTemporaryDir dir;
    FakeKeyVault keyring;
    // The keyring is a member of the fixture, so the shared pointer gets a deleter that does
    // nothing; the default one would delete an object that was not made with new.
    SecureFileStorage store{dir.path(), std::shared_ptr<KeyVault>(&keyring, [](KeyVault*) {})};
    // Tests move this clock with advance(), so waits of many seconds are checked without spending
    // them.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000'000);
    std::unique_ptr<ApiService> api;

    void SetUp() override
    {
        server.setDefaultAnswer(200, kTokensAnswer);
        // Stored before the service is made, so that requests carry the known dev-1 that the
        // endpoint table expects.
        runTask(store.write(QStringLiteral("device_id"), QStringLiteral("dev-1")));
        api = make(server.baseUrl(), TestCertificate::server().certFile);
    }

    // Builds another service over the same store and clock, so it finds the tokens and device id
    // that an earlier one stored. Tests use it to vary the base address or the CA file.
    std::unique_ptr<ApiService> make(const QString& base, const QString& caFile)
    {
        ApiService::Options options;
        options.appVersion = QStringLiteral("1.0.0+1");
        // A fixed text in place of the host's own id, so the device id test can store the very
        // same value and see it rejected on any machine.
        options.systemId = []() { return std::optional<QString>(QStringLiteral("machine-derived-id")); };
        // The one manual clock fills both clock parameters, so a single advance() moves them
        // together.
        return std::make_unique<ApiService>(AccountApiConfig::make(base, caFile), store, clock, clock,
                                            options);
    }

    // Puts a token pair in the store and has the service load it; the load must come after both
    // writes. No request is sent, and the endpoint test relies on that when it expects exactly
    // one.
    void signIn()
    {
        runTask(store.write(QStringLiteral("access_token"), QStringLiteral("at1")));
        runTask(store.write(QStringLiteral("refresh_token"), QStringLiteral("rt1")));
        runTask(api->loadTokens());
    }

    std::optional<QString> stored(const char* key) { return runTask(store.read(QString::fromLatin1(key))); }

    // Runs the call and returns the status of the ApiException it ends in, or -1 if it does not
    // throw. -1 stays distinct from 0, which stands for a request that got no HTTP answer. Other
    // exceptions pass through and fail the test; message is written only when an ApiException is
    // caught.
    static int statusOf(const std::function<void()>& call, std::string* message = nullptr)
    {
        try {
            call();
        } catch (const ApiException& e) {
            if (message)
                *message = e.what();
            return e.statusCode();
        }
        return -1;
    }
};

// ---- The endpoint table ----

struct Endpoint
{
    const char* name;
    // Rows whose calls have different result types share this one type by discarding the result;
    // the table looks at the request only.
    std::function<QCoro::Task<void>(ApiService&)> call;
    const char* method;
    // Path with its query string, compared in the percent-encoded form in which it was sent.
    const char* target;
    const char* body; // exact text, members in order; empty: no body
    // If true, the bearer token and the device id header must be there; if false, both must be
    // absent.
    bool authenticated;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name; without
// it a failure would show the struct as raw bytes.
void PrintTo(const Endpoint& endpoint, std::ostream* os)
{
    *os << endpoint.name;
}

class ApiEndpoints : public ApiFixture, public ::testing::WithParamInterface<Endpoint>
{
};

// Signs in for every row, also for those that need no session. The missing authorization header
// then shows that the client held a token and left it out.
TEST_P(ApiEndpoints, SendMethodPathHeadersAndBodyInMemberOrder)
{
    signIn();
    const Endpoint& e = GetParam();
    runTask(e.call(*api));

    const auto seen = server.seen();
    // An assertion that ends the test, because front() on an empty list is undefined.
    ASSERT_EQ(seen.size(), 1u);
    const auto& request = seen.front();
    EXPECT_EQ(request.method, e.method);
    EXPECT_EQ(request.path, e.target);
    // Compared as text and not as parsed JSON, so a changed order of members fails too.
    EXPECT_EQ(request.body, e.body);
    // Expected on every row, including the GET requests that have no body.
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("x-app-version"), "1.0.0+1");
    if (e.authenticated) {
        EXPECT_EQ(request.header("authorization"), "Bearer at1");
        EXPECT_EQ(request.header("x-device-id"), "dev-1");
    } else {
        EXPECT_FALSE(request.hasHeader("authorization"));
        EXPECT_FALSE(request.hasHeader("x-device-id"));
    }
}

// Turns a task with a JSON result into one without. The task is taken by value, so this
// coroutine's frame owns it until it has finished.
QCoro::Task<void> drop(QCoro::Task<Json> task)
{
    co_await std::move(task);
}

// The ordered JSON type keeps uuid before name, as the expected body text of pushServers needs.
const std::vector<Json> kOneServer{Json{{"uuid", "s1"}, {"name", "A"}}};

// The function at the end names each test after its row, so row names must be unique and made of
// characters GoogleTest accepts in a test name; a space or dash would be rejected.
INSTANTIATE_TEST_SUITE_P(
    Table, ApiEndpoints,
    ::testing::Values(
        Endpoint{
            "login", [](ApiService& a) { return drop(a.loginWithE2EE("H", "a@example.com")); }, "POST",
            "/api/auth/login-e2ee",
            R"({"email":"a@example.com","auth_hash":"H","device_id":"dev-1","device_name":"Linux","platform":"linux"})",
            false},
        Endpoint{
            "register",
            [](ApiService& a) {
                // With no name given, the body still has the member, as "name":null.
                return drop(a.registerWithE2EE("H", "a@example.com", "W", "S", std::nullopt));
            },
            "POST", "/api/auth/register-e2ee",
            R"({"email":"a@example.com","auth_hash":"H","encrypted_symmetric_key":"W","key_salt":"S","name":null,)"
            R"("device_id":"dev-1","device_name":"Linux","platform":"linux"})",
            false},
        Endpoint{"resetLogin",
                 [](ApiService& a) { return drop(a.resetLogin("a@example.com", "pw", "H", "W", "S")); },
                 "POST", "/api/auth/reset-login",
                 R"({"email":"a@example.com","password":"pw","auth_hash":"H","encrypted_symmetric_key":"W",)"
                 R"("key_salt":"S","device_id":"dev-1","device_name":"Linux","platform":"linux"})",
                 false},
        Endpoint{
            "recoverWithKey",
            [](ApiService& a) { return drop(a.recoverWithKey("a@example.com", "R", "H", "W", "S")); }, "POST",
            "/api/auth/recover-with-key",
            R"({"email":"a@example.com","recovery_key_hash":"R","new_auth_hash":"H","new_encrypted_sym_key":"W",)"
            R"("key_salt":"S","device_id":"dev-1","device_name":"Linux","platform":"linux"})",
            false},
        Endpoint{"getRecoveryVaultKey",
                 [](ApiService& a) { return drop(a.getRecoveryVaultKey("a@example.com", "R")); }, "POST",
                 "/api/auth/get-recovery-vault-key", R"({"email":"a@example.com","recovery_key_hash":"R"})",
                 false},
        Endpoint{"requestPasswordReset",
                 [](ApiService& a) { return a.requestPasswordReset("a@example.com"); }, "POST",
                 "/api/email/forgot-password", R"({"email":"a@example.com"})", false},
        Endpoint{"logout", [](ApiService& a) { return a.logout(); }, "POST", "/api/auth/logout",
                 R"({"refresh_token":"rt1"})", true},
        Endpoint{"getCurrentUser", [](ApiService& a) { return drop(a.getCurrentUser()); }, "GET",
                 "/api/auth/me", "", true},
        Endpoint{"updateE2EEKeys", [](ApiService& a) { return a.updateE2EEKeys("H", "W", "C"); }, "POST",
                 "/api/auth/update-e2ee-keys",
                 R"({"new_auth_hash":"H","new_encrypted_symmetric_key":"W","currentAuthHash":"C"})", true},
        Endpoint{"setupRecoveryKey", [](ApiService& a) { return a.setupRecoveryKey("R", "B", "C"); }, "POST",
                 "/api/auth/setup-recovery-key",
                 R"({"recovery_key_hash":"R","recovery_encrypted_vault_key":"B","currentAuthHash":"C"})",
                 true},
        Endpoint{"deleteAccount", [](ApiService& a) -> QCoro::Task<void> { co_await a.deleteAccount("H"); },
                 "POST", "/api/profile/delete", R"({"password":"H"})", true},
        Endpoint{"fetchServersSince",
                 [](ApiService& a) -> QCoro::Task<void> {
                     // These microseconds are 2026-01-02T03:04:05 in UTC. The query carries them
                     // with milliseconds and with each colon encoded as %3A.
                     co_await a.fetchServers(Timestamp::fromMicrosecondsSinceEpoch(1767323045000000, true));
                 },
                 "GET", "/api/sync/servers?since=2026-01-02T03%3A04%3A05.000Z", "", true},
        Endpoint{"pushServers",
                 [](ApiService& a) -> QCoro::Task<void> { co_await a.pushServers(kOneServer); }, "POST",
                 "/api/sync/servers", R"({"servers":[{"uuid":"s1","name":"A"}],"device_id":"dev-1"})", true},
        Endpoint{"deleteServer", [](ApiService& a) -> QCoro::Task<void> { co_await a.deleteServer("s1"); },
                 "POST", "/api/sync/delete", R"({"uuid":"s1","device_id":"dev-1"})", true}),
    [](const ::testing::TestParamInfo<Endpoint>& info) { return std::string(info.param.name); });

// ---- Answers ----

TEST_F(ApiFixture, AnswersAreReadAsCallersExpect)
{
    // The call returns what is inside the data member, so user is read directly from it. The two
    // tokens reach the store as a side effect.
    const Json data = runTask(api->loginWithE2EE("H", "a@example.com"));
    EXPECT_EQ(data.at("user").at("email"), "a@example.com");
    EXPECT_EQ(stored("access_token"), QStringLiteral("at2"));
    EXPECT_EQ(stored("refresh_token"), QStringLiteral("rt2"));

    // Pull and push share one path and differ by method, so one handler has to answer both.
    server.route("/api/sync/servers", [](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "GET")
            res.set_content(
                R"({"data":[{"uuid":"s1"},{"uuid":"s2"}],"timestamp":"2026-01-02T03:04:05.000Z"})",
                "application/json");
        else
            res.set_content(R"({"data":{"deleted":["s3",4],"errors":[{"uuid":"s9"}]},"timestamp":7})",
                            "application/json");
    });
    const ServersFetchResult fetched = runTask(api->fetchServers());
    // Ends the test on a wrong size, since the next line reads the second element.
    ASSERT_EQ(fetched.servers.size(), 2u);
    EXPECT_EQ(fetched.servers[1].at("uuid"), "s2");
    ASSERT_TRUE(fetched.timestamp);
    EXPECT_EQ(fetched.timestamp->toIso8601String(), QStringLiteral("2026-01-02T03:04:05.000Z"));
    const ServersPushResult pushed = runTask(api->pushServers(kOneServer));
    // The list in the answer mixes a text and a number; the number 4 is read as the text "4" and
    // not dropped.
    EXPECT_EQ(pushed.deleted(), (QStringList{QStringLiteral("s3"), QStringLiteral("4")}));
    EXPECT_EQ(pushed.errors().size(), 1u);
    EXPECT_FALSE(pushed.timestamp) << "a timestamp that is not a text is none";

    server.route("/api/sync/delete", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"success":false})", "application/json");
    });
    // A refusal inside a 200 answer comes back as false and does not throw.
    EXPECT_FALSE(runTask(api->deleteServer("s1")));

    server.route("/api/auth/me", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("[1,2]", "application/json");
    });
    EXPECT_EQ(runTask(api->getCurrentUser()), Json::parse("[1,2]")) << "a bare array becomes the data member";
}

// A sign-in and the sync after it go over one kept-alive connection: a new
// TLS handshake per request would cost more than the requests themselves.
TEST_F(ApiFixture, ASignInAndItsSyncShareOneConnection)
{
    runTask(api->loginWithE2EE("H", "a@example.com"));
    runTask(api->fetchServers());
    // A body of many TLS records.
    std::vector<Json> servers;
    // 300 records with 400 characters of data each give at least 120,000 bytes, enough for the
    // size check below. A TLS record holds at most 16 KiB, so the body is spread over several.
    for (int i = 0; i < 300; ++i)
        servers.push_back(
            Json{{"uuid", "server-" + std::to_string(i)}, {"encrypted_data", std::string(400, 'x')}});
    runTask(api->pushServers(servers));
    runTask(api->getCurrentUser());

    const std::vector<HttpsTestServer::Seen> seen = server.seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_GT(seen[2].body.size(), 100'000u);
    for (const HttpsTestServer::Seen& request : seen) {
        SCOPED_TRACE(request.method + " " + request.path);
        // The client's port tells connections apart: a request over a new connection would arrive
        // from another port.
        EXPECT_EQ(request.remotePort, seen[0].remotePort);
    }
}

struct ErrorCase
{
    // The status the server sends, whereas statusCode below is the one the exception carries.
    int status;
    const char* body;
    const char* message;
    int statusCode;
};

// Five sign-ins fail in a row without the clock being moved. None of these answers may start the
// back-off, or the next row would end in 429 instead of its own status.
TEST_F(ApiFixture, ErrorsCarryTheServiceTextAsPlainTextAndTheStatus)
{
    // An error text from a JSON body is passed on unchanged, markup included. An empty body gives
    // a fixed text, and a body that is not JSON gives one that names the received status. For HTML
    // under a 200, the text says 200 but the exception carries 502, so a failure does not bear a
    // success status.
    const ErrorCase cases[] = {
        {409, R"({"error":"E2EE_RESET_REQUIRED"})", "E2EE_RESET_REQUIRED", 409},
        {400, R"({"error":"<b>Bad</b> & \"quoted\""})", "<b>Bad</b> & \"quoted\"", 400},
        {404, "", "Unknown error", 404},
        {500, "<html>Internal error</html>", "Unexpected server response (HTTP 500)", 500},
        {200, "<html>Welcome</html>", "Unexpected server response (HTTP 200)", 502},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.status << " " << c.body);
        server.setDefaultAnswer(c.status, c.body);
        std::string message;
        EXPECT_EQ(statusOf([&] { runTask(api->loginWithE2EE("H", "a@example.com")); }, &message),
                  c.statusCode);
        EXPECT_EQ(message, c.message);
    }
}

// A hostile service's answers end in an ApiException, never in a crash: one
// nested far deeper than any answer needs (a recursive copy or dump of it
// would overflow the stack), or larger than any answer needs.
TEST_F(ApiFixture, DeepOrHugeAnswersAreRefusedBeforeTheyAreParsed)
{
    signIn();
    // The brackets are balanced, so this is well-formed JSON and has to be refused for its depth,
    // not for its syntax.
    const std::string deep = std::string(10000, '[') + std::string(10000, ']');
    // 25 MiB is over what the client takes, while the 8 MiB text in the next test must still be
    // read.
    const std::string huge(25 * 1024 * 1024, 'a');
    struct Answer
    {
        const char* name;
        std::string body;
        // Sent without a Content-Length, so the client cannot refuse by the header and has to
        // count the bytes as they arrive.
        bool chunked;
    };
    const Answer answers[] = {
        {"deep data", R"({"success":true,"data":)" + deep + "}", false},
        {"deep error", R"({"success":false,"error":)" + deep + "}", false},
        {"deep list", deep, false},
        {"huge data", R"({"success":true,"data":")" + huge + "\"}", false},
        {"huge, no length", R"({"success":true,"data":")" + huge + "\"}", true},
    };
    struct Call
    {
        const char* name;
        // Has to be the path that call requests; otherwise the default answer would be served and
        // the case would not fail as expected.
        const char* path;
        std::function<QCoro::Task<void>(ApiService&)> call;
    };
    const Call calls[] = {
        {"me", "/api/auth/me", [](ApiService& a) { return drop(a.getCurrentUser()); }},
        {"sync pull", "/api/sync/servers",
         [](ApiService& a) -> QCoro::Task<void> { co_await a.fetchServers(); }},
        {"sign-in", "/api/auth/login-e2ee",
         [](ApiService& a) { return drop(a.loginWithE2EE("H", "a@example.com")); }},
    };
    for (const Call& call : calls) {
        // 401 is left out because it would start a refresh or the sign-in back-off instead of
        // testing the body. Three calls, three statuses and five answers make 45 requests.
        for (const int status : {200, 409, 500}) {
            for (const Answer& answer : answers) {
                SCOPED_TRACE(::testing::Message() << call.name << " " << status << " " << answer.name);
                server.route(call.path, [&](const httplib::Request&, httplib::Response& res) {
                    res.status = status;
                    if (!answer.chunked) {
                        res.set_content(answer.body, "application/json");
                        return;
                    }
                    // The server may go on sending after the client gave
                    // up, past the end of this case and of the test: the
                    // answer's bytes go with it.
                    auto body = std::make_shared<const std::string>(answer.body);
                    res.set_chunked_content_provider(
                        "application/json", [body](size_t offset, httplib::DataSink& sink) {
                            // httplib calls this again and again with the offset reached so far.
                            // Each call sends up to 64 KiB, the last one the rest, and done()
                            // closes the body once all of it is out.
                            if (offset >= body->size()) {
                                sink.done();
                                return true;
                            }
                            const size_t n = std::min<size_t>(64 * 1024, body->size() - offset);
                            // The result of the write is handed back, so the sending stops when
                            // the client has closed the connection.
                            return sink.write(body->data() + offset, n);
                        });
                });
                std::string message;
                const int code = statusOf([&] { runTask(call.call(*api)); }, &message);
                // An error status is kept although its body was refused; a 200 that cannot be read
                // becomes 502.
                EXPECT_EQ(code, status == 200 ? 502 : status) << message;
                EXPECT_NE(message.find("Unexpected server response"), std::string::npos) << message;
            }
        }
    }
}

// Answers shaped to make a JSON parser slow: objects and lists of 1k to 120k
// members, deep nesting, huge texts. Each is refused by its shape before a
// tree is built, or read whole; what they cost in time is measured by
// bench/json (no timed test).
TEST_F(ApiFixture, WideOrHugeAnswersAreRefusedByTheirShapeOrRead)
{
    signIn();
    // Builds one object with the given number of members, all with the value 0, so its width is
    // the only unusual thing about it.
    const auto wideObject = [](std::size_t members) {
        static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::string text = "{";
        for (std::size_t i = 0; i < members; ++i) {
            text += i > 0 ? ",\"" : "\"";
            // Writes i as three base-62 digits, lowest first: 63 gives the key "110". That makes
            // 238,328 different keys, more than the 120,000 used here, so no key repeats and the
            // count of members is real.
            text += {alphabet[i % 62], alphabet[i / 62 % 62], alphabet[i / (62 * 62) % 62]};
            text += "\":0";
        }
        return text + "}";
    };
    // Builds a list of empty objects, so that the number of elements is tested apart from the
    // number of members.
    const auto records = [](std::size_t count) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i)
            text += i > 0 ? ",{}" : "{}";
        return text + "]";
    };
    struct Answer
    {
        std::string name;
        std::string data;
        std::optional<std::size_t> records; // none: refused
        // Text the refusal must contain, so that a row cannot pass by being refused for some other
        // reason.
        const char* why = "";
    };
    std::vector<Answer> answers;
    // A single object with 1,000 members is already too wide, both as the data itself and as a
    // record in a list. A list may be much longer: 30,000 records are read and 120,000 are
    // refused.
    for (const std::size_t n : {1'000, 30'000, 120'000}) {
        const std::string count = std::to_string(n);
        answers.push_back({"data of " + count + " members", wideObject(n), std::nullopt, "too many members"});
        answers.push_back({"a record of " + count + " members", "[" + wideObject(n) + "]", std::nullopt,
                           "too many members"});
        if (n <= 100'000)
            answers.push_back({count + " records", records(n), n});
        else
            answers.push_back({count + " records", records(n), std::nullopt, "too many elements"});
    }
    answers.push_back(
        {"deep", std::string(100'000, '[') + std::string(100'000, ']'), std::nullopt, "nests too deeply"});
    // One record with a text of 8 MiB: a large body with a plain shape must be read, not refused.
    answers.push_back({"huge text", R"([{"encrypted_data":")" + std::string(8 << 20, 'a') + "\"}]", 1});
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        const std::string body = R"({"success":true,"data":)" + answer.data + "}";
        // The reference to body is good for this pass only; the next pass sets a new route before
        // it sends its request.
        server.route("/api/sync/servers", [&body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/json");
        });
        if (answer.records) {
            EXPECT_EQ(runTask(api->fetchServers()).servers.size(), *answer.records);
            continue;
        }
        std::string message;
        EXPECT_EQ(statusOf([&] { runTask(api->fetchServers()); }, &message), 502);
        EXPECT_NE(message.find("Unexpected server response (HTTP 200)"), std::string::npos) << message;
        EXPECT_NE(message.find(answer.why), std::string::npos) << message;
    }
}

// ---- Refresh ----

TEST_F(ApiFixture, TwoRequestsMeetingA401ShareOneRefreshAndRepeatWithTheNewToken)
{
    signIn();
    // Counts the requests that were answered with 401, so that the refresh handler can wait for
    // the second one.
    struct Latch
    {
        std::mutex mutex;
        std::condition_variable bothRejected;
        int rejected = 0;
    };
    // Shared with the handlers, because the routes stay registered in the fixture's server after
    // this function has returned.
    auto latch = std::make_shared<Latch>();
    server.route("/api/auth/me", [latch](const httplib::Request& req, httplib::Response& res) {
        // The token decides the answer: the first tries carry at1 and are refused, the repeats
        // carry at2 and succeed.
        if (req.get_header_value("Authorization") == "Bearer at2") {
            res.set_content(R"({"data":{"email":"a@example.com"}})", "application/json");
            return;
        }
        std::lock_guard lock(latch->mutex);
        ++latch->rejected;
        latch->bothRejected.notify_all();
        res.status = 401;
        res.set_content(R"({"error":"Token expired"})", "application/json");
    });
    server.route("/api/auth/refresh", [latch](const httplib::Request&, httplib::Response& res) {
        // Answer only once both requests hold their 401, so the second one
        // meets the refresh in flight instead of the new token.
        std::unique_lock lock(latch->mutex);
        // The predicate also covers the case that both refusals came before the wait began. The
        // limit of ten seconds keeps a missing second request from hanging the test; the counts
        // below then fail.
        latch->bothRejected.wait_for(lock, std::chrono::seconds(10), [&] { return latch->rejected >= 2; });
        res.set_content(kTokensAnswer, "application/json");
    });

    // QCoro tasks start running when they are called, so both requests are under way before the
    // first one is awaited.
    auto first = api->getCurrentUser();
    auto second = api->getCurrentUser();
    Json a;
    Json b;
    // The coroutine reads its captures through the lambda object, a temporary that lives until the
    // end of this statement, and so until runTask has returned.
    runTask([&]() -> QCoro::Task<void> {
        a = co_await std::move(first);
        b = co_await std::move(second);
    }());
    EXPECT_EQ(a.at("email"), "a@example.com");
    EXPECT_EQ(b.at("email"), "a@example.com");
    EXPECT_EQ(latch->rejected, 2);
    EXPECT_EQ(server.count("/api/auth/refresh"), 1);
    // Two refused tries and two repeats.
    EXPECT_EQ(server.count("/api/auth/me"), 4);
    EXPECT_EQ(stored("access_token"), QStringLiteral("at2"));
    // The refresh identifies itself by the refresh token in its body and by the device id, and
    // must not send the old access token along.
    for (const auto& seen : server.seen())
        if (seen.path == "/api/auth/refresh") {
            EXPECT_EQ(seen.body, R"({"refresh_token":"rt1"})");
            EXPECT_FALSE(seen.hasHeader("authorization"));
            EXPECT_EQ(seen.header("x-device-id"), "dev-1");
        }
}

TEST_F(ApiFixture, ARefreshThatFailsKeepsOrClearsTheTokensByItsStatus)
{
    struct Case
    {
        int refreshStatus;
        const char* message;
        int status;
        bool tokensKept;
    };
    // A 503 does not tell whether the refresh token is still good, so the tokens stay and the user
    // can retry. A 401 or 400 means it was refused: the tokens are cleared, and both cases reach
    // the caller as 401.
    for (const Case& c : {Case{503, "Could not refresh the session, please retry later", 503, true},
                          Case{401, "Session expired, please sign in again", 401, false},
                          Case{400, "Session expired, please sign in again", 401, false}}) {
        SCOPED_TRACE(c.refreshStatus);
        // Needed in each pass, because a refused refresh has cleared the tokens of the pass
        // before.
        signIn();
        server.route("/api/auth/me",
                     [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
        server.route("/api/auth/refresh",
                     [status = c.refreshStatus](const httplib::Request&, httplib::Response& res) {
                         res.status = status;
                     });
        std::string message;
        EXPECT_EQ(statusOf([&] { runTask(api->getCurrentUser()); }, &message), c.status);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(stored("access_token").has_value(), c.tokensKept);
        // Checked next to the store, since the service's own copy must be kept or dropped together
        // with the stored one.
        EXPECT_EQ(api->accessToken().has_value(), c.tokensKept);
    }
}

// ---- Sign-in back-off ----

TEST_F(ApiFixture, WrongPasswordsBackOffByTheInjectedClockAndSendNothingMeanwhile)
{
    server.route("/api/auth/login-e2ee", [](const httplib::Request&, httplib::Response& res) {
        res.status = 401;
        res.set_content(R"({"error":"Invalid credentials"})", "application/json");
    });
    auto login = [&] { return statusOf([&] { runTask(api->loginWithE2EE("H", "a@example.com")); }); };

    EXPECT_EQ(login(), 401);
    // The wait grows with each failure: two seconds are enough after the first one and four after
    // the second. If either were too short, the next attempt would end in 429 and not reach the
    // server.
    clock->advance(std::chrono::seconds(2));
    EXPECT_EQ(login(), 401);
    clock->advance(std::chrono::seconds(4));
    EXPECT_EQ(login(), 401);
    EXPECT_EQ(server.count("/api/auth/login-e2ee"), 3);

    // Three failures: eight seconds, counted from the last one.
    std::string message;
    clock->advance(std::chrono::milliseconds(500));
    // Half a second has passed, so 7.5 of the 8 seconds are left, and the message gives whole
    // seconds rounded down. The 429 is made by the client itself, as the unchanged request count
    // below shows.
    EXPECT_EQ(statusOf([&] { runTask(api->loginWithE2EE("H", "a@example.com")); }, &message), 429);
    EXPECT_EQ(message, "Too many attempts. Please wait 7 seconds.");
    // 6.9 seconds have now passed since the last failure; the 1.1 that are left count as 1.
    clock->advance(std::chrono::milliseconds(6400));
    EXPECT_EQ(api->rateLimitRemainingSeconds(), 1);
    EXPECT_TRUE(api->isRateLimited());
    EXPECT_EQ(server.count("/api/auth/login-e2ee"), 3) << "nothing is sent while backing off";
    clock->advance(std::chrono::milliseconds(200)); // 0.9 s left: under a second is no wait
    EXPECT_FALSE(api->isRateLimited());

    server.route("/api/auth/login-e2ee", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kTokensAnswer, "application/json");
    });
    EXPECT_NO_THROW(runTask(api->loginWithE2EE("H", "a@example.com")));
    EXPECT_EQ(api->rateLimitRemainingSeconds(), 0) << "a success resets the count";
    EXPECT_EQ(server.count("/api/auth/login-e2ee"), 4);
}

// ---- Time-out and TLS ----

TEST_F(ApiFixture, ARequestWithoutAnAnswerEndsAtItsTimeOut)
{
    // Shared with the server's thread, which may still hold it after the test.
    struct Hold
    {
        std::mutex mutex;
        std::condition_variable released;
        bool done = false;
    };
    auto hold = std::make_shared<Hold>();
    // The clock is a member, so it is copied into the capture by name; the handler then owns a
    // share of it and does not need the fixture. The handler runs on the server's thread, so the
    // advance is queued to the application's thread, where the client is waiting in runTask.
    server.route("/api/auth/me", [hold, clock = clock](const httplib::Request&, httplib::Response&) {
        // The request has arrived: let the client's clock pass the time-out,
        // then hold the answer until the client has given up.
        QMetaObject::invokeMethod(
            qApp, [clock] { clock->advance(std::chrono::seconds(20)); }, Qt::QueuedConnection);
        std::unique_lock lock(hold->mutex);
        // Bounded, so that the server's thread comes free even if the test never sets done.
        hold->released.wait_for(lock, std::chrono::seconds(10), [&] { return hold->done; });
    });
    signIn();
    std::string message;
    // Status 0 stands for a request that ended without any HTTP answer.
    EXPECT_EQ(statusOf([&] { runTask(api->getCurrentUser()); }, &message), 0);
    EXPECT_EQ(message, "No connection to the server: the request timed out after 20 seconds");
    {
        // done is set under the mutex, so a handler that has just checked it and is about to sleep
        // cannot miss the notification that follows.
        std::lock_guard lock(hold->mutex);
        hold->done = true;
    }
    hold->released.notify_all();
}

TEST_F(ApiFixture, TlsWithAnotherCaIsRefusedBeforeAnythingIsSent)
{
    // The first CA did not sign the server's certificate; the empty name adds no CA at all. Both
    // must end the same way.
    for (const QString& ca : {TestCertificate::stranger().certFile, QString()}) {
        SCOPED_TRACE(ca.toStdString());
        auto stranger = make(server.baseUrl(), ca);
        std::string message;
        EXPECT_EQ(statusOf([&] { runTask(stranger->loginWithE2EE("H", "a@example.com")); }, &message), 0);
        // rfind with position 0 tests for a prefix; what follows it depends on the TLS error.
        EXPECT_EQ(message.rfind("No connection to the server: ", 0), 0u) << message;
    }
    // The handshake failed before any request was written, so the auth hash did not leave the
    // client.
    EXPECT_TRUE(server.seen().empty());
}

TEST_F(ApiFixture, OnlyHttpsBasesAndReadableCaFilesAreAccepted)
{
    EXPECT_TRUE(AccountApiConfig::make(server.baseUrl()).error.isEmpty());
    EXPECT_TRUE(AccountApiConfig::buildDefaultBase().startsWith(QStringLiteral("https://")));
    const QString plain = server.baseUrl().replace(QStringLiteral("https://"), QStringLiteral("http://"));
    // Three ways to be refused: plain http, an address without a scheme, and a good address whose
    // CA file does not exist.
    for (const auto& [base, ca] :
         {std::pair{plain, QString()}, std::pair{QStringLiteral("127.0.0.1/api"), QString()},
          std::pair{server.baseUrl(), dir.path() + QStringLiteral("/missing.pem")}}) {
        SCOPED_TRACE(base.toStdString());
        // Making the service with a bad configuration does not throw; the error comes out of the
        // first call, with status 0 and a message.
        auto refused = make(base, ca);
        std::string message;
        EXPECT_EQ(statusOf([&] { runTask(refused->loginWithE2EE("H", "a@example.com")); }, &message), 0);
        EXPECT_FALSE(message.empty());
    }
    EXPECT_TRUE(server.seen().empty());

    // The rule for https holds for an address from the environment too.
    qputenv("QUORVANTH_ACCOUNT_API_URL", plain.toUtf8());
    EXPECT_FALSE(AccountApiConfig::fromEnvironment().error.isEmpty());
    qputenv("QUORVANTH_ACCOUNT_API_URL", server.baseUrl().toUtf8());
    qputenv("QUORVANTH_ACCOUNT_CA_FILE", TestCertificate::server().certFile.toUtf8());
    const AccountApiConfig fromEnv = AccountApiConfig::fromEnvironment();
    // Both variables belong to the whole process, so they are removed as soon as they have been
    // read; tests that run later must not see them.
    qunsetenv("QUORVANTH_ACCOUNT_API_URL");
    qunsetenv("QUORVANTH_ACCOUNT_CA_FILE");
    EXPECT_TRUE(fromEnv.error.isEmpty());
    EXPECT_EQ(fromEnv.apiBase.toString(), server.baseUrl());
    EXPECT_EQ(fromEnv.extraCaCertificates.size(), 1);
}

// ---- Device identity ----

TEST_F(ApiFixture, DeviceIdOfTheMachineItselfIsReplacedByARandomOne)
{
    // Replaces the dev-1 from SetUp by the very value that systemId returns. The service is made
    // after this write, so it starts from that stored id.
    runTask(store.write(QStringLiteral("device_id"), QStringLiteral("machine-derived-id")));
    auto fresh = make(server.baseUrl(), TestCertificate::server().certFile);
    const QString id = runTask(fresh->getDeviceId());
    EXPECT_NE(id, QStringLiteral("machine-derived-id"));
    // The length of a UUID in text form: 32 hex digits and 4 dashes.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(stored("device_id"), id);
    EXPECT_EQ(runTask(make(server.baseUrl(), {})->getDeviceId()), id) << "a stored id of our own is kept";
}

TEST(DeviceIdentity, MachineIdOnlyLeavesAsAnAppSpecificHash)
{
    QTemporaryDir dir;
    // Writes the content to the same file each time, so a different id can only come from
    // different content. The file is closed before it is read, which also flushes what was
    // buffered.
    auto idFrom = [&](const QByteArray& content) {
        QFile f(dir.path() + QStringLiteral("/machine-id"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        return DeviceIdentity::appSpecificMachineId(f.fileName());
    };
    const QByteArray raw = "4f1d2c3b4a5968778695a4b3c2d1e0f9";
    // The line break at the end must not count: the same digits without it give the same id below.
    const std::optional<QString> id = idFrom(raw + "\n");
    ASSERT_TRUE(id);
    // The form of a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or
    // b.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(*id)
                    .hasMatch())
        << id->toStdString();
    // The dashes are removed first, because they could split a run of raw digits and hide it from
    // the search.
    EXPECT_FALSE(QString(*id).remove(QLatin1Char('-')).contains(QString::fromLatin1(raw.left(8))));
    EXPECT_EQ(idFrom(raw), id) << "stable for one machine";
    // Only the first digit differs from raw, and that must be enough for another id.
    EXPECT_NE(idFrom("0f1d2c3b4a5968778695a4b3c2d1e0f9"), id);
    // Content that is not a machine id and a file that does not exist both give no id, without an
    // exception.
    EXPECT_EQ(idFrom("not a machine id"), std::nullopt);
    EXPECT_EQ(DeviceIdentity::appSpecificMachineId(dir.path() + QStringLiteral("/absent")), std::nullopt);
    EXPECT_EQ(DeviceIdentity::deviceName(), QStringLiteral("Linux"));
    EXPECT_EQ(DeviceIdentity::platform(), QStringLiteral("linux"));
}

} // namespace
