// Hostile and broken requests: each gets a 4xx with a JSON error, nothing is
// stored from it, and the service goes on answering.
#include "support/service_fixture.h"

namespace quorvanth::account::test {
namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own and reaches the
// inherited config, server and request helpers.
class BadInputTest : public ServiceFixture
{
};

// One row of the table below. Rows are filled by position, so a field added or moved here shifts
// the meaning of each row.
struct BadRequest
{
    const char* name;
    std::string path;
    // Raw text rather than Json, because some rows are not valid JSON or not valid UTF-8 and could
    // not be built as a Json value.
    std::string body;
    bool authenticated;
    int status;
    // Compared for equality, so rewording a message in the service breaks the row that expects it.
    std::string error;
};

// Gives brackets that do balance: nested(3) is {"email":[[[]]]}. Depth is then the one thing wrong
// with the text, and a parser that recurses per level would need 200000 levels for the row below.
std::string nested(std::size_t depth)
{
    return R"({"email":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST_F(BadInputTest, EachBadRequestGetsAJsonErrorAndTheServiceLivesOn)
{
    const TestAccount account = registerAccount("ada@example.com");
    // The wrapper adds 12 bytes to 1048576 letters, so the body is 1048588 bytes: just past 1 MiB
    // and still well-formed JSON, which leaves size as the reason for the 413.
    const std::string oversized = R"({"email":")" + std::string(1024 * 1024, 'a') + R"("})";
    // A well-formed hash for rows whose fault lies elsewhere, so that a complaint about
    // 'auth_hash' cannot hide the one expected.
    const std::string validHash = authHashFor("x");
    // In the raw literals \r\n and \t stay JSON escapes and turn into control characters when the
    // service parses the body. The UTF-8 row needs an ordinary literal instead, so that \xff
    // becomes a real byte, one that UTF-8 never contains. A null uuid is expected to count as
    // missing, not as a wrong type.
    const std::vector<BadRequest> cases = {
        {"body over 1 MiB", "/api/auth/login-e2ee", oversized, false, 413, "The request body is too large"},
        {"oversized push", "/api/sync/servers", oversized, true, 413, "The request body is too large"},
        {"malformed JSON", "/api/auth/login-e2ee", R"({"email": "a@b",)", false, 400,
         "The request body is not valid JSON"},
        {"empty body", "/api/auth/register-e2ee", "", false, 400, "The request body is not valid JSON"},
        {"invalid UTF-8", "/api/auth/login-e2ee", "{\"email\":\"a\xff@b\"}", false, 400,
         "The request body is not valid JSON"},
        {"array body", "/api/auth/login-e2ee", "[1,2]", false, 400, "The request body must be a JSON object"},
        {"deep nesting", "/api/auth/login-e2ee", nested(200000), false, 400,
         "The request body nests too deeply"},
        {"email a number", "/api/auth/login-e2ee", R"({"email": 42, "auth_hash": ")" + validHash + R"("})",
         false, 400, "Field 'email' must be a string"},
        {"email missing", "/api/auth/login-e2ee", R"({"auth_hash": ")" + validHash + R"("})", false, 400,
         "Field 'email' is required"},
        {"email with a header in it", "/api/email/forgot-password",
         R"({"email": "a@b.c\r\nBcc: all@example.com"})", false, 400, "Invalid email address"},
        {"email with a comma (two recipients)", "/api/email/forgot-password",
         R"({"email": "a@b.c,victim@example.org"})", false, 400, "Invalid email address"},
        {"email with a semicolon", "/api/email/forgot-password", R"({"email": "a@b.c;x@y.z"})", false, 400,
         "Invalid email address"},
        {"email with quotes", "/api/email/forgot-password", R"({"email": "\"a\"@b.c"})", false, 400,
         "Invalid email address"},
        {"email with a comment", "/api/email/forgot-password", R"({"email": "a(x)@b.c"})", false, 400,
         "Invalid email address"},
        {"email with angle brackets", "/api/email/forgot-password", R"({"email": "x <a@b.c>"})", false, 400,
         "Invalid email address"},
        {"email with a tab", "/api/email/forgot-password", R"({"email": "a@b.c\tx"})", false, 400,
         "Invalid email address"},
        {"email without @", "/api/auth/login-e2ee",
         R"({"email": "ada", "auth_hash": ")" + validHash + R"("})", false, 400, "Invalid email address"},
        {"auth hash not base64", "/api/auth/login-e2ee", R"({"email": "a@b.c", "auth_hash": "****"})", false,
         400, "Field 'auth_hash' must be 32 bytes in base64"},
        {"auth hash too short", "/api/auth/login-e2ee",
         R"({"email": "a@b.c", "auth_hash": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=="})", false, 400,
         "Field 'auth_hash' must be 32 bytes in base64"},
        {"auth hash an object", "/api/auth/login-e2ee", R"({"email": "a@b.c", "auth_hash": {}})", false, 400,
         "Field 'auth_hash' must be a string"},
        {"name a list", "/api/auth/register-e2ee",
         R"({"email": "n@b.c", "auth_hash": ")" + validHash +
             R"(", "encrypted_symmetric_key": "k", "key_salt": "s", "name": ["x"]})",
         false, 400, "Field 'name' must be a string"},
        {"refresh token a number", "/api/auth/refresh", R"({"refresh_token": 1})", false, 400,
         "Field 'refresh_token' must be a string"},
        {"servers not a list", "/api/sync/servers", R"({"servers": {"uuid": "x"}})", true, 400,
         "Field 'servers' must be an array"},
        {"servers missing", "/api/sync/servers", R"({"device_id": "d"})", true, 400,
         "Field 'servers' is required"},
        {"delete without uuid", "/api/sync/delete", R"({"uuid": null})", true, 400,
         "Field 'uuid' is required"},
        {"unknown path", "/api/auth/nothing-here", "{}", false, 404, "Not found"},
    };
    for (const BadRequest& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows without authentication pass an empty token. The authenticated rows share one
        // account, whose records are checked after the loop.
        const Reply reply =
            sendRaw("POST", c.path, c.body, c.authenticated ? account.accessToken : std::string());
        EXPECT_EQ(reply.status, c.status);
        // Fatal, because at() throws on a value that is not an object; the raw reply is printed to
        // show what came instead.
        ASSERT_TRUE(reply.body.is_object()) << reply.raw;
        EXPECT_EQ(reply.body.at("success"), false);
        EXPECT_EQ(reply.body.at("error"), c.error);
    }
    // A body in chunks, or one that runs until the connection closes, has no
    // length to check up front: refused on its headers, before any of it is read.
    for (const char* framing : {"Transfer-Encoding: chunked\r\n", ""}) {
        // The second framing is empty and leaves a head with neither Content-Length nor
        // Transfer-Encoding; its trace line is blank for that reason.
        SCOPED_TRACE(framing);
        EXPECT_EQ(sendHeadOnly(std::string("POST /api/auth/login-e2ee HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
                               framing + "Content-Type: application/json\r\n\r\n"),
                  "HTTP/1.1 411 Length Required");
    }

    // Nor may a request line or header run on without end.
    EXPECT_LT(bytesTakenOfEndlessLine("GET /", 64 * 1024 * 1024), 16u * 1024 * 1024);
    // The first probe never ends its request line; this one completes that line and never ends a
    // header value. Of the 64 MiB on offer the service must stop taking bytes before 16 MiB.
    EXPECT_LT(bytesTakenOfEndlessLine("GET /api/auth/me HTTP/1.1\r\nX-Long: ", 64 * 1024 * 1024),
              16u * 1024 * 1024);

    EXPECT_EQ(get("/api/auth/me", account.accessToken).status, 200);
    // Still empty although the table pushed to this path with a valid token three times:
    // oversized, with an object for 'servers', and without 'servers'.
    EXPECT_EQ(get("/api/sync/servers", account.accessToken).data(), Json::array());

    // A known path asked for with the wrong method is expected to look like an unknown one: 404
    // with the JSON error shape, not 405.
    const Reply wrongMethod = get("/api/auth/login-e2ee");
    EXPECT_EQ(wrongMethod.status, 404);
    EXPECT_EQ(wrongMethod.body.at("success"), false);
    const Reply badSince = get("/api/sync/servers?since=yesterday", account.accessToken);
    EXPECT_EQ(badSince.status, 400);
    EXPECT_EQ(badSince.body.at("error"), "Invalid 'since' time");
}

