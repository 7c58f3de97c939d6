/*
 * Loads the key=value settings of the running test servers once per process and builds Server
 * logins for SFTP, FTPS and FTP from them. The shell-based helpers quote their arguments with shq
 * and go through run, which turns a non-zero exit into a test failure; fingerprints and ownership
 * changes rest on that pair. Directories made for a test are noted in a mutex-guarded list, which
 * a GoogleTest listener empties and deletes when the test ends. A missing setting or failed
 * command is recorded with ADD_FAILURE, so the caller carries on with an empty or partial result.
 */
#include "support/test_env.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace pelarim::test {

const ServerEnv& ServerEnv::get()
{
    // Built on the first call and not deleted, so the reference stays valid even during static
    // destruction. If the variable or the file is missing, the first caller's test records that
    // failure; later callers share the same empty map and fail at their lookups instead.
    static ServerEnv* env = [] {
        auto* e = new ServerEnv();
        const char* file = std::getenv("PELARIM_TEST_SERVERS");
        if (file == nullptr) {
            ADD_FAILURE() << "PELARIM_TEST_SERVERS is not set: run through ctest, which starts the servers";
            return e;
        }
        std::ifstream in(file);
        if (!in)
            ADD_FAILURE() << "cannot read " << file << ": the test servers did not start";
        std::string line;
        while (std::getline(in, line)) {
            // Splits at the first '=', so a value may contain more of them: "A=b=c" gives key A
            // and value "b=c". Lines without '=' are skipped, and a repeated key keeps its last
            // value.
            const auto eq = line.find('=');
            if (eq != std::string::npos)
                e->m_values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return e;
    }();
    return *env;
}

std::string ServerEnv::operator[](const std::string& key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end()) {
        ADD_FAILURE() << "servers.env has no " << key;
        return {};
    }
    return it->second;
}

uint16_t ServerEnv::port(const std::string& key) const
{
    // A missing key has already recorded a failure and comes back empty; stoi then throws
    // std::invalid_argument, so no Server is built with port 0.
    return static_cast<uint16_t>(std::stoi((*this)[key]));
}

Server ServerEnv::sftpPassword() const
{
    Server s;
    s.port = port("SSH_PORT");
    s.user = (*this)["USER_PASSWORD"];
    s.password = (*this)["PASSWORD"];
    return s;
}

Server ServerEnv::sftpKey(const std::string& keyVar, const std::string& passphrase) const
{
    Server s;
    s.port = port("SSH_PORT");
    s.user = (*this)["USER_KEY"];
    s.keyPath = (*this)[keyVar];
    // An empty passphrase leaves the field at its default instead of setting it to an empty
    // string.
    if (!passphrase.empty())
        s.passphrase = passphrase;
    return s;
}

Server ServerEnv::ftps(const std::string& host) const
{
    Server s;
    s.host = host;
    s.port = port("FTPS_PORT");
    s.protocol = "ftps";
    s.user = (*this)["USER_PASSWORD"];
    s.password = (*this)["PASSWORD"];
    return s;
}

Server ServerEnv::ftp() const
{
    Server s;
    s.port = port("FTP_PORT");
    s.protocol = "ftp";
    s.user = (*this)["USER_PASSWORD"];
    s.password = (*this)["PASSWORD"];
    return s;
}

// Inside single quotes the shell takes every character literally except the quote itself. Each one
// therefore closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'. An
// empty string becomes '', which is still one argument.
std::string shq(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string run(const std::string& command)
{
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return {};
    }
    std::string out;
    char buffer[4096];
    size_t n;
    // Drains standard output to its end before pclose waits, so a command with much output is not
    // left blocked on a full pipe. Standard error is not captured.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // This is a wait status, not the bare exit code: on Linux an exit code of 1 shows up as 256.
    // Output read before a failure is still returned.
    const int status = ::pclose(pipe);
    if (status != 0)
        ADD_FAILURE() << command << " failed with status " << status;
    return out;
}

std::string sshFingerprint(const std::string& publicKeyFile)
{
    // ssh-keygen prints the key length first and the fingerprint second; the fingerprint keeps its
    // SHA256: prefix. After a failed command both words stay empty.
    std::istringstream in(run("ssh-keygen -l -E sha256 -f " + shq(publicKeyFile)));
    std::string bits, fingerprint;
    in >> bits >> fingerprint;
    return fingerprint;
}

