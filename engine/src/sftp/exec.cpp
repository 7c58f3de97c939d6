// Remote commands through an exec channel of the pooled session.
#include <csignal>
#include <cstring>
#include <memory>

#include <libssh/callbacks.h>

#include "core/api_error.hpp"
#include "core/text.hpp"
#include "runtime/runtime.hpp"
#include "sftp/sftp_session.hpp"

namespace pelarim::sftp {

namespace {
// Output beyond this is refused rather than held in memory.
constexpr size_t kMaxOutput = 64u * 1024 * 1024;

struct ChannelCloser
{
    void operator()(ssh_channel channel) const
    {
        if (ssh_channel_is_open(channel))
            ssh_channel_close(channel);
        ssh_channel_free(channel);
    }
};

// Signal names as the SSH protocol sends them; others answer no number.
int signalNumber(const std::string& name)
{
    static const struct
    {
        const char* name;
        int number;
    } known[] = {{"ABRT", SIGABRT}, {"ALRM", SIGALRM}, {"FPE", SIGFPE},   {"HUP", SIGHUP},
                 {"ILL", SIGILL},   {"INT", SIGINT},   {"KILL", SIGKILL}, {"PIPE", SIGPIPE},
                 {"QUIT", SIGQUIT}, {"SEGV", SIGSEGV}, {"TERM", SIGTERM}, {"USR1", SIGUSR1},
                 {"USR2", SIGUSR2}};
    for (const auto& k : known) {
        if (name == k.name)
            return k.number;
    }
    return -1;
}

void onExitSignal(ssh_session, ssh_channel, const char* signal, int, const char*, const char*, void* userdata)
{
    *static_cast<std::string*>(userdata) = signal != nullptr ? signal : "";
}

bool stopRequested(const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load();
}

// OpenSSH delivers a "signal" request to the session's whole process group,
// so `sleep`, `tail -f` and what a shell started end with it. Closing the
// channel alone would leave a silent command running.
void endRemoteCommand(ssh_channel channel)
{
    if (!ssh_channel_is_open(channel))
        return;
    ssh_channel_request_send_signal(channel, "TERM");
    ssh_channel_send_eof(channel);
    ssh_channel_close(channel);
}

void append(std::string& out, const char* data, int n)
{
    if (out.size() + static_cast<size_t>(n) > kMaxOutput) {
        throw ApiError(code::kOutputTooLarge, "The command printed more than 64 MiB");
    }
    out.append(data, static_cast<size_t>(n));
}
} // namespace

CommandResult SftpSession::execute(const std::string& command, const std::atomic<bool>* stop)
{
    ssh_session session = m_ssh->handle();
    // Declared before the channel, so it outlives it.
    std::string exitSignal;
    ssh_channel_callbacks_struct callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.userdata = &exitSignal;
    callbacks.channel_exit_signal_function = &onExitSignal;
    ssh_callbacks_init(&callbacks);
    std::unique_ptr<std::remove_pointer_t<ssh_channel>, ChannelCloser> channel(ssh_channel_new(session));
    if (!channel)
        throw ConnectionLost("Cannot create an SSH channel");
    ssh_set_channel_callbacks(channel.get(), &callbacks);
    // A stopped channel lives on in libssh until the server's close arrives,
    // and its late "exit-signal" would reach these callbacks after this frame
    // is gone (and write into a later command's frame in its place). They are
    // taken off the channel before it is let go.
    struct CallbacksRemover
    {
        ssh_channel channel;
        ssh_channel_callbacks callbacks;
        ~CallbacksRemover() { ssh_remove_channel_callbacks(channel, callbacks); }
    } remover{channel.get(), &callbacks};
    if (ssh_channel_open_session(channel.get()) != SSH_OK) {
        throw ConnectionLost(std::string("Cannot open an SSH channel: ") + ssh_get_error(session));
    }
    if (stopRequested(stop))
        throw ApiError(code::kCancelled, "The command was stopped before it started");
    const std::string line = text::portableShellLine(command);
    if (ssh_channel_request_exec(channel.get(), line.c_str()) != SSH_OK) {
        throw ApiError(code::kRemoteError,
                       std::string("The server refused the command: ") + ssh_get_error(session));
    }
    CommandResult result;
    char buffer[65536];
    // No overall time-out: a command may stay silent for as long as it needs.
    for (;;) {
        const int n = ssh_channel_read_timeout(channel.get(), buffer, sizeof buffer, 0, 250);
        if (n > 0)
            append(result.stdoutText, buffer, n);
        // Not ConnectionLost: the command may have run, so it must not run again.
        if (n == SSH_ERROR)
            throw ApiError(code::kConnectionFailed,
                           std::string("Connection lost during the command: ") + ssh_get_error(session));
        for (;;) {
            const int e = ssh_channel_read_nonblocking(channel.get(), buffer, sizeof buffer, 1);
            if (e == SSH_ERROR)
                throw ApiError(code::kConnectionFailed,
                               std::string("Connection lost during the command: ") + ssh_get_error(session));
            if (e <= 0)
                break;
            append(result.stderrText, buffer, e);
        }
        if (n <= 0 && (ssh_channel_is_eof(channel.get()) || !ssh_channel_is_open(channel.get())))
            break;
        if (runtime::isShutDown())
            throw ApiError(code::kCancelled, "The engine is shutting down");
        if (stopRequested(stop)) {
            endRemoteCommand(channel.get());
            throw ApiError(code::kCancelled, "The command was stopped");
        }
    }
    // Whatever stderr arrived together with the end of the output.
    for (;;) {
        const int e = ssh_channel_read_nonblocking(channel.get(), buffer, sizeof buffer, 1);
        if (e <= 0)
            break;
        append(result.stderrText, buffer, e);
    }
    result.exitCode = ssh_channel_get_exit_status(channel.get());
    if (!exitSignal.empty()) {
        const int number = signalNumber(exitSignal);
        result.exitCode = number > 0 ? 128 + number : -1;
    }
    if (ssh_channel_is_open(channel.get()))
        ssh_channel_send_eof(channel.get());
    return result;
}

} // namespace pelarim::sftp
