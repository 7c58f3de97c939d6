/*
 * Checks that connection details reach the engine's arguments unmixed.
 */
#include "shared/models/server_connection_credentials.h"

#include "bridge_generated/engine_lib_api.h"

#include <gtest/gtest.h>

using namespace quorvanth;

TEST(ServerConnectionCredentials, TheEngineGetsEveryFieldInItsPlace)
{
    // No two texts are alike, so swapped fields, such as the password and the key passphrase, fail
    // the test. The leading "7" is not compared below.
    const ServerConnectionCredentials credentials{"7",   "files.example", 2200,    "ftps",
                                                  "ada", "secret-pw",     "/k/id", "key-pp"};
    const bridge::ConnectionArgs args = connectionArgsOf(credentials);
    EXPECT_EQ(args.host, QStringLiteral("files.example"));
    EXPECT_EQ(args.port, 2200);
    EXPECT_EQ(args.protocol, QStringLiteral("ftps"));
    EXPECT_EQ(args.username, QStringLiteral("ada"));
    EXPECT_EQ(args.password, QStringLiteral("secret-pw"));
    EXPECT_EQ(args.keyPath, QStringLiteral("/k/id"));
    EXPECT_EQ(args.keyPassphrase, QStringLiteral("key-pp"));
}
