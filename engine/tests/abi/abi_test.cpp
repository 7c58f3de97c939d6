// The C ABI without a network: symbols, allocators, synchronous calls, and the
// exactly-once answer of asynchronous calls that fail early.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "support/engine_client.hpp"

using namespace pelarim::test;
namespace wire = pelarim::wire;

namespace {
// A peer that completes the TCP handshake and then never says a word.
class SilentPeer
{
public:
    SilentPeer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(m_fd, 64), 0);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~SilentPeer() { ::close(m_fd); }
    uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};
} // namespace

namespace {
// The build-consistency value worked out again from pelarim.h as it lies in
// the source tree: FNV-1a over every declaration of its four symbol lists
// (white space dropped, "name ret (params);" per entry, lists joined by "|"),
// then the codec version and the wire layout, four bytes each.
uint32_t contentHashOfHeaderFile(const std::string& path)
{
    std::ifstream in(path);
    std::string header((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The body of "#define NAME(X)": its lines up to the first without a
    // trailing backslash, without white space.
    const auto body = [&](const std::string& name) {
        const size_t start = header.find("#define " + name + "(X)");
        EXPECT_NE(start, std::string::npos) << name;
        size_t pos = header.find('\n', start) + 1;
        std::string out;
        for (;;) {
            const size_t end = header.find('\n', pos);
            std::string line = header.substr(pos, end - pos);
            const bool more = line.find_last_not_of(" \t") != std::string::npos &&
                              line[line.find_last_not_of(" \t")] == '\\';
            for (char c : line) {
                if (c != ' ' && c != '\t' && c != '\\')
                    out.push_back(c);
            }
            if (!more)
                return out;
            pos = end + 1;
        }
    };
    // "X(a,b,(c))X(d,(e))" -> "ab(c);d(e);"
    const auto declarations = [](const std::string& list) {
        std::string out;
        int depth = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            const char c = list[i];
            if (depth == 0 && c == 'X' && i + 1 < list.size() && list[i + 1] == '(') {
                ++i;
                depth = 1;
                continue;
            }
            if (c == '(')
                ++depth;
            if (c == ')' && --depth == 0) {
                out.push_back(';');
                continue;
            }
            if (!(c == ',' && depth == 1))
                out.push_back(c);
        }
        return out;
    };
    const std::string schema = declarations(body("QVLINK_RUNTIME_ENTRY_POINTS")) + "|" +
                               declarations(body("QVLINK_ALLOCATORS")) + "|" +
                               declarations(body("QVLINK_ASYNC_OPERATIONS")) + "|" +
                               declarations(body("QVLINK_SYNC_OPERATIONS"));
    EXPECT_NE(schema.find("list_directory(int64_tport_,"), std::string::npos) << schema;
    EXPECT_NE(schema.find("|get_transfer_progress("), std::string::npos) << schema;
    uint32_t h = 2166136261u;
    const auto mix = [&h](uint32_t byte) {
        h ^= byte & 0xFFu;
        h *= 16777619u;
    };
    for (char c : schema)
        mix(static_cast<unsigned char>(c));
    const uint32_t layout[] = {1,
                               sizeof(wire_cst_list_prim_u_8_strict),
                               8,
                               sizeof(wire_cst_trusted_host),
                               8,
                               16,
                               24,
                               sizeof(wire_cst_list_trusted_host),
                               sizeof(qvlink_sync_reply)};
    for (uint32_t v : layout) {
        for (int i = 0; i < 4; ++i)
            mix(v >> (8 * i));
    }
    return h;
}
} // namespace

TEST(Abi, BuildConsistencyValueMatchesTheHeaders)
{
    // The built library against the header file, not a value against itself:
    // a library built from other declarations, or a value that leaves any of
    // them out, differs.
    const auto fromHeader = static_cast<int32_t>(contentHashOfHeaderFile(PELARIM_HEADER_FILE));
    EXPECT_EQ(qvlink_quorvanth_core_content_hash(), fromHeader);
    EXPECT_EQ(wire::kContentHash, fromHeader) << "the binding's value";
}

TEST(Abi, AllocatorsMakeZeroedListsOfTheAskedLength)
{
    EXPECT_EQ(qvlink_quorvanth_core_cst_new_list_prim_u_8_strict(-1), nullptr);
    EXPECT_EQ(qvlink_quorvanth_core_cst_new_list_trusted_host(-1), nullptr);
    auto* empty = qvlink_quorvanth_core_cst_new_list_prim_u_8_strict(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->len, 0);
    auto* hosts = qvlink_quorvanth_core_cst_new_list_trusted_host(3);
    ASSERT_NE(hosts, nullptr);
    EXPECT_EQ(hosts->len, 3);
    // Three elements are 96 bytes; ports at 8, 40 and 72.
    auto* base = reinterpret_cast<uint8_t*>(hosts->ptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&hosts->ptr[2].port) - base, 72);
    EXPECT_EQ(hosts->ptr[1].host, nullptr);
    // Handing both to the engine releases them (an empty text is valid).
    auto& engine = Engine::instance();
    hosts->ptr[0] = {text("a"), 1, text("ssh"), text("x")};
    hosts->ptr[1] = {text("b"), 2, text("tls"), text("y")};
    hosts->ptr[2] = {empty, 3, text("bogus"), text("z")};
    const int64_t port = engine.newPort();
    qvlink_quorvanth_core_wire__api__load_trusted_hosts(port, hosts);
    const auto reply = engine.wait(port);
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(reply.value.asInt(), 2); // the unknown kind guards nothing
}

