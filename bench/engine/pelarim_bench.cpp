// Times engine operations through the C ABI, the way the app calls them.
//   pelarim_bench HOST PORT PROTOCOL USER PASSWORD KEY|- FINGERPRINT|- OP ARGS... [--repeat N]
// OP: get REMOTE LOCAL | put LOCAL REMOTE | list PATH (cold, then warm)
// Prints one line per run: "<op> <seconds> <MB/s or entries>".
#include <pelarim/pelarim.h>
#include <pelarim/reply_codec.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace wire = pelarim::wire;

namespace {
// Turns asynchronous engine calls into blocking ones. main passes a new port number with each
// request and sleeps in wait until post, the callback given to the engine, has stored the decoded
// reply under that port. The mutex guards the reply map, and the condition variable signals each
// arrival. The callback must be registered before the first request, and a given fingerprint is
// trusted before any timed operation. A reply other than success ends the process, so a printed
// line always stands for a completed run.
std::mutex g_mutex;
std::condition_variable g_cv;
std::map<int64_t, wire::Reply> g_replies;
// Only main's thread takes numbers from this counter, so it needs no lock.
int64_t g_port = 1;

int32_t post(int64_t port, const uint8_t* data, intptr_t len)
{
    // Decoded before the lock is taken, which keeps the locked section down to storing the result.
    auto reply = wire::decodeReply(data, static_cast<size_t>(len));
    std::lock_guard lock(g_mutex);
    g_replies[port] = std::move(reply);
    g_cv.notify_all();
    return 1;
}

wire::Reply wait(int64_t port)
{
    std::unique_lock lock(g_mutex);
    // The predicate also covers a reply that arrived before this call: the entry is already there,
    // so the wait ends at once.
    g_cv.wait(lock, [port] { return g_replies.count(port) > 0; });
    return g_replies[port];
}

wire_cst_list_prim_u_8_strict* text(const std::string& s)
{
    // The list carries its length in bytes and gets no terminating zero.
    auto* list = qvlink_quorvanth_core_cst_new_list_prim_u_8_strict(static_cast<int32_t>(s.size()));
    std::memcpy(list->ptr, s.data(), s.size());
    return list;
}

struct Target
{
    std::string host, protocol, user, password;
    uint16_t port;
    std::optional<std::string> key;
};

wire_cst_list_prim_u_8_strict* keyArg(const Target& t)
{
    return t.key ? text(*t.key) : nullptr;
}

// An error reply is a record of three fields whose second is the message; other unsuccessful
// replies are read as plain text.
void check(const wire::Reply& r, const char* what)
{
    if (r.replyKind() == wire::ReplyKind::Success)
        return;
    std::string message = r.replyKind() == wire::ReplyKind::Error ? wire::expectRecord(r.value, 3)[1].asText()
                                                                  : r.value.asText();
    std::fprintf(stderr, "%s failed: %s\n", what, message.c_str());
    std::exit(1);
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Gives 0 when the file can't be read by stat, which makes the printed rate 0.0.
uint64_t fileSize(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 10) {
        std::fprintf(
            stderr,
            "usage: %s HOST PORT PROTOCOL USER PASSWORD KEY|- FINGERPRINT|- OP ARGS... [--repeat N]\n",
            argv[0]);
        return 2;
    }
    // Values follow the member order of Target, not the command line, so the port from argv[2]
    // comes fifth.
    Target t{argv[1], argv[3], argv[4], argv[5], static_cast<uint16_t>(std::stoi(argv[2])), std::nullopt};
    if (std::string(argv[6]) != "-")
        t.key = argv[6];
    const std::string fingerprint = argv[7];
    const std::string op = argv[8];
    std::vector<std::string> args(argv + 9, argv + argc);
    int repeat = 1;
    // Recognised only as the last two arguments: "list /srv --repeat 3" leaves /srv as the sole
    // argument and sets repeat to 3.
    if (args.size() >= 2 && args[args.size() - 2] == "--repeat") {
        repeat = std::stoi(args.back());
        args.resize(args.size() - 2);
    }

    qvlink_quorvanth_core_store_post_fn(&post);
    qvlink_quorvanth_core_init_messaging();
    if (fingerprint != "-") {
        const int64_t p = g_port++;
        // sftp is checked against an SSH host key; every other protocol is trusted as TLS.
        const std::string kind = t.protocol == "sftp" ? "ssh" : "tls";
        qvlink_quorvanth_core_wire__api__trust_host(p, text(t.host), t.port, text(kind), text(fingerprint));
        check(wait(p), "trust");
    }
// A macro rather than stored values, so each request builds its own new argument buffers.
#define CONN text(t.host), t.port, text(t.protocol), text(t.user), text(t.password)
    for (int i = 0; i < repeat; ++i) {
        // A reused port would let wait return the previous run's reply immediately.
        const int64_t p = g_port++;
        const auto start = std::chrono::steady_clock::now();
        if (op == "get") {
            qvlink_quorvanth_core_wire__api__download_file_tracked(p, CONN, text(args[0]), text(args[1]),
                                                                   keyArg(t), nullptr, 0, text("bench"));
            check(wait(p), "get");
            const double s = seconds(start);
            // The size comes from the local file, here the second argument and for put the first.
            // 50,000,000 bytes in 2 s prints 25.0.
            std::printf("get %.3f %.1f\n", s, fileSize(args[1]) / s / 1e6);
        } else if (op == "put") {
            qvlink_quorvanth_core_wire__api__upload_file_tracked(p, CONN, text(args[0]), text(args[1]),
                                                                 keyArg(t), nullptr, 0, text("bench"));
            check(wait(p), "put");
            const double s = seconds(start);
            std::printf("put %.3f %.1f\n", s, fileSize(args[0]) / s / 1e6);
        } else if (op == "list") {
            qvlink_quorvanth_core_wire__api__list_directory(p, CONN, text(args[0]), keyArg(t), nullptr);
            const auto reply = wait(p);
            check(reply, "list");
            std::printf("list %.4f %zu\n", seconds(start), reply.value.asList().size());
        } else {
            std::fprintf(stderr, "unknown op %s\n", op.c_str());
            return 2;
        }
        // Shows each line as its run ends, even when output goes to a pipe.
        std::fflush(stdout);
    }
    return 0;
}
