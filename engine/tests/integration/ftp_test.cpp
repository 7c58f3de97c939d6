// FTP (pyftpdlib, MLSD listings) and explicit FTPS (vsftpd, LIST listings,
// TLS session reuse required) against the servers of tests/servers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "support/integration.hpp"

using namespace pelarim::test;
namespace wire = pelarim::wire;

namespace {

// Takes the fingerprint from the certificate file, not from a connection, so the stored identity
// does not depend on what the server presents. The ASSERT needs a void function and leaves only
// this one, so a caller that must stop as well wraps the call in ASSERT_NO_FATAL_FAILURE.
void trustVsftpd(const std::string& host = "127.0.0.1")
{
    const auto& env = ServerEnv::get();
    const auto reply =
        Engine::instance().trustHost(host, env.port("FTPS_PORT"), "tls", tlsFingerprint(env["FTPS_CERT"]));
    ASSERT_TRUE(reply.ok()) << reply.describe();
}

// One FTP server as the tests see it: how to reach it, and where its files
// lie on this machine.
struct Peer
{
    const char* name;
    Server server;
    std::string remoteRoot; // a fresh directory, as the server names it
    std::string localRoot;  // the same directory on this machine
    std::string log;        // every command the server received
    // Files that a test puts on disk itself are handed to this account, or the server may be
    // unable to change them.
    std::string owner;      // whom the server writes files as
};

// Each call makes a fresh directory, so a test calls this once and keeps the result. A kind other
// than "ftps" gives the plain FTP server.
Peer peer(const std::string& kind)
{
    const auto& env = ServerEnv::get();
    if (kind == "ftps") {
        // vsftpd logs in a real user and shows real paths.
        const std::string dir = uniqueDirectory(env["HOME_PASSWORD"], env["USER_PASSWORD"]);
        return {"ftps", env.ftps(), dir, dir, env["VSFTPD_LOG"], env["USER_PASSWORD"]};
    }
    // pyftpdlib's virtual user sees its home as "/".
    const std::string dir = uniqueDirectory(env["FTP_HOME"]);
    // The server's name for the directory is the local path without the home in front: with a home
    // of /srv/ftp, /srv/ftp/t1 becomes /t1.
    return {"ftp", env.ftp(), dir.substr(env["FTP_HOME"].size()), dir, env["FTP_LOG"], "root"};
}

// Runs each TEST_P once per server. The parameter only selects the Peer; a test works with
// remoteRoot in its calls and with localRoot when it prepares or inspects the same files on disk.
class Ftp : public EngineTest<::testing::TestWithParam<std::string>>
{
protected:
    void SetUp() override
    {
        // Set again for each test because a test may change it:
        // ListingsAreAnsweredWhileALongTransferRuns raises it to 120 seconds.
        ASSERT_TRUE(engine.setConnectionTimeout(30).ok());
        ASSERT_NO_FATAL_FAILURE(trustVsftpd());
        p = peer(GetParam());
        // The client's side of the transfers, apart from the directory that the server shows.
        local = uniqueDirectory(env["RUN_DIR"]);
    }

