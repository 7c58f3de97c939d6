#include "features/browser/services/file_operations_service.h"

#include "features/servers/models/server_model.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/servers/services/server_connection_manager.h"
#include "support/run_task.h"
#include "support/servers_container.h"

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::runTask;
using quorvanth::testing::ServersContainer;

namespace {

class FileOperationsTest : public ::testing::Test
{
protected:
    void connectTo(Protocol protocol)
    {
        ServerModel s;
        s.id = QStringLiteral("1");
        s.host = QStringLiteral("h");
        s.port = 22;
        s.username = QStringLiteral("u");
        s.protocol = protocol;
        runTask(env.container.read(serverConnectionManagerProvider.ref())->connect(s));
    }

    ServersContainer env;
    std::shared_ptr<FileOperationsService> files = env.container.read(fileOperationsServiceProvider.ref());
};

} // namespace

TEST(FileItemModel, EntryConversionTable)
{
    struct Case
    {
        const char* what;
        bridge::ApiFileEntry entry;
        std::function<void(const FileItemModel&)> check;
    };
    const std::vector<Case> cases{
        {"a directory has no size and no MIME type", {"docs", "/d/docs", true, 4096, 0, 040755},
         [](const FileItemModel& i) {
             EXPECT_EQ(i.type, FileItemType::directory);
             EXPECT_FALSE(i.size);
             EXPECT_FALSE(i.mimeType);
             EXPECT_EQ(i.modifiedAt->microsecondsSinceEpoch(), 0);
             EXPECT_EQ(i.permissions->toUnixString(), QStringLiteral("rwxr-xr-x"));
         }},
        {".env is hidden with extension env", {".env", "/d/.env", false, 3, std::nullopt, 0100644},
         [](const FileItemModel& i) {
             EXPECT_TRUE(i.isHidden);
             EXPECT_EQ(i.extension(), QStringLiteral("env"));
             EXPECT_FALSE(i.mimeType);
             EXPECT_FALSE(i.modifiedAt);
             EXPECT_EQ(i.permissions->toUnixString(), QStringLiteral("rw-r--r--"));
         }},
        {"env. has no extension", {"env.", "/d/env.", false, 0, {}, {}},
         [](const FileItemModel& i) {
             EXPECT_FALSE(i.isHidden);
             EXPECT_FALSE(i.extension());
         }},
        {"archive.tar.gz is gzip", {"archive.tar.GZ", "/d/archive.tar.GZ", false, 1, {}, {}},
         [](const FileItemModel& i) { EXPECT_EQ(i.mimeType, QStringLiteral("application/gzip")); }},
        {"sizes above 2^63-1 stop there", {"big", "/d/big", false, ~0ull, {}, {}},
         [](const FileItemModel& i) { EXPECT_EQ(i.size, std::numeric_limits<qint64>::max()); }},
        {"a hostile time does not overflow", {"t", "/d/t", false, 0, std::numeric_limits<qint64>::max(), {}},
         [](const FileItemModel& i) { EXPECT_TRUE(i.modifiedAt); }},
        {"'..' is shown but gets no path", {"..", "/d", true, 0, {}, {}},
         [](const FileItemModel& i) {
             EXPECT_EQ(i.name, QStringLiteral(".."));
             EXPECT_TRUE(i.path.isEmpty());
         }},
        {"a name with a slash gets no path", {"a/b", "/d/a/b", false, 0, {}, {}},
         [](const FileItemModel& i) { EXPECT_TRUE(i.path.isEmpty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(FileItemModel::fromApiFileEntry(c.entry));
    }
    EXPECT_EQ(FileItemModel::childPath("/", "a"), QStringLiteral("/a"));
    EXPECT_EQ(FileItemModel::childPath("/d", "a"), QStringLiteral("/d/a"));
    EXPECT_FALSE(FileItemModel::childPath("/d", "."));
    EXPECT_FALSE(FileItemModel::childPath("/d", QString(QChar(u'\0'))));
}

TEST(FileOperationsService, ChmodCommandsQuoteThePathAndRefuseBadInput)
{
    EXPECT_EQ(FileOperationsService::chmodCommand("/tmp/it's", 0644), QStringLiteral("chmod 644 '/tmp/it'\\''s'"));
    EXPECT_EQ(FileOperationsService::chmodCommand("/a b/$(rm -rf ~)", 0), QStringLiteral("chmod 000 '/a b/$(rm -rf ~)'"));
    EXPECT_EQ(FileOperationsService::chmodCommand("/x", 04755), QStringLiteral("chmod 4755 '/x'"));
    EXPECT_EQ(FileOperationsService::chmodCommand("/x", 07), QStringLiteral("chmod 007 '/x'"));
    EXPECT_THROW(FileOperationsService::chmodCommand("/x", 010000), std::invalid_argument);
    EXPECT_THROW(FileOperationsService::chmodCommand("/x", -1), std::invalid_argument);
    EXPECT_THROW(FileOperationsService::chmodCommand("-rf", 0644), std::invalid_argument);
    EXPECT_THROW(FileOperationsService::chmodCommand("/d/../etc", 0644), std::invalid_argument);
}

TEST_F(FileOperationsTest, NotConnected)
{
    EXPECT_THROW(runTask(files->listDirectory("/")), std::logic_error);
    EXPECT_EQ(runTask(files->getCurrentDirectory()), QStringLiteral("/"));
    EXPECT_FALSE(runTask(files->createDirectory("/a")));
    EXPECT_FALSE(runTask(files->rename("/a", "/b")));
    EXPECT_FALSE(runTask(files->deleteItem("/a", false)));
    EXPECT_THROW(files->isChmodSupported(), std::logic_error);
    EXPECT_THROW(runTask(files->chmod("/a", 0644)), std::logic_error);
    EXPECT_TRUE(env.engine->calls().isEmpty());
}

TEST_F(FileOperationsTest, OperationsSendTheCredentialsAndRefuseUnsafePaths)
{
    connectTo(Protocol::sftp);
    env.engine->answer("executeSshCommand", bridge::SshCommandResult{0, {}, {}});
    EXPECT_TRUE(runTask(files->chmod("/d/it's here", 0755)));
    const auto chmod = env.engine->callsOf("executeSshCommand").at(0);
    EXPECT_EQ(chmod.args["command"], QStringLiteral("chmod 755 '/d/it'\\''s here'"));
    EXPECT_EQ(chmod.args["host"], QStringLiteral("h"));

    env.engine->answer("executeSshCommand", bridge::SshCommandResult{1, {}, QStringLiteral("denied")});
    EXPECT_FALSE(runTask(files->chmod("/d/x", 0755)));

    env.engine->clearCalls();
    EXPECT_FALSE(runTask(files->createDirectory("relative")));
    EXPECT_FALSE(runTask(files->rename("/d/a", "/d/..")));
    EXPECT_FALSE(runTask(files->deleteItem("", true)));
    EXPECT_FALSE(runTask(files->chmod("/d/x", 0170000)));
    EXPECT_TRUE(env.engine->calls().isEmpty());

    EXPECT_TRUE(runTask(files->deleteItem("/d/x", true)));
    EXPECT_EQ(env.engine->calls().at(0).operation, QStringLiteral("deleteDirectory"));
    env.engine->failOnce("renameItem", bridge::ApiError("NOT_FOUND", "gone"));
    EXPECT_FALSE(runTask(files->rename("/d/a", "/d/b")));
}

TEST_F(FileOperationsTest, ChmodOverFtpAnswersFalseWithoutContactingTheServer)
{
    connectTo(Protocol::ftps);
    EXPECT_FALSE(files->isChmodSupported());
    EXPECT_FALSE(runTask(files->chmod("/a", 0644)));
    EXPECT_TRUE(env.engine->calls().isEmpty());
}

TEST_F(FileOperationsTest, ListingFailuresPassOnUnchanged)
{
    connectTo(Protocol::sftp);
    env.engine->fail("listDirectory", bridge::ApiError("HOST_KEY_UNKNOWN", "m", QStringLiteral("{}")));
    EXPECT_THROW(runTask(files->listDirectory("/")), bridge::ApiError);
    EXPECT_TRUE(env.logs.last().message.startsWith(QStringLiteral("Failed to list directory: [HOST_KEY_UNKNOWN] m")));
}