TEST_F(BadInputTest, BadServerRecordsAreReportedWhileTheGoodOnesAreStored)
{
    const TestAccount account = registerAccount("ada@example.com");
    // Four bad records and one good: a string, an object without uuid, a numeric uuid, a uuid of
    // 129 characters, and "good" at index 4. The good one comes last, so a service that stopped at
    // the first bad record would fail.
    const Json servers =
        Json::array({"not an object", Json{{"name", "no uuid"}}, Json{{"uuid", 7}},
                     Json{{"uuid", std::string(129, 'u')}}, Json{{"uuid", "good"}, {"name", "Good"}}});
    const Reply reply = post("/api/sync/servers", Json{{"servers", servers}}, account.accessToken);
    // The push as a whole succeeds even though four records are refused; a caller has to read
    // 'errors' to learn of them.
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.data().at("synced"), Json::array({"good"}));
    const Json& errors = reply.data().at("errors");
    ASSERT_EQ(errors.size(), 4u);
    // Errors follow the order of the input. A record with no uuid to quote is reported under null,
    // while errors[2] gives back the 7 as it was sent.
    EXPECT_EQ(errors[0].at("uuid"), nullptr);
    EXPECT_EQ(errors[0].at("error"), "A server record must be a JSON object");
    EXPECT_EQ(errors[2].at("uuid"), 7);
    EXPECT_EQ(get("/api/sync/servers", account.accessToken).data(), Json::array({servers[4]}));
}