    Peer p;
    std::string local;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Servers, Ftp, ::testing::Values("ftps", "ftp"));

// The steps build on each other: the file uploaded first is listed, renamed, measured, downloaded
// and deleted, so their order matters. The two servers answer with different listing formats, yet
// the same fields are expected from both.
TEST_P(Ftp, FileOperationsRoundTrip)
{
    const Server& s = p.server;
    const auto pwd = engine.currentDirectory(s);
    ASSERT_TRUE(pwd.ok()) << pwd.describe();
    EXPECT_EQ(pwd.value.asText(), p.server.protocol == "ftps" ? env["HOME_PASSWORD"] : "/");
    const std::string sub = p.remoteRoot + "/sub dir";
    ASSERT_TRUE(engine.makeDirectory(s, sub).ok());

    const std::string source = local + "/source.bin";
    // An odd size is no multiple of an even buffer size, so the last block is a partial one.
    writeRandomFile(source, 300'001, 1);
    auto reply = engine.upload(s, source, sub + "/a b.bin");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(reply.value.asU64(), 300'001u);
    // Put on disk behind the server's back: the listing must also show a name that starts with a
    // dot.
    writeRandomFile(p.localRoot + "/sub dir/.hidden", 5, 2);

    reply = engine.list(s, sub);
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(names(reply), (std::set<std::string>{"a b.bin", ".hidden"}));
    // The fields of an entry are, in order, name, full path, directory flag, size, modification
    // time and mode.
    const auto& entry = wire::expectRecord(*findEntry(reply, "a b.bin"), 6);
    EXPECT_EQ(entry[1].asText(), sub + "/a b.bin");
    EXPECT_FALSE(entry[2].asBool());
    EXPECT_EQ(entry[3].asU64(), 300'001u);
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // The value is read as a number next, so a missing time has to end the test here. Minutes
    // without seconds lose up to 59 seconds, which the tolerance of 180 covers together with the
    // time since the upload.
    ASSERT_FALSE(entry[4].isNull());
    // LIST shows minutes only.
    EXPECT_NEAR(static_cast<double>(entry[4].asInt()), static_cast<double>(now), 180.0);
    EXPECT_EQ(entry[5].asOptInt(), 0644);

    ASSERT_TRUE(engine.rename(s, sub + "/a b.bin", sub + "/b.bin").ok());
    EXPECT_EQ(engine.remoteSize(s, sub + "/b.bin").value.asU64(), 300'001u);
    // A missing file is answered with null, not with an error, so this also shows that the rename
    // left nothing under the old name.
    EXPECT_TRUE(engine.remoteSize(s, sub + "/a b.bin").value.isNull());

    reply = engine.download(s, sub + "/b.bin", local + "/back.bin");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_TRUE(readFile(local + "/back.bin") == readFile(source));

    // A link to a directory that must survive the recursive delete.
    const std::string keep = uniqueDirectory(p.localRoot);
    // The kept folder lies beside "sub dir", not in it. Only a delete that goes through the link
    // could reach keep.txt.
    writeRandomFile(keep + "/keep.txt", 10, 3);
    ASSERT_EQ(::symlink(keep.c_str(), (p.localRoot + "/sub dir/link").c_str()), 0);
    ASSERT_TRUE(engine.makeDirectory(s, sub + "/nested").ok());
    ASSERT_TRUE(engine.upload(s, source, sub + "/nested/c.bin").ok());
    chownTo(p.localRoot, p.server.protocol == "ftps" ? env["USER_PASSWORD"] : "root");

    // One file goes by itself. What stays for the recursive delete is the hidden file, the link
    // and the nested folder with its file, so it has to cope with each of these kinds.
    ASSERT_TRUE(engine.deleteFile(s, sub + "/b.bin").ok());
    reply = engine.deleteDirectory(s, sub);
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_FALSE(exists(p.localRoot + "/sub dir"));
    EXPECT_TRUE(exists(keep + "/keep.txt")) << "the delete followed a link";
    // A deleted folder must give an error; an empty listing would look like an existing folder
    // without files.
    EXPECT_FALSE(engine.list(s, sub).ok());
}

// Resumes an upload and a download of 3 MiB at 1 MiB. The file contents are compared in full each
// time, which would show a gap, an overlap or a restart at the wrong place.
TEST_P(Ftp, TrackedTransfersResumeFromTheOffset)
{
    constexpr uint64_t kSize = 3'145'728, kOffset = 1'048'576;
    const std::string source = local + "/source.bin";
    writeRandomFile(source, kSize, 4);
    const std::string all = readFile(source);

    // The transfer's temporary file holds the first MiB.
    const std::string remote = p.remoteRoot + "/up.bin";
    const std::string remoteOnDisk = p.localRoot + "/up.bin";
    {
        // The temporary file is named after the target and the transfer's id: up.bin with the id
        // "up" gives up.bin.up.part. The unnamed stream closes at the end of the statement, so the
        // bytes are in the file before the engine asks for it.
        std::ofstream(remoteOnDisk + ".up.part", std::ios::binary) << all.substr(0, kOffset);
    }
    chownTo(p.localRoot, p.server.protocol == "ftps" ? env["USER_PASSWORD"] : "root");
    chownTo(remoteOnDisk + ".up.part", p.owner);
    auto reply = engine.uploadTracked(p.server, source, remote, kOffset, "up");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    // The reply counts the whole file: 3,145,728 bytes, although only the last 2,097,152 had to be
    // sent.
    EXPECT_EQ(reply.value.asU64(), kSize);
    // Also lets a server that closes files after its reply finish writing.
    EXPECT_EQ(engine.remoteSize(p.server, remote).value.asU64(), kSize);
    EXPECT_TRUE(readFile(remoteOnDisk) == all);

    // A download continues in the target file itself, so the first MiB goes there and not into a
    // .part file.
    const std::string partial = local + "/down.bin";
    {
        std::ofstream(partial, std::ios::binary) << all.substr(0, kOffset);
    }
    reply = engine.downloadTracked(p.server, remote, partial, kOffset, "down");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(reply.value.asU64(), kSize);
    EXPECT_TRUE(readFile(partial) == all);
    // A finished transfer is no longer registered, so its id has no progress to report.
    EXPECT_TRUE(engine.transferProgress("down").value.isNull());

    // FTP cannot shorten a remote file: a longer one is sent again in full.
    writeRandomFile(remoteOnDisk + ".up-2.part", 2 * kSize, 5);
    chownTo(remoteOnDisk + ".up-2.part", p.owner);
    // The temporary file holds 6 MiB of other bytes, while the call claims that the first MiB is
    // good. Continuing at that offset would keep wrong bytes at the front and, past 3 MiB, at the
    // end. Only a fresh start gives the size and content expected below.
    reply = engine.uploadTracked(p.server, source, remote, kOffset, "up-2");
    EXPECT_EQ(reply.value.asU64(), kSize);
    EXPECT_EQ(engine.remoteSize(p.server, remote).value.asU64(), kSize);
    EXPECT_TRUE(readFile(remoteOnDisk) == all);
}

// Cancels one transfer in each direction. 256 MiB keep it busy long enough for the cancel to
// arrive after the first progress and before the end.
TEST_P(Ftp, CancelStopsATransferAndLeavesAContiguousPrefix)
{
    constexpr uint64_t kSize = 256ull << 20;
    const std::string source = local + "/big.bin";
    writeRandomFile(source, kSize, 6);
    const std::string all = readFile(source);
    const std::string remote = p.remoteRoot + "/big.bin";

    int64_t port = engine.startUploadTracked(p.server, source, remote, 0, "cancel-up");
    // Without this wait the cancel could come before the transfer has moved anything, and the
    // prefix checks would prove little.
    waitForProgress(engine, "cancel-up", port);
    EXPECT_TRUE(engine.cancelTransfer("cancel-up").value.asBool());
    auto reply = engine.wait(port);
    ASSERT_EQ(reply.code(), "CANCELLED") << reply.describe();
    EXPECT_TRUE(reply.transferred().has_value());
    // The answer is not used. The extra exchange gives the server time to finish with the
    // temporary file before the test reads it from disk.
    engine.remoteSize(p.server, remote + ".cancel-up.part");
    // The final name appears only when an upload completes; until then the data lies under the
    // temporary name.
    EXPECT_FALSE(exists(p.localRoot + "/big.bin"));
    const std::string sent = readFile(p.localRoot + "/big.bin.cancel-up.part");
    EXPECT_LT(sent.size(), kSize);
    EXPECT_TRUE(all.compare(0, sent.size(), sent) == 0);

    // A complete copy for the download half; the cancelled upload left none under this name.
    ASSERT_TRUE(engine.upload(p.server, source, remote).ok());
    const std::string target = local + "/big.copy";
    port = engine.startDownloadTracked(p.server, remote, target, 0, "cancel-down");
    waitForProgress(engine, "cancel-down", port);
    EXPECT_TRUE(engine.cancelTransfer("cancel-down").value.asBool());
    reply = engine.wait(port);
    ASSERT_EQ(reply.code(), "CANCELLED") << reply.describe();
    const std::string got = readFile(target);
    EXPECT_LT(got.size(), kSize);
    // A download's count must match the local file to the byte, since a later call resumes from
    // it. For the upload above only the presence of a count is checked: bytes handed to the
    // connection need not have reached the server's disk.
    EXPECT_EQ(reply.transferred(), got.size());
    EXPECT_TRUE(all.compare(0, got.size(), got) == 0);
    // Neither cancelled transfer may leave a connection behind that spoils the next call.
    EXPECT_TRUE(engine.list(p.server, p.remoteRoot).ok());
}

// Cancels an upload over an existing file, checks that the old content is still whole, and then
// finishes the upload from the count that the failed call reported.
TEST_P(Ftp, AnInterruptedUploadNeverDamagesTheFileItReplaces)
{
    constexpr uint64_t kSize = 256ull << 20;
    const std::string source = local + "/new.bin";
    writeRandomFile(source, kSize, 24);
    const std::string all = readFile(source);
    const std::string file = p.localRoot + "/doc.bin";
    writeRandomFile(file, 1u << 20, 25);
    chownTo(p.localRoot, p.owner);
    // Differs from the 0644 that a newly uploaded file gets in these tests, so a mode that was not
    // carried over shows.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const std::string before = readFile(file);
    const std::string remote = p.remoteRoot + "/doc.bin";

    const int64_t port = engine.startUploadTracked(p.server, source, remote, 0, "ftp-u1");
    waitForProgress(engine, "ftp-u1", port);
    EXPECT_TRUE(engine.cancelTransfer("ftp-u1").value.asBool());
    auto reply = engine.wait(port);
    ASSERT_EQ(reply.code(), "CANCELLED") << reply.describe();
    ASSERT_TRUE(reply.transferred().has_value());
    // Also lets a server that closes files after its reply finish writing.
    const auto partSize = engine.remoteSize(p.server, remote + ".ftp-u1.part");
    EXPECT_TRUE(readFile(file) == before) << "a cancelled upload changed the file it replaces";
    const std::string sent = readFile(file + ".ftp-u1.part");
    EXPECT_EQ(partSize.value.asOptU64(), sent.size());
    EXPECT_LT(sent.size(), kSize);
    EXPECT_TRUE(all.compare(0, sent.size(), sent) == 0) << "the temporary file is not a prefix of the source";

    // The same id leads back to the same temporary file. A new id would look for another one, and
    // the reported offset would mean nothing there.
    reply = engine.uploadTracked(p.server, source, remote, *reply.transferred(), "ftp-u1");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(engine.remoteSize(p.server, remote).value.asU64(), kSize);
    EXPECT_TRUE(readFile(file) == all);
    EXPECT_EQ(modeOf(file), 0640u) << "the replaced file's mode was not kept";
    // Completing moves the temporary file over the old one, so no second file may remain.
    EXPECT_FALSE(exists(file + ".ftp-u1.part"));
}

// Each row sets up one state of the target, uploads over it and then checks content, mode and
// inode. The inode tells the two ways of saving apart: a file moved into place brings a new one,
// while writing in place keeps the old.
TEST_P(Ftp, SavingReplacesTheWholeFileAndKeepsItsModeAndLinks)
{
    const std::string owner = p.server.protocol == "ftps" ? env["USER_PASSWORD"] : "root";
    const std::string next = local + "/next.bin";
    writeRandomFile(next, 300'001, 20);
    struct Case
    {
        const char* what;
        std::optional<uint32_t> modeBefore; // absent: no such file yet
        bool throughLink;                   // saved through a link to the file
        uint32_t directoryMode;
        uint32_t modeAfter;
        std::optional<bool> replaced; // a new file took the old one's place
        const char* code = nullptr;   // the error expected, or null
    };
    // Root may create files in a folder with mode 0555. The last row therefore succeeds by
    // replacement on this server and is refused on the other, where a plain user writes.
    const bool asRoot = p.server.protocol == "ftp"; // pyftpdlib writes as root
    const Case cases[] = {
        {"existing file", 0640, false, 0755, 0640, true},
        {"new file", std::nullopt, false, 0755, 0644, std::nullopt},
        // Written through in place: FTP cannot tell where a link points.
        {"link to a file", 0600, true, 0755, 0600, false},
        // Never written in place: a failure midway would destroy the file.
        {"directory that takes no new file", 0664, false, 0555, 0664,
         asRoot ? std::optional<bool>(true) : false, asRoot ? nullptr : "PERMISSION_DENIED"},
    };
    for (const auto& c : cases) {
        const std::string d = uniqueDirectory(p.localRoot, owner);
        // Carries the folder over into the server's view: with a local root of /srv/ftp/t1 and a
        // remote root of /t1, the folder /srv/ftp/t1/a becomes /t1/a.
        const std::string remoteDir = p.remoteRoot + d.substr(p.localRoot.size());
        const std::string file = d + "/file.txt";
        if (c.modeBefore) {
            writeRandomFile(file, 5'000, 21);
            chownTo(file, owner);
            ASSERT_EQ(::chmod(file.c_str(), *c.modeBefore), 0);
        }
        if (c.throughLink) {
            // The target is relative and so resolves from the link's own folder, whatever root the
            // server shows.
            ASSERT_EQ(::symlink("file.txt", (d + "/link").c_str()), 0);
        }
        // Comes last, as the file and the link must be in place before the folder stops taking new
        // ones.
        ASSERT_EQ(::chmod(d.c_str(), c.directoryMode), 0);
        const auto inodeBefore = inodeOf(file);

        const std::string before = readFile(file);
        // The folder's mode is put back right after the call, before a failing check can leave the
        // test with a folder that takes no files.
        const auto reply = engine.upload(p.server, next, remoteDir + (c.throughLink ? "/link" : "/file.txt"));
        ::chmod(d.c_str(), 0755);
        if (c.code != nullptr) {
            EXPECT_EQ(reply.code(), c.code) << c.what << ": " << reply.describe();
            EXPECT_NE(reply.message().find("the folder takes no new files"), std::string::npos)
                << reply.message();
            // A refused save must leave the old content, not a shortened or half-written file.
            EXPECT_TRUE(readFile(file) == before) << c.what;
        } else {
            ASSERT_TRUE(reply.ok()) << c.what << ": " << reply.describe();
            EXPECT_EQ(reply.value.asU64(), 300'001u) << c.what;
            EXPECT_TRUE(readFile(file) == readFile(next)) << c.what;
        }
        EXPECT_EQ(modeOf(file), c.modeAfter) << c.what;
        if (c.replaced) {
            // Compares two truth values: for the link row the inode stays the same, so false meets
            // the expected false. The row for a new file has no earlier inode and skips this.
            EXPECT_EQ(inodeOf(file) != inodeBefore, *c.replaced) << c.what;
        }
        if (c.throughLink) {
            // The keyword is needed because a function has the name stat too. Below, lstat looks
            // at the link itself, where stat would follow it and report the file behind it.
            struct stat st
            {
            };
            EXPECT_TRUE(::lstat((d + "/link").c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                << c.what << ": the link was replaced";
        }
        EXPECT_TRUE(temporaryFilesIn(d).empty()) << c.what;
    }
}

// Here the local side fails in the middle of the upload, so the error must name local input and
// not the server. The listing at the end shows that the server can still be used afterwards.
TEST_P(Ftp, AFailedSaveLeavesTheFileAsItWasAndNoTemporaryFile)
{
    const std::string file = p.localRoot + "/file.txt";
    writeRandomFile(file, 100'000, 22);
    chownTo(p.localRoot, p.server.protocol == "ftps" ? env["USER_PASSWORD"] : "root");
    const std::string before = readFile(file);
    const std::string source = local + "/big.bin";
    writeRandomFile(source, 128ull << 20, 23);

    const auto reply = saveWithSourceCutMidway(p.server, source, p.remoteRoot + "/file.txt", p.localRoot);
    EXPECT_EQ(reply.code(), "LOCAL_IO_ERROR") << reply.describe();
    EXPECT_TRUE(readFile(file) == before) << "the failed save changed the file";
    EXPECT_TRUE(temporaryFilesIn(p.localRoot).empty());
    EXPECT_TRUE(engine.list(p.server, p.remoteRoot).ok());
}

TEST_P(Ftp, AnUploadThatFillsTheServersDiskSaysSoAndLeavesNoTemporaryFile)
{
    // A small disk behind a folder of the server's. Both servers drop the data
    // connection before their reply (vsftpd's 451, pyftpdlib's 426), so the
    // reply must be read after the failed send. (pyftpdlib replies only with
    // the mend in tests/servers/ftp_server.py: on its own it resets the data
    // connection and stays silent.)
    const std::string full = uniqueDirectory(p.localRoot);
    // A file system of 1 MiB, so that the upload of 16 MiB below cannot fit. Mounting needs root
    // rights.
    ASSERT_EQ(::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    // The destructor also runs when an ASSERT leaves the test early. Detaching works even while a
    // server process still holds a file open there. It is declared after the mount succeeded, so
    // it has something to undo.
    struct Unmount
    {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{full};
    // Has to follow the mount: the new file system has a root folder of its own, which hides the
    // one underneath and its owner.
    chownTo(full, p.owner);
    const std::string remoteDir = p.remoteRoot + full.substr(p.localRoot.size());
    const std::string source = local + "/big.bin";
    writeRandomFile(source, 16u << 20, 26);

    struct Case
    {
        const char* what;
        std::function<Reply()> upload;
    };
    const Case cases[] = {
        {"tracked",
         [&] { return engine.uploadTracked(p.server, source, remoteDir + "/f.bin", 0, "ftp-d1"); }},
        {"untracked", [&] { return engine.upload(p.server, source, remoteDir + "/f.bin"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply = c.upload();
        // The replies 451 and 426 do not say that room ran out, so the general code is expected. A
        // reply of 452 or 552 gives DISK_FULL in the tests further down.
        EXPECT_EQ(reply.code(), "REMOTE_ERROR") << reply.describe();
        EXPECT_NE(reply.message().find("the server refused the write"), std::string::npos) << reply.message();
        if (reply.transferred()) {
            // The temporary file is deleted after this failure, so a count above zero would make
            // the caller resume from bytes that no longer exist.
            EXPECT_EQ(*reply.transferred(), 0u) << "nothing is left to resume from";
        }
        // With -A the listing includes names that start with a dot, so a hidden temporary file
        // would be found too.
        EXPECT_EQ(run("ls -A " + shq(full)), "") << "a temporary file stayed on the server";
        EXPECT_TRUE(engine.list(p.server, remoteDir).ok());
    }
}

TEST_P(Ftp, LineBreaksNeverReachTheServer)
{
    // Each text carries a mark of its own: if any part of it reaches the
    // server, the server's log of received commands shows the mark.
    const std::string mark = randomName("qvmark");
    // Covers CR LF, LF alone, CR alone and a zero byte. The last text gives its length of 3, for
    // "/", "x" and the zero byte; without it the string would end before the zero byte.
    const std::vector<std::string> bad = {"/x\r\nDELE /" + mark + "a", "/x\nRMD /" + mark + "b",
                                          "/x\rMKD /" + mark + "c", std::string("/x\0", 3) + mark + "d"};
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE("text " + std::to_string(i));
        const std::string& path = bad[i];
        EXPECT_EQ(engine.list(p.server, path).code(), "INVALID_ARGUMENT");
        EXPECT_EQ(engine.makeDirectory(p.server, path).code(), "INVALID_ARGUMENT");
        EXPECT_EQ(engine.deleteFile(p.server, path).code(), "INVALID_ARGUMENT");
        // The old name is valid here, so the refusal can only come from the second path.
        EXPECT_EQ(engine.rename(p.server, p.remoteRoot, path).code(), "INVALID_ARGUMENT");
        // The local file does not exist either. The code expected therefore also shows that the
        // remote path is checked before the source is opened.
        EXPECT_EQ(engine.upload(p.server, local + "/none", path).code(), "INVALID_ARGUMENT");
    }
    // A password with a line break is refused before the user name is sent.
    Server wrong = p.server;
    // A random name can be searched for in the log without meeting the logins of other tests.
    wrong.user = randomName("qvuser");
    wrong.password = "bad\r\nSITE " + mark + "e";
    const auto result = testResult(engine.testConnection(wrong));
    EXPECT_FALSE(result.success);
    EXPECT_NE(result.message.find("line break"), std::string::npos) << result.message;
    // The control: the server logs what it receives.
    ASSERT_TRUE(engine.makeDirectory(p.server, p.remoteRoot + "/" + mark + "-control").ok());
    const std::string log = readFile(p.log);
    // Without this control the searches below would also succeed on an empty log or on the wrong
    // file.
    EXPECT_NE(log.find(mark + "-control"), std::string::npos) << "the server's log does not show commands";
    // The letter after the mark tells which text got through, as all five share the same mark.
    EXPECT_EQ(log.find(mark + "a"), std::string::npos);
    EXPECT_EQ(log.find(mark + "b"), std::string::npos);
    EXPECT_EQ(log.find(mark + "c"), std::string::npos);
    EXPECT_EQ(log.find(mark + "d"), std::string::npos);
    EXPECT_EQ(log.find(mark + "e"), std::string::npos);
    EXPECT_EQ(log.find(wrong.user), std::string::npos) << "the login was sent";
}

TEST_P(Ftp, NamesThatAreNotUtf8CanBeActedOn)
{
    expectNonUtf8NamesWork(engine, p.server, p.remoteRoot, p.localRoot, p.owner);
}

TEST_P(Ftp, AuthenticationFailureAndExtractionAreReported)
{
    Server wrong = p.server;
    // Appending to the right password gives one that is wrong for certain, while the user still
    // exists.
    wrong.password += "x";
    const auto result = testResult(engine.testConnection(wrong));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.code, "AUTH_FAILED");
    // Details accompany certificate problems in these tests; a refused login has none.
    EXPECT_FALSE(result.details);
    EXPECT_EQ(result.message.find(wrong.password), std::string::npos) << "a secret in a message";
    // The same failure arrives in two ways: a connection test puts it into its result, while an
    // ordinary call fails with the code.
    EXPECT_EQ(engine.list(wrong, "/").code(), "AUTH_FAILED");
    // A refused login must not affect a later one with the right password.
    EXPECT_TRUE(testResult(engine.testConnection(p.server)).success);
    // No such archive exists. The refusal depends on the protocol alone and comes before anyone
    // looks for the file.
    EXPECT_EQ(engine.extract(p.server, p.remoteRoot + "/a.zip", std::nullopt).code(), "NOT_SUPPORTED");
}

TEST_P(Ftp, ListingsAreAnsweredWhileALongTransferRuns)
{
    // The quirky server holds the download from 1 MiB on until the test
    // releases it, so the transfer is certainly still running while the
    // listings run. The time-out outlasts the hold: a slow machine only makes
    // the test slower.
    ASSERT_TRUE(engine.setConnectionTimeout(120).ok());
    // The same login as on the ordinary FTP server; only the port differs.
    Server quirky = env.ftp();
    quirky.port = env.port("QUIRKY_FTP_PORT");
    const std::string name = randomName("hold") + ".bin";
    const std::string held = env["QUIRKY_HOME"] + "/" + name;
    writeRandomFile(held, 4u << 20, 8);
    const int64_t transfer =
        engine.startDownloadTracked(quirky, "/" + name, local + "/hold.bin", 0, "parallel");
    // The listings may start only once data has moved. Otherwise they could be answered before the
    // transfer began, and the test would show nothing.
    waitForProgress(engine, "parallel", transfer);
    std::vector<int64_t> listings;
    // All eight are started before the first wait, so they overlap with each other as well as with
    // the transfer.
    for (int i = 0; i < 8; ++i)
        listings.push_back(engine.startList(p.server, p.remoteRoot));
    const auto listed = std::chrono::steady_clock::now();
    for (int64_t port : listings)
        EXPECT_TRUE(engine.wait(port).ok());
    // Zero deliveries mean that the transfer is still unanswered after the last listing came back.
    // A single queue for all calls would instead keep the listings waiting behind the held
    // download.
    EXPECT_EQ(engine.deliveries(transfer), 0)
        << "the listings waited for the transfer ("
        << std::chrono::duration<double>(std::chrono::steady_clock::now() - listed).count() << " s)";

    {
        // Creating this file ends the hold. It comes after the check above and before the wait,
        // which could not end otherwise.
        std::ofstream(held + ".release") << "go";
    }
    const auto done = engine.wait(transfer);
    ASSERT_TRUE(done.ok()) << done.describe();
    EXPECT_TRUE(readFile(local + "/hold.bin") == readFile(held));
    for (int64_t port : listings)
        EXPECT_EQ(engine.deliveries(port), 1);
}

// Has no set-up of its own that stores an identity, so each test decides which ones are known.
class Ftps : public EngineTest<>
{
};

// Takes the server through its states: unknown, accepted, mismatched and forgotten. An unknown
// user name serves as a probe, as its presence in the server's log tells whether the login was
// sent.
TEST_F(Ftps, CertificateIsDecidedBeforeTheLoginIsSent)
{
    // Identities stored by earlier tests in the same process would otherwise accept the
    // certificate at once.
    ASSERT_TRUE(engine.clearTrustedHosts().ok());
    const std::string fingerprint = tlsFingerprint(env["FTPS_CERT"]);
    Server probe = env.ftps();
    probe.user = randomName("qvprobe");

    auto result = testResult(engine.testConnection(probe));
    EXPECT_FALSE(result.success);
    // Stops here on failure because the details are dereferenced next.
    ASSERT_EQ(result.code, "CERT_UNTRUSTED") << result.message;
    const auto details = nlohmann::json::parse(*result.details);
    EXPECT_EQ(details["host"], "127.0.0.1");
    EXPECT_EQ(details["port"], probe.port);
    EXPECT_EQ(details["fingerprint"], fingerprint);
    EXPECT_EQ(details["subject"], "CN=localhost");
    EXPECT_EQ(details["issuer"], "CN=Quorvanth test CA");
    EXPECT_FALSE(details["reason"].get<std::string>().empty());
    EXPECT_EQ(readFile(env["VSFTPD_LOG"]).find(probe.user), std::string::npos)
        << "USER was sent before trust";

    ASSERT_TRUE(engine.trustHost("127.0.0.1", probe.port, "tls", fingerprint).ok());
    result = testResult(engine.testConnection(probe));
    EXPECT_FALSE(result.success);
    // The certificate has passed and the made-up user is refused, so the code moves on from the
    // certificate to the login.
    EXPECT_EQ(result.code, "AUTH_FAILED") << result.message;
    EXPECT_FALSE(result.details);
    // Finding the name now proves that the log records logins, which gives the earlier search its
    // meaning.
    EXPECT_NE(readFile(env["VSFTPD_LOG"]).find(probe.user), std::string::npos);

    const Server server = env.ftps();
    ASSERT_TRUE(engine.list(server, "/").ok()); // pooled from here on
    // Replaces the accepted fingerprint and raises the store's generation. The pooled connection
    // was verified under the older one, so it must be checked again; check() then finds an entry
    // that differs and returns it as the expected value.
    ASSERT_TRUE(engine.trustHost("127.0.0.1", probe.port, "tls", "AA:BB").ok());
    auto reply = engine.list(server, "/");
    ASSERT_EQ(reply.code(), "CERT_MISMATCH") << reply.describe();
    EXPECT_EQ(nlohmann::json::parse(*reply.details())["expected"], "AA:BB");
    ASSERT_TRUE(engine.forgetTrustedHost("127.0.0.1", probe.port, "tls").ok());
    // With the entry gone the store answers Unknown instead of Mismatch, and the chain is not
    // trusted by itself.
    EXPECT_EQ(engine.list(server, "/").code(), "CERT_UNTRUSTED");
}

TEST_F(Ftps, AValidChainForTheHostNeedsNoStoredIdentity)
{
    // The run's CA stands in for the system's trusted authorities.
    ::setenv("SSL_CERT_FILE", env["CA_CERT"].c_str(), 1);
    // With no entry stored, the chain and the host name have to decide.
    ASSERT_TRUE(engine.clearTrustedHosts().ok());
    const Server byName = env.ftps("localhost");
    auto result = testResult(engine.testConnection(byName));
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_TRUE(engine.list(byName, "/").ok());

    // The same chain under a name the certificate does not carry.
    result = testResult(engine.testConnection(env.ftps("127.0.0.1")));
    // The chain itself is as good as before. Only the name differs, as the certificate was issued
    // for localhost, and the reason has to say which host did not match.
    ASSERT_EQ(result.code, "CERT_UNTRUSTED");
    EXPECT_NE(nlohmann::json::parse(*result.details)["reason"].get<std::string>().find("127.0.0.1"),
              std::string::npos);

    // A stored identity wins over the chain, also for a pooled connection.
    ASSERT_TRUE(engine.trustHost("LocalHost", byName.port, "tls", "AA:BB").ok());
    // Stored as "LocalHost" and looked up as "localhost": the key uses lower case, so the entry is
    // found. Its wrong fingerprint must count although the chain is valid and the listing above
    // has already used this server.
    EXPECT_EQ(engine.list(byName, "/").code(), "CERT_MISMATCH");
}

TEST_P(Ftp, NothingIsCreatedLocallyBeforeTheRemoteFileOpens)
{
    for (const bool tracked : {true, false}) {
        SCOPED_TRACE(tracked ? "tracked" : "untracked");
        // Fresh for each round, so a file left by the first cannot be blamed on the second.
        const std::string d = uniqueDirectory(local);
        const std::string remote = p.remoteRoot + "/missing.bin";
        const auto reply = tracked ? engine.downloadTracked(p.server, remote, d + "/x.bin", 0, "nothing")
                                   : engine.download(p.server, remote, d + "/x.bin");
        EXPECT_EQ(reply.code(), "NOT_FOUND") << reply.describe();
        // Opening the local file first would leave an empty one behind for every remote name that
        // does not exist.
        EXPECT_EQ(run("ls -A " + shq(d)), "") << "a failed download created a file";
    }
}

TEST(QuirkyFtp, ADownloadCutShortOfTheStatedSizeFailsAsOverSftp)
{
    const auto& env = ServerEnv::get();
    Engine& engine = Engine::instance();
    Server s = env.ftp();
    s.port = env.port("QUIRKY_FTP_PORT");
    // The server states 1,048,576 bytes for a file of 1,000.
    const std::string name = randomName("short") + ".bin";
    writeRandomFile(env["QUIRKY_HOME"] + "/" + name, 1000, 40);
    const std::string content = readFile(env["QUIRKY_HOME"] + "/" + name);
    for (const bool tracked : {true, false}) {
        SCOPED_TRACE(tracked ? "tracked" : "untracked");
        const std::string d = uniqueDirectory(env["RUN_DIR"]);
        const auto reply = tracked ? engine.downloadTracked(s, "/" + name, d + "/x.bin", 0, "short")
                                   : engine.download(s, "/" + name, d + "/x.bin");
        EXPECT_EQ(reply.code(), "TRUNCATED") << reply.describe();
        if (tracked) {
            // A tracked download keeps the 1,000 bytes that arrived, so that a later call can
            // resume. An untracked one has no way to resume and removes its file.
            EXPECT_TRUE(readFile(d + "/x.bin") == content);
        } else {
            EXPECT_EQ(run("ls -A " + shq(d)), "") << "an untracked download left a file";
        }
    }
    // An early end of the data and a failing size check could each report the error; no call may
    // be answered twice.
    EXPECT_TRUE(engine.duplicatedPorts().empty());
}

TEST(QuirkyFtp, AFileGrowingDuringTheDownloadCompletesWithItsSizeAtOpen)
{
    const auto& env = ServerEnv::get();
    Engine& engine = Engine::instance();
    Server s = env.ftp();
    s.port = env.port("QUIRKY_FTP_PORT");
    // SIZE states 1 MiB; the data connection brings 2 MiB.
    const std::string name = randomName("grow") + ".bin";
    writeRandomFile(env["QUIRKY_HOME"] + "/" + name, 2u << 20, 41);
    const std::string content = readFile(env["QUIRKY_HOME"] + "/" + name);
    const std::string d = uniqueDirectory(env["RUN_DIR"]);
    auto reply = engine.downloadTracked(s, "/" + name, d + "/x.bin", 0, "grow");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    // The file holds 2,097,152 bytes, but the size stated at the start sets the end: the first
    // 1,048,576 are kept and the call succeeds.
    EXPECT_EQ(reply.value.asU64(), 1u << 20);
    EXPECT_TRUE(readFile(d + "/x.bin") == content.substr(0, 1u << 20));
    // The abandoned rest of the data does not disturb the next call.
    reply = engine.downloadTracked(s, "/" + name, d + "/y.bin", 0, "grow2");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_TRUE(readFile(d + "/y.bin") == content.substr(0, 1u << 20));
    EXPECT_TRUE(engine.duplicatedPorts().empty());
}

TEST(QuirkyFtp, AServerWithoutRoomSaysSo)
{
    const auto& env = ServerEnv::get();
    Engine& engine = Engine::instance();
    Server s = env.ftp();
    s.port = env.port("QUIRKY_FTP_PORT");
    const std::string d = uniqueDirectory(env["RUN_DIR"]);
    writeRandomFile(d + "/up.bin", 1000, 42);
    // The server answers STOR with 552.
    const auto reply = engine.uploadTracked(s, d + "/up.bin", "/full.bin", 0, "full");
    EXPECT_EQ(reply.code(), "DISK_FULL") << reply.describe();
    // The refusal comes before any data is sent, so there is nothing to resume from.
    EXPECT_EQ(reply.transferred(), 0u);
}

TEST(QuirkyFtp, PasvAddressIsIgnoredAndHostileNamesAreDropped)
{
    const auto& env = ServerEnv::get();
    Engine& engine = Engine::instance();
    Server s = env.ftp();
    s.port = env.port("QUIRKY_FTP_PORT");
    // No EPSV and a PASV reply naming 10.255.255.1: only the server's own
    // address works.
    auto reply = engine.list(s, "/hostile");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    // No made-up "cr" or "lf" from names with a CR or LF; bytes that are not
    // UTF-8 (0xFF 0xFE) in their reversible form.
    EXPECT_EQ(names(reply),
              (std::set<std::string>{"ok.txt", "sub dir", "feb29.txt", "bad\xEE\xBF\xBF\xEE\xBF\xBEname"}));
    // 29 February of a year without that day must give no time at all. Ordinary calendar
    // arithmetic would turn it into 1 March.
    EXPECT_TRUE(findEntry(reply, "feb29.txt")->asList()[4].isNull())
        << "an impossible date was read as another";
    EXPECT_TRUE(findEntry(reply, "sub dir")->asList()[2].asBool());
    // The server sends bare names; the engine joins them with the folder that was asked for.
    EXPECT_EQ(findEntry(reply, "ok.txt")->asList()[1].asText(), "/hostile/ok.txt");

    const std::string local = uniqueDirectory(env["RUN_DIR"]);
    writeRandomFile(local + "/f.bin", 100'000, 9);
    // Uploads and downloads open data connections too, so they must ignore the address in the PASV
    // reply just as the listing does.
    ASSERT_TRUE(engine.upload(s, local + "/f.bin", "/f.bin").ok());
    ASSERT_TRUE(engine.download(s, "/f.bin", local + "/g.bin").ok());
    EXPECT_TRUE(readFile(local + "/g.bin") == readFile(local + "/f.bin"));
    EXPECT_TRUE(engine.duplicatedPorts().empty());
}

namespace {
// The engine's log lines while it lives.
class LogCapture
{
public:
    // The engine takes a plain function without a context pointer, so the receiver and its text
    // are static. Only one capture can be active at a time, and text from an earlier capture in
    // the same process stays in the buffer.
    LogCapture() { qvlink_quorvanth_core_store_log_fn(&LogCapture::receive); }
    ~LogCapture() { qvlink_quorvanth_core_store_log_fn(nullptr); }
    std::string text()
    {
        // The engine may log from its own threads while a test reads. The return value is copied
        // before the lock is released.
        std::lock_guard lock(mutex());
        return lines();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::string& lines()
    {
        static std::string l;
        return l;
    }
    static void receive(int32_t, const uint8_t* message, intptr_t len)
    {
        std::lock_guard lock(mutex());
        // The length is passed along, so the message need not end in a zero byte.
        lines().append(reinterpret_cast<const char*>(message), static_cast<size_t>(len)).push_back('\n');
    }
};

class QuirkyFtpTest : public EngineTest<>
{
protected:
    void SetUp() override
    {
        server = env.ftp();
        server.port = env.port("QUIRKY_FTP_PORT");
        local = uniqueDirectory(env["RUN_DIR"]);
    }
    void TearDown() override
    {
        // The stall test lowers the value to 4 seconds. Putting it back here also covers a test
        // that an ASSERT ended early.
        EXPECT_TRUE(engine.setConnectionTimeout(30).ok());
        EngineTest<>::TearDown();
    }
    Server server;
    std::string local;
};
} // namespace

TEST_F(QuirkyFtpTest, NamesWithALineBreakAreDroppedWithAWarning)
{
    // Has to exist before the listing, since lines logged earlier are not kept for it.
    LogCapture log;
    ASSERT_TRUE(engine.list(server, "/hostile").ok());
    const std::string lines = log.text();
    // The log must hold the four characters \x0d and not a real carriage return, so that a hostile
    // name cannot start a line of its own.
    EXPECT_NE(lines.find("cr\\x0dname.txt"), std::string::npos) << lines;
    EXPECT_NE(lines.find("lf\\x0aname.txt"), std::string::npos) << lines;
}

TEST_F(QuirkyFtpTest, AStalledTransferEndsAfterTheConfiguredTimeOut)
{
    writeRandomFile(env["QUIRKY_HOME"] + "/stall.bin", 1 << 20, 42);
    // 64 MiB are far more than socket buffers usually take, so the upload really blocks when the
    // server stops reading.
    writeRandomFile(local + "/up.bin", 64 << 20, 44);
    ASSERT_TRUE(engine.setConnectionTimeout(30).ok());
    // Leaves a session in the pool that was opened under 30 seconds; the downloads and uploads
    // below may get it and must still obey the new 4.
    ASSERT_TRUE(engine.list(server, "/").ok());
    ASSERT_TRUE(engine.setConnectionTimeout(4).ok());
    const auto elapsedMs = [](auto start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    };
    // The server stops after 64 KiB of the download and reads nothing of the
    // upload: each call ends with TIMEOUT once no byte moved for the 4 s
    // set, not after 30 s whatever the setting, nor after twice the time. Also
    // for a session pooled under an earlier setting.
    auto start = std::chrono::steady_clock::now();
    auto reply = engine.downloadTracked(server, "/stall.bin", local + "/stall.bin", 0, "stall");
    EXPECT_EQ(reply.code(), "TIMEOUT") << reply.describe();
    // An end before 4,000 ms would mean that the limit was cut short. The upper bound of 7,000 ms
    // stays below 8,000, so waiting through the limit twice also fails.
    EXPECT_GE(elapsedMs(start), 4000) << "download";
    EXPECT_LT(elapsedMs(start), 7000) << "download";

    start = std::chrono::steady_clock::now();
    reply = engine.uploadTracked(server, local + "/up.bin", "/stall-up.bin", 0, "stall-up");
    EXPECT_EQ(reply.code(), "TIMEOUT") << reply.describe();
    EXPECT_GE(elapsedMs(start), 4000) << "upload";
    EXPECT_LT(elapsedMs(start), 7000) << "upload";
}

TEST_F(QuirkyFtpTest, ASaveRefusedWith502LeavesNoWordOfATemporaryFile)
{
    writeRandomFile(local + "/f.bin", 1000, 43);
    LogCapture log;
    const auto reply = engine.upload(server, local + "/f.bin", "/no-stor.txt");
    EXPECT_EQ(reply.code(), "REMOTE_ERROR") << reply.describe();
    EXPECT_NE(reply.message().find("502"), std::string::npos) << reply.describe();
    const std::string lines = log.text();
    // The refusal comes before a temporary file exists, so a warning that one was left would
    // mislead the user.
    EXPECT_EQ(lines.find("may remain"), std::string::npos) << lines;
}

TEST_F(QuirkyFtpTest, AServerThatRunsOutOfRoomMidwayIsHeardAfterItDropsTheData)
{
    // The server takes 1 MiB, resets the data connection and then replies 452.
    const std::string source = local + "/big.bin";
    // Sixteen times what the server takes, so the upload is certain to be cut off midway.
    writeRandomFile(source, 16u << 20, 44);
    const std::string dir = uniqueDirectory(env["QUIRKY_HOME"]);
    const std::string remote = dir.substr(env["QUIRKY_HOME"].size()) + "/fill.bin";
    // The reply 452 arrives on the control connection after the data connection has failed. It has
    // to decide the code, or the caller would see only a broken connection.
    expectRefusedUploadLeavesNothing(engine, server, source, remote, "fill1", "DISK_FULL", "452", dir);
}

TEST_F(QuirkyFtpTest, ALocalFileRewrittenDuringTheUploadFailsItAndLeavesNothingBehind)
{
    // The server stops reading after 1 MiB until released, far below the
    // middle: the rewrite lands while the upload runs.
    constexpr uint64_t kSize = 64u << 20;
    // Its marker files lie beside the upload.
    const std::string home = uniqueDirectory(env["QUIRKY_HOME"]);
    const std::string remote = home.substr(env["QUIRKY_HOME"].size()) + "/hold-up.bin";
    const std::string source = local + "/changing.bin";
    struct Case
    {
        const char* what;
        std::function<int64_t()> start;
    };
    const Case cases[] = {
        {"tracked", [&] { return engine.startUploadTracked(server, source, remote, 0, "hold-up1"); }},
        {"untracked", [&] { return engine.startUpload(server, source, remote); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Markers from the previous round would end the wait below at once and release the server
        // before the rewrite.
        std::remove((home + "/hold-up.held").c_str());
        std::remove((home + "/hold-up.release").c_str());
        // Written anew for each round, as the previous one changed the middle of it.
        writeRandomFile(source, kSize, 45);
        const int64_t port = c.start();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Ends when the server holds the upload, when the call was answered too early, or after 60
        // seconds, so a failure cannot hang the test.
        while (!exists(home + "/hold-up.held") && engine.deliveries(port) == 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        ASSERT_TRUE(exists(home + "/hold-up.held")) << "the server never held the upload";
        // Rewritten in place, as an editor saving would: same size, same file.
        {
            // The comma runs the write first and then yields what was read back: 8 MiB of other
            // random bytes.
            const std::string fresh =
                (writeRandomFile(local + "/fresh", kSize / 8, 46), readFile(local + "/fresh"));
            // Opened without truncating, which keeps the inode and the size.
            const int fd = ::open(source.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            // Covers the bytes from 32 MiB to 40 MiB. The server has read about 1 MiB by then, so
            // the upload would send old bytes first and new ones later. The size stays 64 MiB and
            // cannot give the change away.
            ASSERT_EQ(::pwrite(fd, fresh.data(), fresh.size(), static_cast<off_t>(kSize / 2)),
                      static_cast<ssize_t>(fresh.size()));
            ::close(fd);
        }
        // Released only after the rewrite is complete, so the engine meets the new bytes when it
        // goes on reading.
        std::ofstream(home + "/hold-up.release").put('\n');
        const auto reply = engine.wait(port);
        EXPECT_EQ(reply.code(), "TRUNCATED") << reply.describe();
        EXPECT_NE(reply.message().find("the file changed during the transfer"), std::string::npos)
            << reply.message();
        if (reply.transferred()) {
            // A resumed upload would join the start of the old version to the rest of the new one,
            // so no offset may be offered.
            EXPECT_EQ(*reply.transferred(), 0u) << "nothing is left to resume from";
        }
        EXPECT_FALSE(exists(home + "/hold-up.bin")) << "a mix of both versions was completed";
        // The marker files stay in the folder, so only names with "part" count. grep fails when it
        // finds nothing, and "|| true" keeps that expected case from looking like a failed
        // command.
        EXPECT_EQ(run("ls -A " + shq(home) + " | grep part || true"), "") << "a temporary file stayed";
    }
}
