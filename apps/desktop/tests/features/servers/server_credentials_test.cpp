#include "features/servers/services/server_credentials.h"

#include "features/servers/models/server_model.h"
#include "shared/services/in_memory_keychain_service.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::runTask;

namespace {

ServerModel serverWithLogin(Protocol protocol, AuthMethod auth, std::optional<QString> keyPath)
{
    ServerModel s;
    s.id = QStringLiteral("7");
    s.protocol = protocol;
    s.host = QStringLiteral("files.example");
    s.port = 2200;
    s.username = QStringLiteral("ada");
    s.authMethod = auth;
    s.privateKeyPath = std::move(keyPath);
    return s;
}

} // namespace

TEST(ServerCredentials, AKeyFileMeansAKeyLoginWithItsPassphrase)
{
    const std::optional<QString> none;
    const struct
    {
        const char* name;
        ServerModel server;
        std::optional<QString> passphrase; // stored for the server
        std::optional<QString> keyPath;
        std::optional<QString> sentPassphrase;
    } cases[] = {
        {"password login keeps no key", serverWithLogin(Protocol::sftp, AuthMethod::password, "/k/id"), "pp",
         none, none},
        {"key login, trimmed path", serverWithLogin(Protocol::sftp, AuthMethod::privateKey, " /k/id\t"), "pp",
         "/k/id", "pp"},
        {"key login, password stands in", serverWithLogin(Protocol::sftp, AuthMethod::privateKey, "/k/id"),
         none, "/k/id", "pw"},
        {"key login, blank path", serverWithLogin(Protocol::sftp, AuthMethod::privateKey, "  "), "pp", none,
         none},
        {"key login, no path", serverWithLogin(Protocol::sftp, AuthMethod::privateKey, none), "pp", none,
         none},
        {"interactive login", serverWithLogin(Protocol::sftp, AuthMethod::keyboardInteractive, "/k/id"), "pp",
         none, none},
        // The engine drops a key for FTP; the credentials still name it.
        {"key login over FTPS", serverWithLogin(Protocol::ftps, AuthMethod::privateKey, "/k/id"), "pp",
         "/k/id", "pp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loginKeyPath(c.server), c.keyPath);
        auto keychain = std::make_shared<InMemoryKeychainService>();
        runTask(keychain->storePassword(c.server.id, QStringLiteral("pw")));
        if (c.passphrase)
            runTask(keychain->storeKeyPassphrase(c.server.id, *c.passphrase));
        const ServerConnectionCredentials read = runTask(readServerCredentials(c.server, keychain));
        EXPECT_EQ(read,
                  (ServerConnectionCredentials{"7", "files.example", 2200, protocolName(c.server.protocol),
                                               "ada", "pw", c.keyPath, c.sentPassphrase}));
    }
}

TEST(ServerCredentials, NoStoredPasswordIsSentAsAnEmptyOne)
{
    auto keychain = std::make_shared<InMemoryKeychainService>();
    const ServerConnectionCredentials read = runTask(
        readServerCredentials(serverWithLogin(Protocol::ftp, AuthMethod::password, std::nullopt), keychain));
    EXPECT_EQ(read.password, QString());
    EXPECT_EQ(read.protocol, QStringLiteral("ftp"));
}