TEST_F(BadInputTest, QuotesAndSqlInValuesAreJustText)
{
    const std::string email = "o'brien--@example.com'/**/or/**/'1'='1'--drop/**/table/**/users--";
    const TestAccount account = registerAccount(email);
    const Json sneaky = Json{{"uuid", "x' OR '1'='1"}, {"name", "'; DELETE FROM server_records; --"}};
    ASSERT_EQ(post("/api/sync/servers", Json{{"servers", {sneaky}}}, account.accessToken).status, 200);

    const TestAccount other = registerAccount("other@example.com");
    // Had a quote closed an SQL literal, the OR '1'='1' part would match rows of any account, and
    // this one would see the record of the first.
    EXPECT_EQ(get("/api/sync/servers", other.accessToken).data(), Json::array());
    EXPECT_EQ(get("/api/sync/servers", account.accessToken).data(), Json::array({sneaky}));
    EXPECT_EQ(get("/api/auth/me", account.accessToken).data().at("email"), email);
}

// A request line the library cannot parse is still logged, method and all:
// what a client sends there must not reach the log as control characters.
TEST_F(BadInputTest, LoggedMethodsAndPathsAreEscaped)
{
    // Set before start(), so the service comes up with logging on; the capture begins after it and
    // holds what this request causes.
    config.logRequests = true;
    start();
    testing::internal::CaptureStderr();
    // The literal is split after \x07 because E is a hex digit: written in one piece, \x07E would
    // be read as a single escape.
    const std::string status = sendHeadOnly("G\x1b]0;owned\x07"
                                            "ET /api/\x1b[2J HTTP/1.1\r\nHost: x\r\n\r\n");
    // The line is written once the connection is done with.
    while (server->openConnections() > 0)
        std::this_thread::yield();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status.substr(0, 12), "HTTP/1.1 400");
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
    // The doubled backslashes make the test look for the visible text \x1b and \x07, with two
    // lower-case hex digits each.
    EXPECT_NE(log.find("G\\x1b]0;owned\\x07ET"), std::string::npos) << log;
}

} // namespace
} // namespace quorvanth::account::test
