/*
 * Starts programs with their stdout on a pipe, either to collect all the output of a short run or
 * to keep a service running while a test uses it. Both ways share one spawn helper and one wait
 * helper. A service must first print its URL and then its CA file, one line each; the constructor
 * blocks until it has read them, so a finished object has its address and port filled in.
 */
#include "support/service_process.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvanth::account::test {
namespace {

pid_t spawnWithStdout(const std::string& program, const std::vector<std::string>& arguments, int& readEnd,
                      const Environment& environment = {})
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        bool replaced = false;
        // Names are compared up to '=', so a given "TZ=UTC" drops an inherited "TZ=" entry
        // whatever its value.
        for (const std::string& given : environment)
            replaced = replaced || given.substr(0, given.find('=')) == name;
        if (!replaced)
            variables.push_back(variable);
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    // These pointers reach into `variables`, which must not change until the spawn is done.
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order in the child: the pipe becomes stdout first, then both
    // original descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Takes a path without searching PATH, and returns the error number instead of setting errno.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // The parent's write end is closed as well, or reading would never reach the end of the
    // stream.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start " + program);
    }
    readEnd = fds[0];
    return pid;
}

// One line, read byte by byte so nothing after it is consumed; empty at the end of the stream.
std::string readLine(int fd)
{
    std::string line;
    char c = 0;
    while (true) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // A last line without a newline is still returned.
        if (n <= 0 || c == '\n')
            return line;
        line += c;
    }
}

// Gives -1 for a process ended by a signal, as for a failed wait.
int waitExit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string valueOf(const std::string& line, const std::string& name)
{
    if (line.rfind(name + "=", 0) != 0)
        throw std::runtime_error("the service printed \"" + line + "\" instead of " + name);
    return line.substr(name.size() + 1);
}

} // namespace

CommandResult runProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    int fd = -1;
    const pid_t pid = spawnWithStdout(program, arguments, fd);
    CommandResult result;
    char buffer[4096];
    ssize_t n = 0;
    // Drained before waiting: a child blocked on a full pipe would never exit.
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    result.exitCode = waitExit(pid);
    return result;
}

ServiceProcess::ServiceProcess(const std::string& program, const std::vector<std::string>& arguments,
                               const Environment& environment)
{
    m_pid = spawnWithStdout(program, arguments, m_stdout, environment);
    try {
        apiUrl = valueOf(readLine(m_stdout), "QUORVANTH_ACCOUNT_API_URL");
        caFile = valueOf(readLine(m_stdout), "QUORVANTH_ACCOUNT_CA_FILE");
        const auto colon = apiUrl.rfind(':');
        port = std::stoi(apiUrl.substr(colon + 1));
    } catch (...) {
        // A throwing constructor runs no destructor, so the child is ended here.
        stop();
        throw;
    }
}

ServiceProcess::~ServiceProcess()
{
    stop();
}

int ServiceProcess::stop()
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    const int code = waitExit(m_pid);
    // Makes a second stop() return -1 instead of signalling a pid that may since belong to another
    // process.
    m_pid = -1;
    ::close(m_stdout);
    return code;
}

} // namespace quorvanth::account::test
