/*
 * Checks how server entries become file items and how the file operations behave with and without
 * a connection. The fixture reads the service from a container whose engine records calls and
 * returns prepared answers or errors, so a test connects, arms the engine, runs an operation to
 * its end and then looks at the result and the recorded calls. Two static helpers, for child paths
 * and chmod commands, are tested without the fixture. File actions report failures as AppError,
 * while a failed listing lets the engine's ApiError through.
 */
#include "features/browser/services/file_operations_service.h"

#include "core/errors/app_error.h"
#include "core/errors/exception_text.h"
#include "core/errors/failure_text.h"
#include "l10n/app_localizations.h"
#include "l10n/lookup_app_localizations.h"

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

// Starts out unconnected. A test that needs a server calls connectTo first, and the tests about
// missing connections rely on leaving that out.
class FileOperationsTest : public ::testing::Test
{
protected:
    // Host "h" is what later tests expect in call arguments, in the log and as the subject of a
    // lost connection. The protocol decides whether chmod is supported.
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

    // Must stay above the service, because members are initialized in declaration order and the
    // next one reads from this container.
    ServersContainer env;
    std::shared_ptr<FileOperationsService> files = env.container.read(fileOperationsServiceProvider.ref());
};

} // namespace

TEST(FileItemModel, EntryConversionTable)
{
    // Each case pairs one entry with its own check, since the cases look at different fields of
    // the result.
    struct Case
    {
        const char* what;
        bridge::ApiFileEntry entry;
        std::function<void(const FileItemModel&)> check;
    };
    // Entry values are given in the order name, path, directory flag, size, modification time,
    // mode. Empty braces in the last two places mean that the server sent nothing, which differs
    // from a zero.
    const std::vector<Case> cases{
        {"a directory has no size and no MIME type",
         {"docs", "/d/docs", true, 4096, 0, 040755},
         [](const FileItemModel& i) {
             EXPECT_EQ(i.type, FileItemType::directory);
             EXPECT_FALSE(i.size);
             EXPECT_FALSE(i.mimeType);
             // Time 0 is a real moment, the epoch, and must not be taken for a missing time. The
             // ".env" case below covers the missing one.
             EXPECT_EQ(i.modifiedAt->microsecondsSinceEpoch(), 0);
             // The mode 040755 also holds the file type bits; the text shows the nine permission
             // bits alone.
             EXPECT_EQ(i.permissions->toUnixString(), QStringLiteral("rwxr-xr-x"));
         }},
        {".env is hidden with extension env",
         {".env", "/d/.env", false, 3, std::nullopt, 0100644},
         [](const FileItemModel& i) {
             EXPECT_TRUE(i.isHidden);
             EXPECT_EQ(i.extension(), QStringLiteral("env"));
             // The extension "env" is known here, yet it has no MIME type, so the two optionals
             // can differ.
             EXPECT_FALSE(i.mimeType);
             EXPECT_FALSE(i.modifiedAt);
             EXPECT_EQ(i.permissions->toUnixString(), QStringLiteral("rw-r--r--"));
         }},
        {"env. has no extension",
         {"env.", "/d/env.", false, 0, {}, {}},
         [](const FileItemModel& i) {
             EXPECT_FALSE(i.isHidden);
             // A trailing dot gives an empty optional, not an optional holding an empty string.
             EXPECT_FALSE(i.extension());
         }},
        {"archive.tar.gz is gzip",
         {"archive.tar.GZ", "/d/archive.tar.GZ", false, 1, {}, {}},
         [](const FileItemModel& i) { EXPECT_EQ(i.mimeType, QStringLiteral("application/gzip")); }},
        {"sizes above 2^63-1 stop there",
         {"big", "/d/big", false, ~0ull, {}, {}},
         [](const FileItemModel& i) { EXPECT_EQ(i.size, std::numeric_limits<qint64>::max()); }},
        {"a hostile time does not overflow",
         {"t", "/d/t", false, 0, std::numeric_limits<qint64>::max(), {}},
         [](const FileItemModel& i) { EXPECT_TRUE(i.modifiedAt); }},
        {"'..' is shown but gets no path",
         {"..", "/d", true, 0, {}, {}},
         [](const FileItemModel& i) {
             // The name is kept for display and the path left empty. Operations refuse an empty
             // path, as the delete with "" further down shows, so such a row cannot be acted on.
             EXPECT_EQ(i.name, QStringLiteral(".."));
             EXPECT_TRUE(i.path.isEmpty());
         }},
        {"a name with a slash gets no path",
         {"a/b", "/d/a/b", false, 0, {}, {}},
         [](const FileItemModel& i) { EXPECT_TRUE(i.path.isEmpty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.check(FileItemModel::fromApiFileEntry(c.entry));
    }
    // The root already ends in a slash, so joining must not give "//a".
    EXPECT_EQ(FileItemModel::childPath("/", "a"), QStringLiteral("/a"));
    EXPECT_EQ(FileItemModel::childPath("/d", "a"), QStringLiteral("/d/a"));
    EXPECT_FALSE(FileItemModel::childPath("/d", "."));
    // This string has length one and holds a NUL character, so it tests something other than an
    // empty name.
    EXPECT_FALSE(FileItemModel::childPath("/d", QString(QChar(u'\0'))));
}

TEST(FileOperationsService, ChmodCommandsQuoteThePathAndRefuseBadInput)
{
    // A single quote cannot be escaped inside single quotes in a shell. The command closes the
    // quoted part, adds an escaped quote and opens a new part, so it's turns into 'it'\''s'.
    EXPECT_EQ(FileOperationsService::chmodCommand("/tmp/it's", 0644),
              QStringLiteral("chmod 644 '/tmp/it'\\''s'"));
    // Within single quotes the shell expands neither the dollar sign nor the tilde, so the text
    // stays part of the path. Mode 0 is padded to three octal digits, and a fourth digit appears
    // once a special bit is set, as in 4755.
    EXPECT_EQ(FileOperationsService::chmodCommand("/a b/$(rm -rf ~)", 0),
              QStringLiteral("chmod 000 '/a b/$(rm -rf ~)'"));
    EXPECT_EQ(FileOperationsService::chmodCommand("/x", 04755), QStringLiteral("chmod 4755 '/x'"));
    EXPECT_EQ(FileOperationsService::chmodCommand("/x", 07), QStringLiteral("chmod 007 '/x'"));
    // 010000 is the first value above 07777, the largest mode that fits in four octal digits.
    EXPECT_THROW(FileOperationsService::chmodCommand("/x", 010000), std::invalid_argument);
    EXPECT_THROW(FileOperationsService::chmodCommand("/x", -1), std::invalid_argument);
    // A path starting with a dash would be read by chmod as an option, and quoting does not
    // prevent that.
    EXPECT_THROW(FileOperationsService::chmodCommand("-rf", 0644), std::invalid_argument);
    EXPECT_THROW(FileOperationsService::chmodCommand("/d/../etc", 0644), std::invalid_argument);
}

TEST_F(FileOperationsTest, NotConnected)
{
    // Catches AppError alone. An exception of another type leaves the lambda and fails the whole
    // test, so the type is checked along with the code.
    const auto notConnected = [](auto&& operation) {
        try {
            operation();
            ADD_FAILURE() << "an operation without a connection went ahead";
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), ErrorCode::notConnected);
        }
    };
    notConnected([&] { runTask(files->listDirectory("/")); });
    // The exception among these calls: without a connection the current directory is the root and
    // nothing is thrown.
    EXPECT_EQ(runTask(files->getCurrentDirectory()), QStringLiteral("/"));
    notConnected([&] { runTask(files->createDirectory("/a")); });
    notConnected([&] { runTask(files->rename("/a", "/b")); });
    notConnected([&] { runTask(files->deleteItem("/a", false)); });
    // This one is a plain function and throws straight away, so it needs no runTask.
    notConnected([&] { files->isChmodSupported(); });
    notConnected([&] { runTask(files->chmod("/a", 0644)); });
    // The refusals have to come before the engine is asked, not from an engine error.
    EXPECT_TRUE(env.engine->calls().isEmpty());
}

// The user reads why in the interface language, both where a view words the
// failure by its kind and where it shows the failure's own text.
TEST_F(FileOperationsTest, NotConnectedIsSaidInTheInterfaceLanguage)
{
    const AppLocalizations& fr = lookupAppLocalizations(QStringLiteral("fr"));
    // The current language is global state shared with other tests. It is put back to English
    // before the first assertion, so a failing ASSERT cannot leave French behind.
    AppLocalizations::setCurrent(fr);
    std::exception_ptr failure;
    try {
        runTask(files->createDirectory("/a"));
    } catch (...) {
        failure = std::current_exception();
    }
    AppLocalizations::setCurrent(lookupAppLocalizations(QStringLiteral("en")));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failureText(fr, failure), QStringLiteral("Exception: Serveur non connecté"));
    // No language is passed here and English is current again, so the French text shows that the
    // wording was fixed while French was still set.
    EXPECT_EQ(exceptionText(failure), QStringLiteral("Exception: Serveur non connecté"));
}

