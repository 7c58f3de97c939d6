// Runs one tracked SFTP transfer through the engine and prints its progress,
// one line per change, so a test can kill this process with SIGKILL at a
// chosen point of a transfer. Ends with a line "end <reply>".
// Usage: transfer_child get|put USER REMOTE LOCAL OFFSET ID
#include <cstdio>
#include <string>
#include <thread>

#include "support/engine_client.hpp"
#include "support/test_env.hpp"

using namespace pelarim::test;

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: transfer_child get|put USER REMOTE LOCAL OFFSET ID\n");
    return 2;
  }
  const std::string direction = argv[1], remote = argv[3], local = argv[4], id = argv[6];
  Engine& engine = Engine::instance();
  engine.setConnectionTimeout(120);
  trustSshd();
  Server server = ServerEnv::get().sftpPassword();
  server.user = argv[2];
  const uint64_t offset = std::stoull(argv[5]);
  const int64_t port = direction == "get" ? engine.startDownloadTracked(server, remote, local, offset, id)
                                          : engine.startUploadTracked(server, local, remote, offset, id);
  uint64_t last = ~0ull;
  while (engine.deliveries(port) == 0) {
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
