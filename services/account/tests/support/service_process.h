#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quorvanth::account::test {

struct CommandResult
{
    int exitCode = -1;
    std::string output;
};

// Runs the program to its end and collects its stdout.
CommandResult runProgram(const std::string& program, const std::vector<std::string>& arguments);

// Variables given as "NAME=value" that replace or join the test's own environment.
using Environment = std::vector<std::string>;

// The service executable, started with `serve` and read until it says where it
// listens; stopped with SIGTERM.
class ServiceProcess
{
public:
    ServiceProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const Environment& environment = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Sends SIGTERM and waits; the exit code, or -1 when it did not exit normally.
    int stop();
    pid_t pid() const { return m_pid; }

    std::string apiUrl;
    std::filesystem::path caFile;
    int port = 0;

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
};

} // namespace quorvanth::account::test
