// Round trip of `echo x`: a cancellable command on the engine's warm pooled
// session (what every console command is), next to `ssh host echo x` as a
// whole process and `ssh` over a held ControlMaster connection.
// Usage: console_bench HOST PORT USER KEY KNOWN_HOSTS HOST_FINGERPRINT [RUNS]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/engine_client.hpp"

// Each figure is a median of wall-clock samples taken one after another. The engine loop sends a
// command with a port number and blocks until the reply for that port arrives, while both ssh
// loops spawn a child and reap it, so their samples include process start. The host has to be
// trusted before the first engine command, and the master connection has to be up before the third
// loop. A failed command in a timed loop ends the program, so no median is built from partial
// samples.
extern char** environ;

using Clock = std::chrono::steady_clock;
using pelarim::test::Engine;
using pelarim::test::text;

namespace {

// Sorts its own copy and needs at least one sample. An even count averages the two middle values:
// with 20 samples, those at indexes 9 and 10.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs argv to its end with its output discarded; false when it failed.
bool run(const std::vector<std::string>& args)
{
    // These pointers borrow the strings in args, which must stay alive and unchanged until the
    // spawn returns.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The spawn call finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is redirected, so the child's error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Searches PATH for the program and returns the error number directly instead of setting
    // errno.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal counts as failed, as does one with a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s HOST PORT USER KEY KNOWN_HOSTS HOST_FINGERPRINT [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string host = argv[1], port = argv[2], user = argv[3], key = argv[4], known = argv[5];
    const int runs = argc > 7 ? std::atoi(argv[7]) : 20;
    Engine& engine = Engine::instance();
    if (!engine.trustHost(host, static_cast<uint16_t>(std::atoi(port.c_str())), "ssh", argv[6]).ok())
        return 1;

    // Shared by reference with the lambda, so no two commands carry the same id: warming up uses
    // bench-1 to bench-3 and the first timed command is bench-4.
    int id = 0;
    const auto roundTrip = [&] {
        const int64_t p = engine.newPort();
        const std::string commandId = "bench-" + std::to_string(++id);
        qvlink_quorvanth_core_wire__api__execute_ssh_command_cancellable(
            p, text(host), static_cast<uint16_t>(std::atoi(port.c_str())), text(user), text(""),
            text("echo x"), text(key), nullptr, text(commandId));
        // Blocks until the reply is in, which makes a sample cover the whole round trip.
        return engine.wait(p).ok();
    };
    for (int i = 0; i < 3; ++i)
        if (!roundTrip())
            return 1; // warm: the session is in the pool
    std::vector<double> console;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (!roundTrip())
            return 1;
        console.push_back(msSince(start));
    }

    // BatchMode makes ssh fail instead of stopping at a prompt, which would hang the run or be
    // timed as part of it.
    const std::vector<std::string> ssh = {"ssh",
                                          "-i",
                                          key,
                                          "-p",
                                          port,
                                          "-o",
                                          "BatchMode=yes",
                                          "-o",
                                          "UserKnownHostsFile=" + known,
                                          "-o",
                                          "StrictHostKeyChecking=yes"};
    const auto sshWith = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = ssh;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    std::vector<double> process;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (!run(sshWith({user + "@" + host, "echo", "x"})))
            return 1;
        process.push_back(msSince(start));
    }

    // The process id keeps two benches running at once from sharing a control socket.
    const std::string socket = "/tmp/qv-console-bench-" + std::to_string(::getpid());
    // With -f, ssh goes to the background only after it has authenticated, so run returns once the
    // connection is usable, and its set-up stays out of the samples.
    if (!run(sshWith({"-M", "-S", socket, "-o", "ControlPersist=60", "-fN", user + "@" + host})))
        return 1;
    std::vector<double> master;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (!run(sshWith({"-S", socket, user + "@" + host, "echo", "x"})))
            return 1;
        master.push_back(msSince(start));
    }
    run(sshWith({"-S", socket, "-O", "exit", user + "@" + host}));

    const double c = median(console), s = median(process), m = median(master);
    std::printf("runs: %d\n", runs);
    std::printf("console (engine, warm session): %.2f ms\n", c);
    // The factor is relative to the console median: 100 ms against 2 ms prints 50.0x.
    std::printf("ssh host echo x (new process):  %.2f ms (%.1fx the console)\n", s, s / c);
    std::printf("ssh over a ControlMaster:       %.2f ms (%.1fx the console)\n", m, m / c);
    return 0;
}
