// Request bodies shaped to make a JSON parser slow: objects and arrays of
// 1k to 120k members, deep nesting, huge texts, each within the body limit.
// Each is refused by its shape before a tree is built, or parsed and judged
// like any other body; the service answers the next request as before. What
// they cost in time is measured by bench/json (no timed test).
#include "support/service_fixture.h"

namespace quorvanth::account::test {
namespace {

class HostileJsonTest : public ServiceFixture
{
};

// A distinct three-character member name per index: 8 bytes a member, so
// 120,000 of them fit in the 1 MiB body limit.
std::string wideObject(std::size_t members)
{
    static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text = "{";
    for (std::size_t i = 0; i < members; ++i) {
        if (i > 0)
            text += ',';
        text += '"';
        text += alphabet[i % 62];
        text += alphabet[i / 62 % 62];
        text += alphabet[i / (62 * 62) % 62];
        text += "\":0";
    }
    return text + "}";
}

std::string longArray(std::size_t elements)
{
    std::string text = "[";
    for (std::size_t i = 0; i < elements; ++i)
        text += i > 0 ? ",0" : "0";
    return text + "]";
}

struct HostileBody
{
    std::string name;
    std::string body;
    std::string error;
    int status = 400;
};

std::vector<HostileBody> hostileBodies(const std::string& member)
{
    const std::string many = "The request body has an object with too many members";
    const std::string longList = "The request body has an array with too many elements";
    std::vector<HostileBody> bodies;
    for (const std::size_t n : {1'000, 30'000, 120'000}) {
        const std::string count = std::to_string(n);
        bodies.push_back({"body of " + count + " members", wideObject(n), many, 413});
        bodies.push_back(
            {"member of " + count + " members", "{\"" + member + "\":" + wideObject(n) + "}", many, 413});
        if (n > 10'000)
            bodies.push_back({"member of " + count + " elements", "{\"" + member + "\":" + longArray(n) + "}",
                              longList, 413});
        else
            bodies.push_back({"member of " + count + " elements", "{\"" + member + "\":" + longArray(n) + "}",
                              "Field '" + member + "' must be a string"});
    }
    bodies.push_back({"deep", "{\"" + member + "\":" + std::string(100'000, '[') + "}",
                      "The request body nests too deeply"});
    bodies.push_back({"huge text", "{\"" + member + "\":\"" + std::string(1000 * 1000, 'a') + "\"}",
                      "Field '" + member + "' is too long"});
    bodies.push_back({"huge member name", "{\"" + std::string(1000 * 1000, 'a') + "\":1}",
                      "Field '" + member + "' is required"});
    return bodies;
}

TEST_F(HostileJsonTest, WideDeepOrHugeBodiesAreRefusedByShapeOrJudgedLikeAnyOther)
{
    const TestAccount account = registerAccount("ada@example.com");
    struct Route
    {
        const char* path;
        const char* member;
        bool authenticated;
    };
    for (const Route& route :
         {Route{"/api/auth/login-e2ee", "email", false}, Route{"/api/auth/refresh", "refresh_token", false},
          Route{"/api/sync/delete", "uuid", true}}) {
        for (const HostileBody& c : hostileBodies(route.member)) {
            SCOPED_TRACE(std::string(route.path) + ": " + c.name);
            ASSERT_LE(c.body.size(), config.maxBodyBytes);
            const Reply reply = sendRaw("POST", route.path, c.body,
                                        route.authenticated ? account.accessToken : std::string());
            EXPECT_EQ(reply.status, c.status);
            ASSERT_TRUE(reply.body.is_object()) << reply.raw.substr(0, 200);
            EXPECT_EQ(reply.body.at("error"), c.error);
        }
    }
    EXPECT_EQ(get("/api/auth/me", account.accessToken).status, 200);
}

// The bounds leave room for every body a device sends: a push of as many
// records as one push may carry, each with every member a record has.
TEST_F(HostileJsonTest, AFullPushOfFullRecordsIsStillTaken)
{
    const TestAccount account = registerAccount("ada@example.com");
    Json servers = Json::array();
    for (std::size_t i = 0; i < config.maxRecordsPerPush; ++i) {
        Json record = Json::object();
        record["uuid"] = "server-" + std::to_string(i);
        for (const char* key :
             {"name", "protocol", "last_path", "last_connected", "is_favorite", "color", "connection_timeout",
              "auto_reconnect", "local_sync_folder", "remote_sync_folder", "created_at", "updated_at",
              "encrypted_data", "host", "port", "username", "auth_method", "private_key_path", "notes"})
            record[key] = nullptr;
        servers.push_back(record);
    }
    const Reply reply = post("/api/sync/servers", Json{{"servers", servers}}, account.accessToken);
    ASSERT_EQ(reply.status, 200) << reply.raw.substr(0, 300);
    EXPECT_EQ(reply.data().at("synced").size(), config.maxRecordsPerPush);
}

} // namespace
} // namespace quorvanth::account::test
