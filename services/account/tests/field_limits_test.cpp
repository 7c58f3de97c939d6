// Every text member has a length limit: a value exactly at it is taken, one
// byte more is refused with 400 naming the member.
#include "support/service_fixture.h"

#include "crypto.h"

#include <functional>

namespace quorvanth::account::test {
namespace {

// Checks length limits with a table whose rows name a route, a member, its limit in bytes and a
// function that builds the request around a given value. One loop sends every row twice, at the
// limit and one byte over, and compares status and error text. Rows that need a session share the
// token of one account registered at the start, so no row may change that account's password. A
// record's uuid is tested apart, because there an overlong value is reported inside a 200 reply
// instead of failing the request.
class FieldLimitsTest : public ServiceFixture
{
};

// The total length includes the 12-byte domain, so 254 gives 242 letters plus the domain. A length
// under 12 would wrap the unsigned subtraction.
std::string emailOf(std::size_t bytes)
{
    const std::string domain = "@example.com";
    return std::string(bytes - domain.size(), 'a') + domain;
}

TEST_F(FieldLimitsTest, EachMemberAtItsLimitIsTakenAndOneByteMoreIsRefused)
{
    const TestAccount account = registerAccount("ada@example.com");
    struct Limit
    {
        std::string path;
        std::string member;
        std::size_t bytes;
        // The request with the member set to `value`; the status a value at the limit gets.
        std::function<Json(const std::string& value)> body;
        // Need not be a success: 401 or 409 at the limit still shows that the value got past the
        // length check and was judged on its content.
        int statusAtLimit;
        bool authenticated = false;
        // Filler for members whose content is free; the email row replaces it with emailOf because
        // its value must still look like an address.
        std::function<std::string(std::size_t)> valueOf = [](std::size_t n) { return std::string(n, 'x'); };
    };
    // Gives each registration body a new address, so the 201 rows don't collide with accounts made
    // by earlier rows.
    int registrations = 0;
    const auto registration = [&](const char* member) {
        // The member pointer is captured by value because the outer lambda's parameter is gone by
        // the time this one is called; the counter stays a reference, so all rows share it.
        return [&, member](const std::string& value) {
            Json body = registerBody("user" + std::to_string(registrations++) + "@example.com", "pw");
            // Set last, so in the email row the tested value replaces the generated address.
            body[member] = value;
            return body;
        };
    };
    const auto withPassword = [](Json body) {
        body["currentAuthHash"] = authHashFor("correct horse battery");
        return body;
    };
    const std::vector<Limit> limits = {
        {"/api/auth/register-e2ee", "email", 254, registration("email"), 201, false, emailOf},
        {"/api/auth/register-e2ee", "encrypted_symmetric_key", 4096, registration("encrypted_symmetric_key"),
         201},
        {"/api/auth/register-e2ee", "key_salt", 1024, registration("key_salt"), 201},
        {"/api/auth/register-e2ee", "name", 200, registration("name"), 201},
        {"/api/auth/register-e2ee", "device_id", 200, registration("device_id"), 201},
        {"/api/auth/register-e2ee", "device_name", 200, registration("device_name"), 201},
        {"/api/auth/register-e2ee", "platform", 200, registration("platform"), 201},
        {"/api/auth/refresh", "refresh_token", 256,
         [](const std::string& v) {
             return Json{{"refresh_token", v}};
         },
         401},
        {"/api/auth/reset-login", "password", 4096,
         [&](const std::string& v) {
             Json body = loginBody("ada@example.com", "correct horse battery");
             body["password"] = v;
             body["encrypted_symmetric_key"] = "k";
             body["key_salt"] = "s";
             return body;
         },
         409},
        {"/api/auth/setup-recovery-key", "recovery_encrypted_vault_key", 4096,
         [&](const std::string& v) {
             return withPassword(Json{{"recovery_key_hash", base64Encode(sha256("rk"))},
                                      {"recovery_encrypted_vault_key", v}});
         },
         200, true},
        {"/api/auth/update-e2ee-keys", "new_encrypted_symmetric_key", 4096,
         [&](const std::string& v) {
             // The new hash is for the same password as the current one, so rows that confirm the
             // password work whatever their order.
             return withPassword(Json{{"new_auth_hash", authHashFor("correct horse battery")},
                                      {"new_encrypted_symmetric_key", v}});
         },
         200, true},
        {"/api/sync/servers", "device_id", 200,
         [](const std::string& v) {
             // With no records to store, the device_id alone decides the answer.
             return Json{{"servers", Json::array()}, {"device_id", v}};
         },
         200, true},
        {"/api/sync/delete", "uuid", 128,
         [](const std::string& v) {
             return Json{{"uuid", v}};
         },
         200, true},
        {"/api/sync/delete", "device_id", 200,
         [](const std::string& v) {
             return Json{{"uuid", "u"}, {"device_id", v}};
         },
         200, true},
    };
    for (const Limit& limit : limits) {
        SCOPED_TRACE(limit.path + " " + limit.member);
        const std::string token = limit.authenticated ? account.accessToken : std::string();
        const Reply atLimit = post(limit.path, limit.body(limit.valueOf(limit.bytes)), token);
        EXPECT_EQ(atLimit.status, limit.statusAtLimit) << atLimit.raw;
        const Reply over = post(limit.path, limit.body(limit.valueOf(limit.bytes + 1)), token);
        EXPECT_EQ(over.status, 400) << over.raw;
        // A missing error member reads as an empty string and fails the comparison instead of
        // throwing.
        EXPECT_EQ(over.body.value("error", ""), "Field '" + limit.member + "' is too long");
    }
}

TEST_F(FieldLimitsTest, ARecordsUuidAtItsLimitIsStoredAndOneByteMoreIsReported)
{
    const TestAccount account = registerAccount("ada@example.com");
    const std::string atLimit(128, 'u');
    const std::string over(129, 'u');
    // Both records travel in one push, which shows that the overlong one does not stop its
    // neighbour from being stored.
    const Reply reply =
        post("/api/sync/servers", Json{{"servers", {Json{{"uuid", atLimit}}, Json{{"uuid", over}}}}},
             account.accessToken);
    ASSERT_EQ(reply.status, 200) << reply.raw;
    EXPECT_EQ(reply.data().at("synced"), Json::array({atLimit}));
    // Stops the test here if the list is empty, since the next check indexes its first entry.
    ASSERT_EQ(reply.data().at("errors").size(), 1u);
    // Reported without being echoed back.
    EXPECT_EQ(reply.data().at("errors")[0].at("uuid"), nullptr);
}

} // namespace
} // namespace quorvanth::account::test