std::string tlsFingerprint(const std::string& certificateFile)
{
    std::string out = run("openssl x509 -noout -fingerprint -sha256 -in " + shq(certificateFile));
    // Drops the label before '='. Without a '=' find gives npos, and npos + 1 wraps to 0, so the
    // whole output is kept.
    out = out.substr(out.find('=') + 1);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

namespace {

// The directories uniqueDirectory made during the running test. Each test's
// go when it ends, whatever it left in them (a killed transfer's partial
// file, a server's temporary file): the large files of one run never pile up.
std::mutex g_madeMutex;
std::vector<std::string> g_made;

class RemoveDirectoriesOfEachTest : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::vector<std::string> made;
        {
            // Takes the whole list under the lock, so the slow deletions below run without holding
            // it.
            std::lock_guard lock(g_madeMutex);
            made.swap(g_made);
        }
        // Newest first, so a directory made inside another one goes before its parent.
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            std::error_code error;
            // The error_code form does not throw: a directory that cannot be removed is reported
            // on stderr and does not fail the test.
            std::filesystem::remove_all(*it, error);
            if (error)
                std::fprintf(stderr, "cannot remove %s: %s\n", it->c_str(), error.message().c_str());
        }
    }
};

// The initialiser registers the listener during static initialisation, so a test program needs no
// call in main. GoogleTest's listener list owns the object from then on, and the comma expression
// supplies the bool.
[[maybe_unused]] const bool g_removesDirectories =
    (::testing::UnitTest::GetInstance()->listeners().Append(new RemoveDirectoriesOfEachTest), true);

} // namespace

std::string uniqueDirectory(const std::string& parent, const std::string& owner)
{
    static std::mt19937_64 rng{std::random_device{}()};
    const std::string name = parent + "/t" + std::to_string(rng() % 1000000000);
    if (::mkdir(name.c_str(), 0755) != 0)
        ADD_FAILURE() << "cannot create " << name;
    {
        std::lock_guard lock(g_madeMutex);
        g_made.push_back(name);
    }
    if (!owner.empty())
        chownTo(name, owner);
    return name;
}

void writeRandomFile(const std::string& path, uint64_t size, uint32_t seed)
{
    // The same seed and size give the same bytes again on one machine, so a test can recreate the
    // content it expects.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937 rng(seed);
    std::string block(1 << 16, '\0');
    uint64_t left = size;
    while (left > 0) {
        for (size_t i = 0; i < block.size(); i += 4) {
            const uint32_t v = rng();
            std::memcpy(&block[i], &v, 4);
        }
        // The last block is cut to what is left: a size of 70000 writes 65536 and then 4464 bytes.
        // Size 0 still creates an empty file.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// An absent file reads as an empty string, just like an empty one; exists tells them apart.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

uint64_t fileSize(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

// lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
bool exists(const std::string& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

void chownTo(const std::string& path, const std::string& owner)
{
    // The colon with no group after it makes chown use the owner's login group as well.
    run("chown -R " + shq(owner + ":") + " " + shq(path));
}

uint32_t modeOf(const std::string& path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0)
        ADD_FAILURE() << "cannot stat " << path;
    // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
    return st.st_mode & 07777u;
}

uint64_t inodeOf(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_ino);
}

std::vector<std::string> temporaryFilesIn(const std::string& dir)
{
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".qv-") != std::string::npos && name.size() > 5 && name.ends_with(".part"))
            out.push_back(name);
    }
    return out;
}

Reply saveWithSourceCutMidway(const Server& s, const std::string& source, const std::string& remote,
                              const std::string& dirOnDisk)
{
    Engine& engine = Engine::instance();
    const int64_t port = engine.startUpload(s, source, remote);
    bool cut = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cut && engine.deliveries(port) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        for (const auto& name : temporaryFilesIn(dirOnDisk)) {
            // The temporary file can vanish between the listing and this query. On error file_size
            // returns the largest value, which is above 0, so ec has to be checked as well.
            if (std::filesystem::file_size(dirOnDisk + "/" + name, ec) > 0 && !ec) {
                std::filesystem::resize_file(source, 0);
                cut = true;
                break;
            }
        }
        std::this_thread::yield();
    }
    EXPECT_TRUE(cut) << "the upload ended before its source could be cut";
    // Waits even when nothing was cut, so the upload is not still running when the caller goes on.
    return engine.wait(port);
}

void trustSshd(const std::string& host)
{
    const auto& env = ServerEnv::get();
    // The fingerprint comes from the key file on disk, not from the connection. A failed assertion
    // below returns from this function alone, so a caller that must stop needs
    // ASSERT_NO_FATAL_FAILURE around the call.
    const auto reply =
        Engine::instance().trustHost(host, env.port("SSH_PORT"), "ssh", sshFingerprint(env["HOST_KEY_PUB"]));
    ASSERT_TRUE(reply.ok()) << reply.describe();
}

} // namespace pelarim::test