TEST(Abi, SynchronousOperationsAnswerAtOnce)
{
    auto& engine = Engine::instance();
    const std::pair<const char*, bool> protocols[] = {
        {"sftp", true}, {"ftps", false}, {"ftp", false}, {"", false}};
    for (const auto& [name, supported] : protocols) {
        const auto reply = engine.isExtractSupported(name);
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(reply.value.asBool(), supported) << name;
    }
    EXPECT_TRUE(engine.transferProgress("nobody").value.isNull());
    EXPECT_FALSE(engine.cancelTransfer("nobody").value.asBool());
    for (uint32_t seconds : {0u, 5u, 600u, 100000u})
        EXPECT_TRUE(engine.setConnectionTimeout(seconds).ok());
}

TEST(Abi, FailuresWithoutNetworkAreErrorsWithTheirCodes)
{
    auto& engine = Engine::instance();
    Server ftp;
    ftp.protocol = "ftp";
    ftp.port = 1;
    auto reply = engine.extract(ftp, "/a.zip", std::nullopt);
    EXPECT_EQ(reply.code(), "NOT_SUPPORTED") << reply.describe();

    Server unknown;
    unknown.protocol = "gopher";
    reply = engine.list(unknown, "/");
    EXPECT_EQ(reply.code(), "INVALID_ARGUMENT") << reply.describe();

    reply = engine.trustHost("h", 22, "pgp", "x");
    EXPECT_EQ(reply.code(), "INVALID_ARGUMENT") << reply.describe();

    // A connection test reports every failure inside its result.
    reply = engine.testConnection(unknown);
    ASSERT_TRUE(reply.ok()) << reply.describe();
    const auto& result = wire::expectRecord(reply.value, 5);
    EXPECT_FALSE(result[0].asBool());
    EXPECT_TRUE(result[3].isNull());
}

TEST(Abi, ManyConcurrentCallsAreEachAnsweredExactlyOnce)
{
    auto& engine = Engine::instance();
    engine.setConnectionTimeout(5);
    // Port 1 on loopback refuses at once: every call fails, none may go unanswered.
    Server closed;
    closed.port = 1;
    closed.user = "nobody";
    std::vector<int64_t> ports;
    std::vector<std::thread> callers;
    std::mutex m;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                const int64_t p = engine.startList(closed, "/");
                std::lock_guard lock(m);
                ports.push_back(p);
            }
        });
    }
    for (auto& c : callers)
        c.join();
    for (int64_t p : ports) {
        const auto reply = engine.wait(p);
        EXPECT_EQ(reply.code(), "CONNECTION_FAILED") << reply.describe();
    }
    for (int64_t p : ports)
        EXPECT_EQ(engine.deliveries(p), 1);
    EXPECT_TRUE(engine.duplicatedPorts().empty());
}

TEST(Abi, TheConnectionTimeOutBoundsAPeerThatNeverAnswers)
{
    auto& engine = Engine::instance();
    SilentPeer peer;
    ASSERT_TRUE(engine.setConnectionTimeout(1).ok());
    for (const char* protocol : {"sftp", "ftp", "ftps"}) {
        Server s;
        s.port = peer.port();
        s.protocol = protocol;
        s.user = "nobody";
        const auto start = std::chrono::steady_clock::now();
        const auto reply = engine.list(s, "/");
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
                .count();
        EXPECT_EQ(reply.code(), "TIMEOUT") << protocol << ": " << reply.describe();
        EXPECT_LT(seconds, 10) << protocol;
    }
}

TEST(AbiDeathTest, ShutdownReturnsPromptlyWithCallsBlockedOnTheNetwork)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto& engine = Engine::instance();
            SilentPeer peer;
            engine.setConnectionTimeout(600);
            Server s;
            s.port = peer.port();
            s.protocol = "ftp";
            s.user = "nobody";
            for (int i = 0; i < 4; ++i)
                engine.startList(s, "/");
            const auto start = std::chrono::steady_clock::now();
            qvlink_quorvanth_core_new_shutdown_callback()();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
            // Nothing starts after shutdown, and the process ends normally. Well
            // under the workers' grace time: the blocked calls were cut loose.
            engine.startList(s, "/");
            std::exit(ms < 1500 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