TEST_F(FileOperationsTest, OperationsSendTheCredentialsAndRefuseUnsafePaths)
{
    connectTo(Protocol::sftp);
    // Exit status 0 stands for a command that worked; the failure table below uses status 1 for
    // one that did not.
    env.engine->answer("executeSshCommand", bridge::SshCommandResult{0, {}, {}});
    runTask(files->chmod("/d/it's here", 0755));
    const auto chmod = env.engine->callsOf("executeSshCommand").at(0);
    EXPECT_EQ(chmod.args["command"], QStringLiteral("chmod 755 '/d/it'\\''s here'"));
    EXPECT_EQ(chmod.args["host"], QStringLiteral("h"));

    // Forgets the chmod above, so the empty list after the refusals speaks for them alone.
    env.engine->clearCalls();
    EXPECT_THROW(runTask(files->createDirectory("relative")), AppError);
    EXPECT_THROW(runTask(files->rename("/d/a", "/d/..")), AppError);
    EXPECT_THROW(runTask(files->deleteItem("", true)), AppError);
    // Through the service a bad mode arrives as AppError, while the static chmodCommand is
    // expected to throw std::invalid_argument.
    EXPECT_THROW(runTask(files->chmod("/d/x", 0170000)), AppError);
    EXPECT_TRUE(env.engine->calls().isEmpty());

    // The second argument picks the operation: true calls deleteDirectory, false calls deleteFile.
    runTask(files->deleteItem("/d/x", true));
    EXPECT_EQ(env.engine->calls().at(0).operation, QStringLiteral("deleteDirectory"));
}

