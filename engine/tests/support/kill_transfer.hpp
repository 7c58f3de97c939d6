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

// Runs a tracked transfer in a process of its own (transfer_child) and kills
// it with SIGKILL as soon as it reports mark bytes done. Returns the last
// count it reported; fails the test when the transfer ended first.
inline uint64_t killTransferAt(const std::string& direction, const std::string& user, const std::string& remote,
                        const std::string& local, uint64_t offset, const std::string& id, uint64_t mark,
                        const std::string& logFile) {
  const std::vector<std::string> args = {
      PELARIM_TRANSFER_CHILD, direction, user, remote, local, std::to_string(offset), id};
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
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
  FILE* out = ::fdopen(fds[0], "r");
  char line[512] = {};
  uint64_t seen = 0;
  bool killed = false;
  while (std::fgets(line, sizeof line, out) != nullptr) {
    if (std::strncmp(line, "end ", 4) == 0) break;
    seen = std::strtoull(line, nullptr, 10);
    if (seen >= mark) {
      killed = ::kill(pid, SIGKILL) == 0;
      break;
    }
  }
  std::fclose(out);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(killed) << "the transfer ended before " << mark << " bytes: " << line << readFile(logFile);
  return seen;
}

}  // namespace pelarim::test
