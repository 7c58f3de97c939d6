// Kills a tracked transfer run in a process of its own at a chosen point.
// Included by the suites that define PELARIM_TRANSFER_CHILD.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/integration.hpp"

namespace pelarim::test {

namespace detail {

struct Child {
  pid_t pid = -1;
  FILE* out = nullptr;  // what it prints
};

// Starts transfer_child with args, its output on a pipe and its errors in logFile.
inline Child startTransferChild(const std::vector<std::string>& args, const std::string& logFile) {
  std::vector<std::string> all = {PELARIM_TRANSFER_CHILD};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
  const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Dies with the test, and keeps away from CTest's output pipe.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(126);
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  ::close(log);
  return {pid, ::fdopen(fds[0], "r")};
}

}  // namespace detail

// Runs a tracked transfer in a process of its own (transfer_child) and kills
// it with SIGKILL as soon as it reports mark bytes done. Returns the last
// count it reported; fails the test when the transfer ended first.
inline uint64_t killTransferAt(const std::string& direction, const std::string& user, const std::string& remote,
                        const std::string& local, uint64_t offset, const std::string& id, uint64_t mark,
                        const std::string& logFile) {
  const detail::Child child =
      detail::startTransferChild({direction, user, remote, local, std::to_string(offset), id}, logFile);
  char line[512] = {};
  uint64_t seen = 0;
  bool killed = false;
  while (std::fgets(line, sizeof line, child.out) != nullptr) {
    if (std::strncmp(line, "end ", 4) == 0) break;
    seen = std::strtoull(line, nullptr, 10);
    if (seen >= mark) {
      killed = ::kill(child.pid, SIGKILL) == 0;
      break;
    }
  }
  std::fclose(child.out);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  EXPECT_TRUE(killed) << "the transfer ended before " << mark << " bytes: " << line << readFile(logFile);
  return seen;
}

// Runs a tracked download from server (sshd, or sshd behind a proxy) into
// part in a process of its own that is killed with SIGKILL by the write that
// would take part past size bytes: the kill follows the bytes on disk,
// whatever the engine reports, and cuts that write at size. Fails the test
// when the download ended otherwise.
inline void killDownloadAtSize(const Server& server, const std::string& remote, const std::string& part,
                               uint64_t offset, const std::string& id, uint64_t size, const std::string& logFile) {
  const std::string login = server.user + ":" + std::to_string(server.port);
  const detail::Child child = detail::startTransferChild(
      {"get", login, remote, part, std::to_string(offset), id, std::to_string(size)}, logFile);
  std::string printed;
  char line[512];
  while (std::fgets(line, sizeof line, child.out) != nullptr) printed += line;
  std::fclose(child.out);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the download was not killed at " << size << " bytes: " << printed << readFile(logFile);
}

}  // namespace pelarim::test