// Every failure of a file action reaches the caller with its code, the path
// it concerns (the host for a failed connection) and the server's text.
TEST_F(FileOperationsTest, FileActionFailuresCarryCodeSubjectAndServerText)
{
    connectTo(Protocol::sftp);
    // In each case arrange arms the engine and act runs the operation. The lambdas refer to the
    // fixture and run later, inside the loop. The single-use failures and answers must be consumed
    // by their own case, since one engine serves the whole table. Server text is expected trimmed:
    // " gone " arrives as "gone" and "denied\n" as "denied".
    const struct
    {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> act;
        ErrorCode code;
        QString subject;
        QString serverText;
    } cases[] = {
        {"rename of a missing file",
         [&] { env.engine->failOnce("renameItem", bridge::ApiError("NOT_FOUND", " gone ")); },
         [&] { runTask(files->rename("/d/a", "/d/b")); }, ErrorCode::notFound, "/d/a", "gone"},
        {"mkdir refused",
         [&] { env.engine->failOnce("createDirectory", bridge::ApiError("PERMISSION_DENIED", "no")); },
         [&] { runTask(files->createDirectory("/d/new")); }, ErrorCode::permissionDenied, "/d/new", "no"},
        {"delete over a lost connection",
         [&] { env.engine->failOnce("deleteFile", bridge::ApiError("CONNECTION_FAILED", "reset")); },
         [&] { runTask(files->deleteItem("/d/x", false)); }, ErrorCode::connectionFailed, "h", "reset"},
        {"chmod refused by the command",
         [&] {
             // The engine call itself succeeds here; it is the exit status 1 that must become
             // remoteError, with the error output as server text.
             env.engine->answerOnce("executeSshCommand", bridge::SshCommandResult{1, {}, "denied\n"});
         },
         [&] { runTask(files->chmod("/d/x", 0755)); }, ErrorCode::remoteError, "/d/x", "denied"},
        {"extraction the server reports as failed",
         [&] {
             // Another call that returns normally: the false flag in the result has to be turned
             // into an exception, or a failed extraction would pass for a finished one.
             env.engine->answerOnce("extractArchive", bridge::ExtractResult{false, "bad archive", {}});
         },
         [&] { runTask(files->extractArchive("/d/a.zip", "/d")); }, ErrorCode::remoteError, "/d/a.zip",
         "bad archive"},
        {"extraction without its tool",
         [&] { env.engine->failOnce("extractArchive", bridge::ApiError("TOOL_MISSING", "unzip")); },
         [&] { runTask(files->extractArchive("/d/a.zip", "/d")); }, ErrorCode::toolMissing, "/d/a.zip",
         "unzip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        try {
            c.act();
            ADD_FAILURE() << "no failure raised";
        } catch (const AppError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.subject(), c.subject);
            EXPECT_EQ(e.serverText(), c.serverText);
        }
    }
}

// The service must settle this from the protocol. Connecting leaves no recorded call either, so
// the list can be checked as a whole without clearing it first.
TEST_F(FileOperationsTest, ChmodOverFtpIsRefusedWithoutContactingTheServer)
{
    connectTo(Protocol::ftps);
    EXPECT_FALSE(files->isChmodSupported());
    try {
        runTask(files->chmod("/a", 0644));
        ADD_FAILURE() << "chmod over FTP succeeded";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code(), ErrorCode::notSupported);
    }
    EXPECT_TRUE(env.engine->calls().isEmpty());
}

TEST_F(FileOperationsTest, ListingFailuresPassOnUnchanged)
{
    connectTo(Protocol::sftp);
    // The third argument is extra data that goes with the error code. The listing hands on the
    // ApiError itself instead of wrapping it like the file actions do.
    env.engine->fail("listDirectory", bridge::ApiError("HOST_KEY_UNKNOWN", "m", QStringLiteral("{}")));
    EXPECT_THROW(runTask(files->listDirectory("/")), bridge::ApiError);
    // The log line joins the code, the message and, in brackets, the host. Matching the start
    // alone leaves room for more text after it.
    EXPECT_TRUE(env.logs.lines().last().startsWith(
        QStringLiteral("Failed to list directory: HOST_KEY_UNKNOWN: m (h)")));
}
