// Runs one tracked SFTP transfer through the engine and prints its progress,
// one line per change, so a test can kill this process with SIGKILL at a
// chosen point of a transfer. Ends with a line "end <reply>".
// Usage: transfer_child get|put USER[:PORT] REMOTE LOCAL OFFSET ID [KILL_AT_SIZE]
// PORT: sshd's host key reached on another port (through a proxy).
// With KILL_AT_SIZE the process kills itself with SIGKILL in the first write
// that would take a file it writes (a download's partial file) past that
// many bytes: the bytes below stay written, the write is cut at the limit,
// and no count the engine keeps in memory after it is saved.
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "support/engine_client.hpp"
#include "support/test_env.hpp"

using namespace pelarim::test;

namespace {

void killSelf(int)
{
    ::kill(::getpid(), SIGKILL);
}

// Past the limit the kernel cuts the write short; the engine writes the rest
// at the limit, which raises SIGXFSZ in the writing thread.
bool killAtFileSize(rlim_t size)
{
    struct sigaction action
    {
    };
    action.sa_handler = killSelf;
    if (::sigaction(SIGXFSZ, &action, nullptr) != 0)
        return false;
    const rlimit limit{size, size};
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7 && argc != 8) {
        std::fprintf(stderr,
                     "usage: transfer_child get|put USER[:PORT] REMOTE LOCAL OFFSET ID [KILL_AT_SIZE]\n");
        return 2;
    }
    const std::string direction = argv[1], remote = argv[3], local = argv[4], id = argv[6];
    Engine& engine = Engine::instance();
    engine.setConnectionTimeout(120);
    Server server = ServerEnv::get().sftpPassword();
    const std::string user = argv[2];
    server.user = user.substr(0, user.find(':'));
    if (user.find(':') != std::string::npos)
        server.port = static_cast<uint16_t>(std::stoul(user.substr(user.find(':') + 1)));
    if (!engine.trustHost(server.host, server.port, "ssh", sshFingerprint(ServerEnv::get()["HOST_KEY_PUB"]))
             .ok()) {
        std::fprintf(stderr, "transfer_child: cannot trust port %u\n", server.port);
        return 2;
    }
    const uint64_t offset = std::stoull(argv[5]);
    if (argc == 8 && !killAtFileSize(std::stoull(argv[7]))) {
        std::perror("transfer_child: limit");
        return 2;
    }
    const int64_t port = direction == "get" ? engine.startDownloadTracked(server, remote, local, offset, id)
                                            : engine.startUploadTracked(server, local, remote, offset, id);
    uint64_t last = ~0ull;
    while (argc == 7 && engine.deliveries(port) == 0) {
        const auto progress = engine.transferProgress(id);
        if (!progress.value.isNull() && progress.value.asList()[0].asU64() != last) {
            last = progress.value.asList()[0].asU64();
            std::printf("%llu\n", static_cast<unsigned long long>(last));
            std::fflush(stdout);
        }
        std::this_thread::yield();
    }
    const auto reply = engine.wait(port);
    std::printf("end %s\n", reply.describe().c_str());
    return reply.ok() ? 0 : 1;
}
