// SFTP and SSH commands against the real OpenSSH server of tests/servers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "support/integration.hpp"
#include "support/sftp_fixture.hpp"

using namespace pelarim::test;
namespace wire = pelarim::wire;

namespace {

// Runs the engine's SFTP and SSH operations against live servers and checks both the reply and
// what is left on disk. The servers run on this machine, so the tests prepare and inspect remote
// files through ordinary local paths and hand ownership to the login user where the server has to
// write. Blocking calls return a reply at once. Calls that start a transfer or listing return a
// port, which is then watched through progress and delivery counts and finally waited on. The
// fixture supplies the engine, the ordinary and the hostile server, a remote and a local
// directory; trusted hosts and the connection time-out are engine state that a test changes for
// its own later calls.
class Sftp : public SftpFixture
{
};

// The hostile server's files hold byte i % 251 at offset i.
std::string pattern(uint64_t offset, uint64_t size)
{
    // The period 251 is prime, so it never lines up with power-of-two blocks: the block at 32,768
    // starts with 32,768 % 251 = 138, not 0. A block written at the wrong offset therefore shows
    // up as wrong bytes.
    std::string out(size, '\0');
    for (uint64_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((offset + i) % 251);
    return out;
}

// Hidden names are kept, so a leftover temporary file counts too. A directory that cannot be
// opened gives an empty list, just as an empty one does, so pass a directory known to exist.
std::vector<std::string> entriesOf(const std::string& directory)
{
    std::vector<std::string> out;
    if (DIR* d = ::opendir(directory.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        }
        ::closedir(d);
    }
    return out;
}

// The steady clock keeps an adjustment of the system time from disturbing the bounds the stall
// test puts on elapsed time.
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// The same probe login is tried twice with only the trust changed in between, so the difference in
// the result and in sshd's log comes from the trust decision alone.
TEST_F(Sftp, TrustIsDecidedBeforeAnyCredentialIsSent)
{
    // Without this the server might already be trusted, and the first attempt would go straight on
    // to the login.
    ASSERT_TRUE(engine.clearTrustedHosts().ok());
    const std::string hostFingerprint = sshFingerprint(env["HOST_KEY_PUB"]);
    // A user name that appears nowhere else: if it reaches sshd, its log names it.
    Server probe = server;
    // The log keeps lines from other logins, so only a fresh name makes its absence, and later its
    // presence, conclusive.
    probe.user = randomName("qvprobe");

    auto result = testResult(engine.testConnection(probe));
    EXPECT_FALSE(result.success);
    // This has to be an ASSERT: the next line dereferences the optional details, which a login
    // failure, for one, does not carry.
    ASSERT_EQ(result.code, "HOST_KEY_UNKNOWN") << result.message;
    const auto details = nlohmann::json::parse(*result.details);
    EXPECT_EQ(details["host"], "127.0.0.1");
    EXPECT_EQ(details["port"], server.port);
    EXPECT_EQ(details["fingerprint"], hostFingerprint);
    EXPECT_EQ(details["keyType"], "ssh-ed25519");
    // With no identity on record there is nothing to compare with. After a changed key, "expected"
    // holds the trusted fingerprint instead.
    EXPECT_TRUE(details["expected"].is_null());
    EXPECT_EQ(readFile(env["SSHD_LOG"]).find(probe.user), std::string::npos) << "the user name reached sshd";

    ASSERT_TRUE(engine.trustHost("127.0.0.1", server.port, "ssh", hostFingerprint).ok());
    result = testResult(engine.testConnection(probe));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.code, "AUTH_FAILED") << "a login failure says what it is";
    EXPECT_FALSE(result.details) << "a login failure is no trust challenge";
    // The control: once trusted, the same user name does reach sshd.
    EXPECT_NE(readFile(env["SSHD_LOG"]).find(probe.user), std::string::npos);
    EXPECT_TRUE(testResult(engine.testConnection(server)).success);
}

// Takes one address through trusted, changed, trusted again and forgotten. A successful listing
// comes before each change, so a connection opened under the earlier trust may be waiting for
// reuse when the next request arrives.
TEST_F(Sftp, ChangedForgottenAndReloadedIdentitiesAreChallengedEvenForPooledConnections)
{
    const std::string real = sshFingerprint(env["HOST_KEY_PUB"]);
    ASSERT_TRUE(engine.list(server, dir).ok()); // leaves a pooled connection behind

    // Replaces the trusted fingerprint while the server's real key stays the same. If the pool
    // handed out the open connection without looking at the trust again, the next listing would
    // succeed and the change would go unnoticed.
    ASSERT_TRUE(
        engine
            .trustHost("127.0.0.1", server.port, "ssh", "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")
            .ok());
    auto reply = engine.list(server, dir);
    ASSERT_EQ(reply.code(), "HOST_KEY_MISMATCH") << reply.describe();
    auto details = nlohmann::json::parse(*reply.details());
    EXPECT_EQ(details["expected"], "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_EQ(details["fingerprint"], real);

    ASSERT_TRUE(engine.trustHost("127.0.0.1", server.port, "ssh", real).ok());
    ASSERT_TRUE(engine.list(server, dir).ok());
    // Forgetting removes the entry instead of contradicting it, so the challenge is
    // HOST_KEY_UNKNOWN rather than HOST_KEY_MISMATCH.
    ASSERT_TRUE(engine.forgetTrustedHost("127.0.0.1", server.port, "ssh").ok());
    reply = engine.list(server, dir);
    EXPECT_EQ(reply.code(), "HOST_KEY_UNKNOWN") << reply.describe();
    EXPECT_EQ(nlohmann::json::parse(*reply.details())["fingerprint"], real);

    // Host names compare without case; a reload replaces everything before it.
    ASSERT_TRUE(engine.loadTrustedHosts({{"LOCALHOST", std::to_string(server.port), "ssh", real}}).ok());
    Server byName = server;
    byName.host = "localhost";
    EXPECT_TRUE(engine.list(byName, dir).ok());
    EXPECT_EQ(engine.list(server, dir).code(), "HOST_KEY_UNKNOWN");
    ASSERT_TRUE(engine.clearTrustedHosts().ok());
    EXPECT_EQ(engine.list(byName, dir).code(), "HOST_KEY_UNKNOWN");
    // The command operation raises the challenge as an error too.
    EXPECT_EQ(engine.execute(byName, "true").code(), "HOST_KEY_UNKNOWN");
}

// Each row is tried through a connection test and through an ordinary operation, and both must
// agree on success and on the error code. A new kind of login needs just a new row.
TEST_F(Sftp, AuthenticationTable)
{
    struct Case
    {
        const char* what;
        Server server;
        // Chooses between the two test entry points; the operation that follows is the same for
        // both kinds of row.
        bool withKeyOperation;
        bool succeeds;
    };
    Server wrongPassword = server;
    // The wrong password is the right one with a letter added, so the later search of messages for
    // the right password also finds the wrong one if it is echoed.
    wrongPassword.password += "x";
    Server noSuchKey = env.sftpKey("KEY_ED25519");
    noSuchKey.keyPath = env["RUN_DIR"] + "/missing_key";
    const Case cases[] = {
        {"password", server, false, true},
        {"wrong password", wrongPassword, false, false},
        {"ed25519 key", env.sftpKey("KEY_ED25519"), true, true},
        {"ecdsa key with passphrase", env.sftpKey("KEY_ECDSA", env["KEY_ECDSA_PASSPHRASE"]), true, true},
        {"ecdsa key, wrong passphrase", env.sftpKey("KEY_ECDSA", "wrong"), true, false},
        {"ecdsa key, no passphrase", env.sftpKey("KEY_ECDSA"), true, false},
        {"rsa key (rsa-sha2)", env.sftpKey("KEY_RSA"), true, true},
        {"key the server does not know", env.sftpKey("KEY_STRANGER"), true, false},
        {"missing key file", noSuchKey, true, false},
    };
    for (const auto& c : cases) {
        const auto result = testResult(c.withKeyOperation ? engine.testConnectionWithKey(c.server)
                                                          : engine.testConnection(c.server));
        EXPECT_EQ(result.success, c.succeeds) << c.what << ": " << result.message;
        EXPECT_FALSE(result.details) << c.what;
        // Every other operation logs in the same way.
        const auto pwd = engine.currentDirectory(c.server);
        // An optional on both sides lets one comparison cover both outcomes: no code when the
        // login succeeds, and the operation's own code when it fails.
        EXPECT_EQ(pwd.ok(), c.succeeds) << c.what << ": " << pwd.describe();
        // And the test names the failure as they do.
        EXPECT_EQ(result.code, c.succeeds ? std::nullopt : std::optional<std::string>(pwd.code())) << c.what;
        if (!c.succeeds && c.server.password != server.password) {
            EXPECT_EQ(result.message.find(server.password), std::string::npos) << "a secret in a message";
        }
        // A refused login and a key that cannot be used may be reported differently, so either
        // code passes here. The comparison above still holds the test and the operation to the
        // same one.
        if (!c.succeeds) {
            EXPECT_TRUE(pwd.code() == "AUTH_FAILED" || pwd.code() == "INVALID_ARGUMENT") << pwd.describe();
        }
    }
    // After the failed logins above, the correct one still works and lands in the user's home
    // directory.
    EXPECT_EQ(engine.currentDirectory(server).value.asText(), env["HOME_PASSWORD"]);
}

// One directory goes through its whole life: created, filled, listed, renamed within, downloaded
// from and deleted. Later steps rely on files left by earlier ones, so the order matters.
TEST_F(Sftp, FileOperationsRoundTrip)
{
    const std::string sub = dir + "/sub dir";
    ASSERT_TRUE(engine.makeDirectory(server, sub).ok());
    EXPECT_FALSE(engine.makeDirectory(server, sub).ok()) << "an existing directory is an error";

    const std::string source = local + "/source.bin";
    // The size is deliberately not a multiple of 32 KiB: nine full blocks make 294,912 bytes and
    // leave a short last one of 5,089, so an error in handling the tail changes the count or the
    // content.
    writeRandomFile(source, 300'001, 1);
    auto reply = engine.upload(server, source, sub + "/a.bin");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(reply.value.asU64(), 300'001u);

    const auto before = std::chrono::system_clock::now();
    reply = engine.list(server, sub);
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(names(reply), (std::set<std::string>{"a.bin"}));
    // An entry is a record of six fields in fixed order: name, full path, directory flag, size,
    // modification time in seconds and permission bits.
    const auto& entry = wire::expectRecord(*findEntry(reply, "a.bin"), 6);
    EXPECT_EQ(entry[1].asText(), sub + "/a.bin");
    EXPECT_FALSE(entry[2].asBool());
    EXPECT_EQ(entry[3].asU64(), 300'001u);
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
    // The clock is read after the upload, so the file's time may lie slightly before it. The two
    // minutes of tolerance absorb that and a slow machine.
    EXPECT_NEAR(static_cast<double>(entry[4].asInt()), static_cast<double>(now), 120.0);
    EXPECT_EQ(entry[5].asInt(), 0644);

    ASSERT_TRUE(engine.rename(server, sub + "/a.bin", sub + "/b.bin").ok());
    EXPECT_EQ(engine.remoteSize(server, sub + "/b.bin").value.asU64(), 300'001u);
    // A path that holds no file gives a null value, which keeps "absent" apart from a file of size
    // 0.
    EXPECT_TRUE(engine.remoteSize(server, sub + "/a.bin").value.isNull());
    EXPECT_TRUE(engine.remoteSize(server, sub).value.isNull()) << "a directory is no file";

    reply = engine.download(server, sub + "/b.bin", local + "/back.bin");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(readFile(local + "/back.bin"), readFile(source));
    // The target already holds a good copy from the download above, so the next check can tell
    // whether a failed download touched it.
    EXPECT_EQ(engine.download(server, sub + "/missing", local + "/back.bin").code(), "NOT_FOUND");
    EXPECT_EQ(readFile(local + "/back.bin"), readFile(source)) << "a failed download replaced the file";

    // A link to a directory outside the tree: listed as a directory, removed
    // as a link, its target left alone.
    const std::string outside = uniqueDirectory(env["HOME_PASSWORD"], env["USER_PASSWORD"]);
    // This file is the witness: a delete that walked through the link would remove it along with
    // the tree.
    writeRandomFile(outside + "/keep.txt", 10, 2);
    ASSERT_EQ(::symlink(outside.c_str(), (sub + "/link").c_str()), 0);
    ASSERT_TRUE(engine.makeDirectory(server, sub + "/nested").ok());
    ASSERT_TRUE(engine.upload(server, source, sub + "/nested/c.bin").ok());
    reply = engine.list(server, sub);
    ASSERT_NE(findEntry(reply, "link"), nullptr);
    // The directory flag follows the link and is true here. A recursive delete that went by this
    // flag alone would descend into the link's target, so links have to be recognised separately.
    EXPECT_TRUE(findEntry(reply, "link")->asList()[2].asBool());

    ASSERT_TRUE(engine.deleteFile(server, sub + "/b.bin").ok());
    // At this point the tree holds a link and a nested directory with a file in it, so the delete
    // has to unlink the one and descend into the other.
    reply = engine.deleteDirectory(server, sub);
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_FALSE(exists(sub));
    EXPECT_TRUE(exists(outside + "/keep.txt"));
    EXPECT_EQ(engine.list(server, sub).code(), "NOT_FOUND");
}

TEST_F(Sftp, TrackedTransfersResumeFromTheOffset)
{
    constexpr uint64_t kSize = 3'145'728, kOffset = 1'048'576;
    const std::string source = local + "/source.bin";
    writeRandomFile(source, kSize, 3);
    const std::string all = readFile(source);

    // Upload: the transfer's temporary file already holds the first MiB; the
    // file it replaces stays untouched until the end.
    const std::string remote = dir + "/up.bin";
    // The temporary name is the destination, a dot, the transfer's id and ".part". A resume finds
    // the earlier bytes only when it uses the same id and destination.
    const std::string part = remote + ".up-1.part";
    writeRandomFile(remote, kSize / 2, 9);
    // The test process created the file, so without the change of owner the login user could not
    // replace or extend it.
    chownTo(remote, env["USER_PASSWORD"]);
    {
        // The inner block closes the stream, which flushes the bytes to disk before the engine
        // looks at the file's size.
        std::ofstream(part, std::ios::binary) << all.substr(0, kOffset);
    }
    chownTo(part, env["USER_PASSWORD"]);
    auto reply = engine.uploadTracked(server, source, remote, kOffset, "up-1");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    // The result counts the whole file, not just this run: 1,048,576 bytes were already there,
    // 2,097,152 are sent, and the reply says 3,145,728.
    EXPECT_EQ(reply.value.asU64(), kSize);
    EXPECT_EQ(readFile(remote), all);
    EXPECT_FALSE(exists(part));
    EXPECT_TRUE(engine.transferProgress("up-1").value.isNull()) << "progress outlived its transfer";

    // Download: the local file holds the first MiB.
    const std::string partial = local + "/down.bin";
    {
        std::ofstream(partial, std::ios::binary) << all.substr(0, kOffset);
    }
    reply = engine.downloadTracked(server, remote, partial, kOffset, "down-1");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(reply.value.asU64(), kSize);
    EXPECT_EQ(readFile(partial), all);

    // Offset 0 replaces a longer destination entirely, both ways.
    writeRandomFile(partial, 2 * kSize, 4);
    // The destination holds 6 MiB and the source 3 MiB, so writing over it without cutting it
    // would leave 3 MiB of old bytes at the end.
    reply = engine.downloadTracked(server, remote, partial, 0, "down-2");
    EXPECT_EQ(reply.value.asU64(), kSize);
    EXPECT_EQ(readFile(partial), all);
    writeRandomFile(remote, 2 * kSize, 5);
    reply = engine.uploadTracked(server, source, remote, 0, "up-2");
    EXPECT_EQ(reply.value.asU64(), kSize);
    EXPECT_EQ(readFile(remote), all);

    // A resume offset beyond what the destination holds restarts from what is
    // really there, never leaving a hole.
    {
        // The file holds 1,000 bytes while the resume asks for offset 1,048,576. Starting there
        // would leave 1,047,576 bytes that were never received, yet the final size would look
        // right.
        std::ofstream(partial, std::ios::binary) << all.substr(0, 1000);
    }
    reply = engine.downloadTracked(server, remote, partial, kOffset, "down-3");
    EXPECT_EQ(reply.value.asU64(), kSize);
    EXPECT_EQ(readFile(partial), all);
}

TEST_F(Sftp, CancelStopsATransferAndLeavesAContiguousPrefix)
{
    // The file is large so that the cancel lands while most of it is still to be sent; a small one
    // could finish first and leave nothing to cancel.
    constexpr uint64_t kSize = 256ull << 20;
    const std::string source = local + "/big.bin";
    writeRandomFile(source, kSize, 6);
    const std::string all = readFile(source);

    const std::string remote = dir + "/big.bin";
    int64_t port = engine.startUploadTracked(server, source, remote, 0, "cancel-up");
    // Waiting for progress first means that the cancel meets a running transfer rather than one
    // still connecting.
    waitForProgress(engine, "cancel-up", port);
    EXPECT_TRUE(engine.cancelTransfer("cancel-up").value.asBool());
    auto reply = engine.wait(port);
    ASSERT_EQ(reply.code(), "CANCELLED") << reply.describe();
    // The upload went to its temporary file, which holds exactly what the
    // reply counts as acknowledged.
    EXPECT_FALSE(exists(remote));
    const std::string sent = readFile(remote + ".cancel-up.part");
    EXPECT_LT(sent.size(), kSize);
    EXPECT_EQ(reply.transferred(), sent.size());
    // The comparison is wrapped in EXPECT_TRUE because EXPECT_EQ would print both strings on
    // failure, and these can reach 256 MiB.
    EXPECT_TRUE(all.compare(0, sent.size(), sent) == 0) << "the remote file is not a prefix of the source";
    EXPECT_TRUE(engine.transferProgress("cancel-up").value.isNull());

    // The complete file on the server, then a cancelled download of it.
    ASSERT_TRUE(engine.upload(server, source, remote).ok());
    const std::string target = local + "/big.copy";
    port = engine.startDownloadTracked(server, remote, target, 0, "cancel-down");
    waitForProgress(engine, "cancel-down", port);
    EXPECT_TRUE(engine.cancelTransfer("cancel-down").value.asBool());
    reply = engine.wait(port);
    ASSERT_EQ(reply.code(), "CANCELLED") << reply.describe();
    // A tracked download writes to the destination itself, with no ".part" name, so the partial
    // bytes are found under the target's own name.
    const std::string got = readFile(target);
    EXPECT_LT(got.size(), kSize);
    EXPECT_EQ(reply.transferred(), got.size());
    EXPECT_TRUE(all.compare(0, got.size(), got) == 0) << "the local file is not a prefix of the source";

    // The pool still works after a connection was given up mid-transfer.
    EXPECT_TRUE(engine.list(server, dir).ok());
}

TEST_F(Sftp, CommandsReturnBothOutputsAndTheRealExitStatus)
{
    // A command that ran counts as a successful reply whatever its exit status. The record holds
    // the status, the standard output and the standard error, in that order.
    auto reply = engine.execute(server, "printf out; printf err >&2; exit 3");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    const auto& r = wire::expectRecord(reply.value, 3);
    EXPECT_EQ(r[0].asInt(), 3);
    EXPECT_EQ(r[1].asText(), "out");
    EXPECT_EQ(r[2].asText(), "err");

    // Killed by a signal: 128 + its number, as a shell reports it.
    for (const auto& [signal, code] : {std::pair{"KILL", 137}, std::pair{"TERM", 143}}) {
        // The shell expands $$ to its own process id, so it kills itself after printing. KILL is
        // signal 9 and gives 137, TERM is 15 and gives 143, and the output sent before the signal
        // must still arrive.
        reply = engine.execute(server, std::string("printf before; kill -") + signal + " $$");
        ASSERT_TRUE(reply.ok()) << signal << ": " << reply.describe();
        EXPECT_EQ(wire::expectRecord(reply.value, 3)[0].asInt(), code) << signal;
        EXPECT_EQ(wire::expectRecord(reply.value, 3)[1].asText(), "before") << signal;
    }

    // Silent for longer than the connection time-out, yet complete.
    ASSERT_TRUE(engine.setConnectionTimeout(1).ok());
    reply = engine.execute(server, "printf start; sleep 3; printf ' done'");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(wire::expectRecord(reply.value, 3)[1].asText(), "start done");
    EXPECT_EQ(wire::expectRecord(reply.value, 3)[0].asInt(), 0);

    // Output much larger than one channel window arrives whole.
    reply = engine.execute(server, "head -c 5000000 /dev/zero | tr '\\0' x");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(wire::expectRecord(reply.value, 3)[1].asText(), std::string(5'000'000, 'x'));
}

// The local archives are built with the test's own quoting, then each is unpacked remotely through
// the engine. A command substitution that ran on the way would create a file named PWNED, which
// the test looks for at the end.
TEST_F(Sftp, ExtractionQuotesEveryPathAndNamesAMissingTool)
{
    // Archive contents and names chosen to break an unquoted command.
    const std::string tree = local + "/tree";
    ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
    // A space splits an unquoted argument, an apostrophe ends a single-quoted one, and $( ) runs
    // inside double quotes, so the three names cover different quoting mistakes.
    const std::vector<std::string> files = {"a b.txt", "it's.txt", "$(touch PWNED).txt"};
    for (size_t i = 0; i < files.size(); ++i)
        writeRandomFile(tree + "/" + files[i], 100 + i, 10 + i);
    const std::string archiveDir = dir;
    const std::string base = archiveDir + "/it's $(touch PWNED) x";
    // Changing into the tree first makes the archives hold bare names, so each file lands directly
    // in the destination. gzip holds a single file, hence the separate command for it.
    run("cd " + shq(tree) + " && zip -q " + shq(base + ".zip") + " * && tar -cf " + shq(base + ".tar") +
        " * && tar -czf " + shq(base + ".tar.gz") + " * && tar -czf " + shq(base + ".tgz") +
        " * && tar -cjf " + shq(base + ".tar.bz2") + " * && tar -cJf " + shq(base + ".tar.xz") +
        " * && gzip -c 'a b.txt' > " + shq(base + ".txt.gz"));
    chownTo(archiveDir, env["USER_PASSWORD"]);

    for (const char* ext : {".zip", ".tar", ".tar.gz", ".tgz", ".tar.bz2", ".tar.xz"}) {
        // ext + 1 skips the leading dot, so ".tar.gz" gives a directory ending in "tar.gz". Each
        // format gets its own destination, and files from an earlier one cannot make a later one
        // pass.
        const std::string dest = archiveDir + "/out 'x' $(y) " + std::string(ext + 1);
        ASSERT_EQ(::mkdir(dest.c_str(), 0755), 0);
        chownTo(dest, env["USER_PASSWORD"]);
        const auto reply = engine.extract(server, base + ext, dest);
        ASSERT_TRUE(reply.ok()) << ext << ": " << reply.describe();
        // An ok reply just says that the tool was run; the first field says whether it succeeded
        // and the second carries its text.
        EXPECT_TRUE(wire::expectRecord(reply.value, 3)[0].asBool())
            << ext << ": " << wire::expectRecord(reply.value, 3)[1].asText();
        for (const auto& f : files) {
            EXPECT_TRUE(readFile(dest + "/" + f) == readFile(tree + "/" + f))
                << ext << ": " << f << " differs";
        }
    }
    // gzip lands beside the archive when no destination is given.
    auto reply = engine.extract(server, base + ".txt.gz", std::nullopt);
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_TRUE(readFile(base + ".txt") == readFile(tree + "/a b.txt"));
    // Both places are checked because a substituted command could have run in the archive's
    // directory or in the login's home directory.
    EXPECT_FALSE(exists(archiveDir + "/PWNED"));
    EXPECT_FALSE(exists(env["HOME_PASSWORD"] + "/PWNED"));

    // No .rar archive was created, so the refusal must come from the name, before the file is
    // looked for.
    EXPECT_EQ(engine.extract(server, base + ".rar", std::nullopt).code(), "NOT_SUPPORTED");
    // A broken archive is a failed result, not an error.
    writeRandomFile(archiveDir + "/broken.zip", 100, 7);
    reply = engine.extract(server, archiveDir + "/broken.zip", std::nullopt);
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_FALSE(wire::expectRecord(reply.value, 3)[0].asBool());

    // The user whose PATH has no unzip.
    Server noUnzip = server;
    // This user logs in with a key, so the password copied from the ordinary server is cleared and
    // the key path set in its place.
    noUnzip.user = env["USER_NOUNZIP"];
    noUnzip.password.clear();
    noUnzip.keyPath = env["KEY_ED25519"];
    const std::string theirs = uniqueDirectory(env["HOME_NOUNZIP"], env["USER_NOUNZIP"]);
    run("cp " + shq(base + ".zip") + " " + shq(theirs + "/a.zip"));
    chownTo(theirs, env["USER_NOUNZIP"]);
    reply = engine.extract(noUnzip, theirs + "/a.zip", std::nullopt);
    // A missing tool is an error with its own code, unlike the broken archive above, where the
    // tool ran and reported failure.
    ASSERT_EQ(reply.code(), "TOOL_MISSING") << reply.describe();
    EXPECT_NE(reply.message().find("not found on remote server"), std::string::npos);
}

TEST_F(Sftp, HostileListingsNeverReachTheApp)
{
    Server hostile = server;
    hostile.user = env["USER_HOSTILE"];
    auto reply = engine.list(hostile, "/hostile");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    // Bytes that are not UTF-8 (0xFF 0xFE) in their reversible form.
    EXPECT_EQ(names(reply), (std::set<std::string>{"ok.txt", "bad\xEE\xBF\xBF\xEE\xBF\xBEname", "sub dir"}));
    // Each path is the directory plus the name in its converted form, so what the app shows and
    // what it sends back for an entry stay consistent.
    for (const auto& entry : reply.value.asList()) {
        EXPECT_EQ(entry.asList()[1].asText(), "/hostile/" + entry.asList()[0].asText());
    }
    // A reply length no real server sends is refused, not allocated.
    reply = engine.list(hostile, "/oversize");
    EXPECT_EQ(reply.code(), "PROTOCOL_ERROR") << reply.describe();
    // Deleting a tree whose listing holds "../escape" must not act on it.
    reply = engine.deleteDirectory(hostile, "/hostile");
    // A listing merely leaves such an entry out, as the set of names above shows, while a
    // recursive delete stops with an error: it cannot claim to have removed a tree whose contents
    // it could not accept.
    EXPECT_EQ(reply.code(), "PROTOCOL_ERROR") << reply.describe();
}

TEST_F(Sftp, ListingsLongerThanTheRequestsInFlightArriveWholeAndTheSessionStaysInStep)
{
    // Far more batches than requests kept in flight.
    std::set<std::string> created;
    for (int i = 0; i < 2345; ++i) {
        // Every seventh name has accented letters encoded as UTF-8, so names of different byte
        // lengths are mixed across the batches.
        const std::string name = "entry " + std::to_string(i) + (i % 7 == 0 ? " \xC3\xA9t\xC3\xA9" : "");
        // Each file contains its own number as text, so "entry 1234" is 4 bytes long. The size
        // request after the listing relies on this.
        std::ofstream(dir + "/" + name) << i;
        created.insert(name);
    }
    // The second round repeats the listing after a session has already served one, which brings
    // out answers left over from the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const auto reply = engine.list(server, dir);
        ASSERT_TRUE(reply.ok()) << reply.describe();
        // The names are gathered in a set, which hides duplicates. The count is what reveals a
        // batch that was delivered twice.
        EXPECT_EQ(reply.value.asList().size(), created.size());
        EXPECT_EQ(names(reply), created);
        // The next request on the pooled session gets its own answer, not one
        // the listing left unread.
        EXPECT_EQ(engine.remoteSize(server, dir + "/entry 1234").value.asU64(), 4u);
    }
}

TEST_F(Sftp, ListingBatchesAnsweredOutOfOrderKeepTheServersOrder)
{
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back("n0" + std::to_string(i));
    // The follow-up is once the same listing and once a different one, so a leftover answer is met
    // by both kinds of next request.
    for (const char* after : {"/swapped", "/hostile"}) {
        SCOPED_TRACE(after);
        auto reply = engine.list(hostile, "/swapped");
        ASSERT_TRUE(reply.ok()) << reply.describe();
        // A vector is used here because the set returned by names() would sort the entries and
        // hide a wrong order.
        std::vector<std::string> listed;
        for (const auto& entry : reply.value.asList())
            listed.push_back(entry.asList()[0].asText());
        EXPECT_EQ(listed, expected);
        // What the listing left owed is not taken for the next answer.
        reply = engine.list(hostile, after);
        EXPECT_TRUE(reply.ok()) << reply.describe();
    }
}

TEST_F(Sftp, ListingsAreAnsweredWhileALongTransferRuns)
{
    // The server holds the download from 1 MiB on until the test releases it,
    // so the transfer is certainly still running while the listings run. The
    // time-out outlasts the hold: a slow machine only makes the test slower.
    ASSERT_TRUE(engine.setConnectionTimeout(120).ok());
    // A release file left from an earlier run would let the download go straight through, so it is
    // removed before the transfer starts.
    const std::string release = env["HOME_HOSTILE"] + "/hold.bin.release";
    ::unlink(release.c_str());
    const std::string target = local + "/hold.bin";
    const int64_t transfer = engine.startDownloadTracked(hostile, "/hold.bin", target, 0, "parallel");
    waitForProgress(engine, "parallel", transfer);
    std::vector<int64_t> listings;
    for (int i = 0; i < 8; ++i) {
        // The listings alternate between the ordinary server and the hostile one that is holding
        // the transfer, so they would also show a wait that concerns just the busy server.
        listings.push_back(i % 2 == 0 ? engine.startList(server, dir)
                                      : engine.startList(hostile, "/hostile"));
    }
    const auto listed = std::chrono::steady_clock::now();
    for (int64_t p : listings) {
        const auto reply = engine.wait(p);
        EXPECT_TRUE(reply.ok()) << reply.describe();
    }
    // No reply on the transfer's port means that it was still running when the last listing was
    // answered; together with the progress below 4 MiB, this shows that the hold was effective.
    EXPECT_EQ(engine.deliveries(transfer), 0)
        << "the listings waited for the transfer (" << secondsSince(listed) << " s)";
    const auto progress = engine.transferProgress("parallel");
    ASSERT_FALSE(progress.value.isNull());
    EXPECT_LT(progress.value.asList()[0].asU64(), 4u << 20);

    {
        std::ofstream(release) << "go";
    }
    const auto done = engine.wait(transfer);
    ::unlink(release.c_str());
    ASSERT_TRUE(done.ok()) << done.describe();
    EXPECT_TRUE(readFile(target) == pattern(0, 4u << 20));
    // The counts are read after everything has ended, so a second reply on one of these ports
    // would be seen as well as a missing one.
    for (int64_t p : listings)
        EXPECT_EQ(engine.deliveries(p), 1);
    EXPECT_EQ(engine.deliveries(transfer), 1);
}

TEST_F(Sftp, ADownloadCutShortOfTheStatedSizeFails)
{
    // The server states 1,048,576 bytes and answers end-of-file after 1,000.
    for (const bool tracked : {true, false}) {
        SCOPED_TRACE(tracked ? "tracked" : "untracked");
        // A new directory for each form means that whatever is found in it afterwards was left by
        // this download.
        const std::string d = uniqueDirectory(local);
        const auto reply = tracked
                               ? engine.downloadTracked(hostile, "/short.bin", d + "/short.bin", 0, "short")
                               : engine.download(hostile, "/short.bin", d + "/short.bin");
        EXPECT_EQ(reply.code(), "TRUNCATED") << reply.describe();
        EXPECT_NE(reply.message().find("1000 of 1048576 bytes"), std::string::npos) << reply.message();
        if (tracked) {
            // Kept for a resume: exactly the bytes that arrived in order.
            EXPECT_TRUE(readFile(d + "/short.bin") == pattern(0, 1000));
            EXPECT_EQ(entriesOf(d).size(), 1u);
        } else {
            // The text after << is evaluated only when the check fails, so front() is never called
            // on an empty list.
            EXPECT_TRUE(entriesOf(d).empty()) << "an untracked download left " << entriesOf(d).front();
        }
    }
    // An existing destination is left as it was by the untracked form.
    const std::string kept = local + "/kept.bin";
    // The old content is 5,000 bytes and the server delivers 1,000 before the early end, so
    // writing into the destination directly would change it.
    writeRandomFile(kept, 5000, 30);
    const std::string before = readFile(kept);
    EXPECT_EQ(engine.download(hostile, "/short.bin", kept).code(), "TRUNCATED");
    EXPECT_TRUE(readFile(kept) == before);
}

TEST_F(Sftp, NothingIsCreatedLocallyBeforeTheRemoteFileOpens)
{
    // Readable attributes, unreadable content: the open itself fails.
    const std::string locked = dir + "/locked.bin";
    writeRandomFile(locked, 1000, 31);
    // Root owns the file and mode 0600 shuts out everyone else, so the login user can read its
    // attributes but not open it. The test therefore has to run as root.
    ASSERT_EQ(::chmod(locked.c_str(), 0600), 0); // owned by root
    struct Case
    {
        const char* what;
        std::string remote;
        const char* code;
    };
    const Case cases[] = {{"missing file", dir + "/missing.bin", "NOT_FOUND"},
                          {"unreadable file", locked, "PERMISSION_DENIED"}};
    for (const auto& c : cases) {
        for (const bool tracked : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (tracked ? ", tracked" : ", untracked"));
            const std::string d = uniqueDirectory(local);
            const auto reply = tracked ? engine.downloadTracked(server, c.remote, d + "/x.bin", 0, "nothing")
                                       : engine.download(server, c.remote, d + "/x.bin");
            EXPECT_EQ(reply.code(), c.code) << reply.describe();
            // An empty file would be enough to fail this. Creating the destination before the
            // remote open succeeds would leave one in both cases.
            EXPECT_TRUE(entriesOf(d).empty()) << "left " << entriesOf(d).front();
        }
    }
}

TEST_F(Sftp, ReadsAnsweredOutOfOrderKeepOnlyTheContiguousPrefix)
{
    // Every read of a batch answered in reverse order: the file arrives whole.
    auto reply = engine.downloadTracked(hostile, "/shuffled.bin", local + "/shuffled.bin", 0, "shuffled");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    // The 262,144 bytes are eight blocks of 32,768. Each must be placed by its own offset, since
    // placing them by arrival would reverse them.
    EXPECT_EQ(reply.value.asU64(), 262144u);
    EXPECT_TRUE(readFile(local + "/shuffled.bin") == pattern(0, 262144));

    // The read at 32,768 fails after all later ones arrived: only the bytes
    // before the gap stay, never the later ones behind a hole.
    reply = engine.downloadTracked(hostile, "/gap.bin", local + "/gap.bin", 0, "gap");
    EXPECT_EQ(reply.code(), "REMOTE_ERROR") << reply.describe();
    // Bytes 0 to 32,767 arrived before the failed read, so the file is cut to 32,768 even though
    // blocks beyond the gap were received. A resume can then continue from the file's size.
    EXPECT_EQ(fileSize(local + "/gap.bin"), 32768u);
    EXPECT_TRUE(readFile(local + "/gap.bin") == pattern(0, 32768));

    // The untracked form has no resume to serve, so after the same failure it must leave nothing,
    // not even the good first block.
    const std::string d = uniqueDirectory(local);
    EXPECT_EQ(engine.download(hostile, "/gap.bin", d + "/gap.bin").code(), "REMOTE_ERROR");
    EXPECT_TRUE(entriesOf(d).empty());
}

TEST_F(Sftp, AWithheldWriteAcknowledgementCutsTheRemoteFileToTheAcknowledgedPrefix)
{
    // Eight writes of 32 KiB; the second is refused after three later ones
    // were acknowledged.
    const std::string source = local + "/source.bin";
    writeRandomFile(source, 262144, 32);
    const auto reply = engine.uploadTracked(hostile, source, "/withheld.bin", 0, "withheld");
    EXPECT_EQ(reply.code(), "REMOTE_ERROR") << reply.describe();
    const std::string remote = readFile(env["HOME_HOSTILE"] + "/withheld.bin.withheld.part");
    // The second write covers 32,768 to 65,535. Those after it had already extended the file, so
    // the engine must shorten it: otherwise its size would suggest that the refused range was
    // there.
    EXPECT_EQ(remote.size(), 32768u);
    EXPECT_TRUE(remote == readFile(source).substr(0, 32768));
}

TEST_F(Sftp, StallsEndAfterTheConnectionTimeOutAndNameWhatHappened)
{
    constexpr int kTimeout = 4;
    ASSERT_TRUE(engine.setConnectionTimeout(kTimeout).ok());
    const std::string source = local + "/source.bin";
    // The source is far larger than the four writes acknowledged, 131,072 bytes, so the upload is
    // bound to be waiting when the server stops.
    writeRandomFile(source, 20'000'000, 33);

    // Uploads: the server acknowledges four writes, then reads no more or
    // ends the session. Each starts on a pooled connection: a time-out must not
    // be retried on a fresh one.
    struct Case
    {
        const char* remote;
        const char* code;
        // The expected text begins with "ime-out", so it matches with either a capital or a small
        // first letter.
        const char* names; // in the message
    };
    for (const Case& c : {Case{"/stall.bin", "TIMEOUT", "ime-out while writing"},
                          Case{"/closing.bin", "CONNECTION_FAILED", "connection closed"}}) {
        SCOPED_TRACE(c.remote);
        // The listing leaves a connection in the pool for the upload to take, which is the
        // situation where a retry on a fresh connection would be tempting.
        ASSERT_TRUE(engine.list(hostile, "/hostile").ok());
        const auto start = std::chrono::steady_clock::now();
        const int64_t port = engine.startUploadTracked(hostile, source, c.remote, 0, "stall-up");
        uint64_t seen = 0;
        while (engine.deliveries(port) == 0) {
            const auto progress = engine.transferProgress("stall-up");
            // Progress becomes null once the transfer is gone, so the highest value seen is kept
            // rather than the last one read.
            if (!progress.value.isNull())
                seen = std::max(seen, progress.value.asList()[0].asU64());
            std::this_thread::yield();
        }
        const auto reply = engine.wait(port);
        const double elapsed = secondsSince(start);
        EXPECT_EQ(reply.code(), c.code) << reply.describe();
        EXPECT_NE(reply.message().find(c.names), std::string::npos) << reply.message();
        EXPECT_TRUE(reply.transferred().has_value());
        if (std::string(c.code) == "TIMEOUT") {
            // A closed session may end the upload before its last acknowledgements
            // are read; a stalled one always reads them.
            EXPECT_EQ(seen, 4u * 32768) << "progress did not follow the acknowledged bytes";
            EXPECT_EQ(reply.transferred(), 4u * 32768);
            EXPECT_GE(elapsed, kTimeout);
            // The upper bound rules out a hidden second try: one stall lasts about 4 seconds, two
            // would need at least 8, and the limit is 7.5.
            EXPECT_LT(elapsed, kTimeout + 3.5) << "the stall outlasted the time-out";
        }
    }

    // Download: no read is ever answered.
    const auto start = std::chrono::steady_clock::now();
    const auto reply = engine.download(hostile, "/stall-read.bin", local + "/stall.bin");
    const double elapsed = secondsSince(start);
    EXPECT_EQ(reply.code(), "TIMEOUT") << reply.describe();
    EXPECT_NE(reply.message().find("ime-out while reading"), std::string::npos) << reply.message();
    EXPECT_GE(elapsed, kTimeout);
    EXPECT_LT(elapsed, kTimeout + 3.5) << "the stall outlasted the time-out";
}

TEST_F(Sftp, CommandsRunOnHostsWithoutSftp)
{
    Server plain = server;
    plain.port = env.port("SSH_NOSFTP_PORT");
    // Trust is kept per port, so this second server needs its own entry although it uses the same
    // host key.
    ASSERT_TRUE(engine.trustHost("127.0.0.1", plain.port, "ssh", sshFingerprint(env["HOST_KEY_PUB"])).ok());
    auto reply = engine.execute(plain, "printf hello; exit 4");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(wire::expectRecord(reply.value, 3)[0].asInt(), 4);
    EXPECT_EQ(wire::expectRecord(reply.value, 3)[1].asText(), "hello");
    // The control: this host really has no SFTP, and its connection stays
    // good for commands after a file operation found that out.
    EXPECT_EQ(engine.list(plain, dir).code(), "NOT_SUPPORTED");
    // The order of command, file operation and command matters: the failed listing in between must
    // not spoil the connection for what follows.
    reply = engine.execute(plain, "printf again");
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(wire::expectRecord(reply.value, 3)[1].asText(), "again");
}

// Saving writes a new file and puts it in the old one's place, so properties tied to the old file
// have to be carried over. Each row checks the content, the mode, the inode and the absence of
// leftovers.
TEST_F(Sftp, SavingReplacesTheWholeFileAndKeepsItsModeAndLinks)
{
    const std::string next = local + "/next.bin";
    writeRandomFile(next, 300'001, 20);
    struct Case
    {
        const char* what;
        std::optional<uint32_t> modeBefore; // absent: no such file yet
        bool throughLink;                   // saved through a link to the file
        uint32_t directoryMode;
        const char* code; // the error expected, or null
        uint32_t modeAfter;
        std::optional<bool> replaced; // a new file took the old one's place
    };
    // Replacing a file by renaming needs write permission on the directory alone, so the 0444 row
    // would succeed unless the engine respects the mode of the file itself. That row expects a
    // refusal with the old file in place.
    const Case cases[] = {
        {"existing file", 0640, false, 0755, nullptr, 0640, true},
        {"new file", std::nullopt, false, 0755, nullptr, 0644, std::nullopt},
        {"link to a file", 0600, true, 0755, nullptr, 0600, true},
        {"read-only file", 0444, false, 0755, "PERMISSION_DENIED", 0444, false},
        // Never written in place: a failure midway would destroy the file.
        {"directory that takes no new file", 0664, false, 0555, "PERMISSION_DENIED", 0664, false},
    };
    for (const auto& c : cases) {
        const std::string d = uniqueDirectory(dir, env["USER_PASSWORD"]);
        const std::string file = d + "/file.txt";
        if (c.modeBefore) {
            writeRandomFile(file, 5'000, 21);
            chownTo(file, env["USER_PASSWORD"]);
            // The mode is set after the change of owner, and the directory's mode after its
            // contents are prepared, so each case meets exactly the permissions in its row.
            ASSERT_EQ(::chmod(file.c_str(), *c.modeBefore), 0);
        }
        const std::string saved = c.throughLink ? d + "/link" : file;
        if (c.throughLink) {
            // The link's target is relative, so it resolves inside this case's directory, and
            // saving through it has to reach file.txt there.
            ASSERT_EQ(::symlink("file.txt", saved.c_str()), 0);
        }
        ASSERT_EQ(::chmod(d.c_str(), c.directoryMode), 0);
        const std::string before = readFile(file);
        const auto inodeBefore = inodeOf(file);

        const auto reply = engine.upload(server, next, saved);
        ::chmod(d.c_str(), 0755);
        if (c.code != nullptr) {
            EXPECT_EQ(reply.code(), c.code) << c.what << ": " << reply.describe();
            EXPECT_TRUE(readFile(file) == before) << c.what;
        } else {
            ASSERT_TRUE(reply.ok()) << c.what << ": " << reply.describe();
            EXPECT_EQ(reply.value.asU64(), 300'001u) << c.what;
            EXPECT_TRUE(readFile(file) == readFile(next)) << c.what;
        }
        EXPECT_EQ(modeOf(file), c.modeAfter) << c.what;
        if (c.replaced) {
            // A different inode proves that a new file was put in place; the same one proves that
            // the refused save left the original. The new-file row has nothing to compare and
            // skips this.
            EXPECT_EQ(inodeOf(file) != inodeBefore, *c.replaced) << c.what;
        }
        if (c.throughLink) {
            struct stat st
            {
            };
            // lstat looks at the link itself. stat would follow it and see a regular file whether
            // or not the link had survived.
            EXPECT_TRUE(::lstat(saved.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                << c.what << ": the link was replaced";
        }
        EXPECT_TRUE(temporaryFilesIn(d).empty()) << c.what;
    }
}

TEST_F(Sftp, AFailedSaveLeavesTheFileAsItWasAndNoTemporaryFile)
{
    const std::string file = dir + "/file.txt";
    writeRandomFile(file, 100'000, 22);
    chownTo(file, env["USER_PASSWORD"]);
    const std::string before = readFile(file);
    const std::string source = local + "/big.bin";
    // The source is large enough for it to be cut while the save is still reading it, after part
    // of the content has already gone to the server.
    writeRandomFile(source, 128ull << 20, 23);

    const auto reply = saveWithSourceCutMidway(server, source, file, dir);
    // The source failed, not the connection, so the error names the local side.
    EXPECT_EQ(reply.code(), "LOCAL_IO_ERROR") << reply.describe();
    EXPECT_TRUE(readFile(file) == before) << "the failed save changed the file";
    EXPECT_TRUE(temporaryFilesIn(dir).empty());
    EXPECT_TRUE(engine.list(server, dir).ok());
}

TEST_F(Sftp, NamesThatAreNotUtf8CanBeActedOn)
{
    // The directory is the same whether reached through the server or directly on disk, so names
    // created locally can be acted on remotely and the effect checked in place.
    expectNonUtf8NamesWork(engine, server, dir, dir, env["USER_PASSWORD"]);
}
