// The service as its own program: first run, data kept across runs, TLS only
// with its own authority, and the admin sub-command.
#include "support/service_fixture.h"
#include "support/service_process.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace quorvanth::account::test {
namespace {

// Starts the built service as a child process and judges it from outside, by exit codes, files on
// disk and HTTPS answers. The helpers read a file whole, take its permission bits, and post JSON
// through a client that trusts the CA file reported by the running process. Bodies for registering
// and signing in hash the same password, so an account made by one can be entered with the other.
// Each test declares its temporary directory before the process, so the process is destroyed first
// and never outlives its data.
std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

unsigned mode(const std::filesystem::path& path)
{
    // Zeroed first, so a failed stat yields mode 0 and the caller's comparison fails instead of
    // reading garbage.
    struct stat info
    {
    };
    ::stat(path.c_str(), &info);
    // Drops the file type bits and keeps the permissions: a regular file's 0100600 becomes 0600.
    return info.st_mode & 07777;
}

httplib::Result postTo(const ServiceProcess& service, const std::string& path, const Json& body)
{
    httplib::SSLClient client("127.0.0.1", service.port);
    client.set_ca_cert_path(service.caFile.string());
    client.enable_server_certificate_verification(true);
    return client.Post(path, body.dump(), "application/json");
}

Json account(const std::string& email)
{
    Json body = Json::object();
    body["email"] = email;
    body["auth_hash"] = authHashFor("pw");
    body["encrypted_symmetric_key"] = "k";
    body["key_salt"] = "s";
    return body;
}

Json signIn(const std::string& email)
{
    return Json{{"email", email}, {"auth_hash", authHashFor("pw")}};
}

TEST(ServiceExecutable, FirstRunMakesItsDataDirectoryAndLaterRunsKeepIt)
{
    TempDir temp;
    // Neither "fresh" nor the directory below it exists yet, so the service has to create the
    // parent as well.
    const std::filesystem::path dataDir = temp.path() / "fresh" / "quorvanth-account";
    std::string authority;
    {
        // The inner block ends this process before the second one opens the same directory.
        ServiceProcess service(ACCOUNT_SERVICE_EXE, {"--data-dir", dataDir.string(), "--quiet"});
        EXPECT_EQ(service.apiUrl, "https://127.0.0.1:" + std::to_string(service.port) + "/api");
        EXPECT_EQ(service.caFile, dataDir / "tls" / "ca.pem");
        EXPECT_EQ(mode(dataDir), 0700u);
        EXPECT_EQ(mode(dataDir / "tls" / "server-key.pem"), 0600u);
        EXPECT_EQ(mode(dataDir / "account.sqlite"), 0600u);
        authority = readAll(service.caFile);
        const auto registered = postTo(service, "/api/auth/register-e2ee", account("ada@example.com"));
        ASSERT_TRUE(registered) << httplib::to_string(registered.error());
        EXPECT_EQ(registered->status, 201);
        EXPECT_EQ(service.stop(), 0);
    }
    ServiceProcess again(ACCOUNT_SERVICE_EXE, {"--data-dir", dataDir.string(), "--quiet"});
    // A regenerated authority would lock out clients that had kept the earlier ca.pem, so the
    // bytes must match across runs.
    EXPECT_EQ(readAll(again.caFile), authority);
    const auto login = postTo(again, "/api/auth/login-e2ee", signIn("ada@example.com"));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 200);
}

TEST(ServiceExecutable, DataGoesUnderXdgDataHomeByDefault)
{
    TempDir temp;
    ServiceProcess service(ACCOUNT_SERVICE_EXE, {"--quiet"}, {"XDG_DATA_HOME=" + temp.path().string()});
    EXPECT_EQ(service.caFile, temp.path() / "quorvanth-account" / "tls" / "ca.pem");
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "quorvanth-account" / "account.sqlite"));
}

TEST(ServiceExecutable, OnlyTlsWithItsOwnAuthorityIsAnswered)
{
    TempDir temp;
    ServiceProcess service(ACCOUNT_SERVICE_EXE, {"--data-dir", temp.path().string(), "--quiet"});

    httplib::SSLClient systemTrust("127.0.0.1", service.port);
    systemTrust.enable_server_certificate_verification(true);
    const auto refused = systemTrust.Get("/api/auth/me");
    ASSERT_FALSE(refused);
    // The exact error matters: a refused connection would also give an empty result without
    // proving anything about the certificate.
    EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);

    httplib::Client plain("127.0.0.1", service.port);
    // Caps the wait in seconds in case the TLS port stays silent on plain HTTP.
    plain.set_read_timeout(5);
    EXPECT_FALSE(plain.Get("/api/auth/me"));

    // By name too: the certificate covers localhost.
    httplib::SSLClient byName("localhost", service.port);
    byName.set_ca_cert_path(service.caFile.string());
    byName.enable_server_certificate_verification(true);
    const auto answered = byName.Get("/api/auth/me");
    ASSERT_TRUE(answered) << httplib::to_string(answered.error());
    // No token was sent, so 401 shows that the request passed TLS and reached the service's own
    // check.
    EXPECT_EQ(answered->status, 401);
}

TEST(ServiceExecutable, MarkResetRequiredMakesTheNextSignInAnswer409)
{
    TempDir temp;
    ServiceProcess service(ACCOUNT_SERVICE_EXE, {"--data-dir", temp.path().string(), "--quiet"});
    ASSERT_EQ(postTo(service, "/api/auth/register-e2ee", account("ada@example.com"))->status, 201);

    // Runs against the same data directory while the service is still up, and spells the address
    // in another case than it was registered with.
    const CommandResult marked = runProgram(
        ACCOUNT_SERVICE_EXE, {"mark-reset-required", "Ada@Example.com", "--data-dir", temp.path().string()});
    EXPECT_EQ(marked.exitCode, 0);
    const auto login = postTo(service, "/api/auth/login-e2ee", signIn("ada@example.com"));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 409);
    EXPECT_EQ(Json::parse(login->body).at("error"), "E2EE_RESET_REQUIRED");

    // An unknown account exits with 1 and a bad option with 2, so a calling script can tell them
    // apart.
    EXPECT_EQ(runProgram(ACCOUNT_SERVICE_EXE,
                         {"mark-reset-required", "nobody@example.com", "--data-dir", temp.path().string()})
                  .exitCode,
              1);
    EXPECT_EQ(runProgram(ACCOUNT_SERVICE_EXE, {"--no-such-option"}).exitCode, 2);
}

} // namespace
} // namespace quorvanth::account::test
