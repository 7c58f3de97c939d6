// quorvanth-account-service: the local account service.
//
//   quorvanth-account-service [serve] [--data-dir DIR] [--port N] [--quiet] [limits, see --help]
//   quorvanth-account-service mark-reset-required EMAIL [--data-dir DIR]
//
// "serve" prints the API base and the certificate authority to trust on
// stdout, one NAME=value line each, once it listens; scripts read them there.
#include "account_server.h"
#include "data_dir.h"
#include "database.h"
#include "request_body.h"
#include "service_log.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <malloc.h>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace quorvanth::account;

namespace {

// What parse() found, read by both commands. An empty optional means the option was not given, so
// the default applies where the value is used.
struct CommandLine
{
    std::string command = "serve";
    std::vector<std::string> arguments;
    std::optional<std::filesystem::path> dataDir;
    int port = 0;
    bool quiet = false;
    ConnectionLimits connections;
    StorageQuota quota;
    std::vector<std::string> trustedProxies;
    std::optional<long long> signUpsPerHour, signInsPerHour, bodiesPerHour;
};

// A whole number in [minimum, maximum], or nothing.
std::optional<long long> number(const char* text, long long minimum, long long maximum)
{
    try {
        std::size_t used = 0;
        const long long value = std::stoll(text, &used);
        // stoll stops at the first character it cannot use, so the whole text must have been
        // consumed: "12x" leaves used at 2 against a length of 3 and is refused.
        if (used != std::strlen(text) || value < minimum || value > maximum)
            return std::nullopt;
        return value;
    } catch (const std::exception&) {
        // stoll throws both when there are no digits and when the value does not fit a long long;
        // either way the caller sees nothing.
        return std::nullopt;
    }
}

// The caller picks the stream: stdout when help was asked for, stderr when the command line was
// wrong.
void printUsage(std::FILE* out)
{
    std::fputs("usage: quorvanth-account-service [serve] [--data-dir DIR] [--port N] [--quiet] [LIMITS]\n"
               "       quorvanth-account-service mark-reset-required EMAIL [--data-dir DIR]\n"
               "\n"
               "serve: runs the account service over HTTPS on 127.0.0.1 (port 0 or none: a free one)\n"
               "  and prints QUORVANTH_ACCOUNT_API_URL=... and QUORVANTH_ACCOUNT_CA_FILE=... on stdout.\n"
               "  LIMITS: --max-connections N (256), --max-connections-per-peer N (64),\n"
               "  --head-timeout-ms N (10000), --quota-records N (10000), --quota-bytes N (16 MiB).\n"
               "  Per client address, at once and again each hour: --sign-ups-per-hour N (5 at once,\n"
               "  20 an hour), --sign-ins-per-hour N (30, 600), --bodies-per-hour N (requests with a\n"
               "  body and no valid access token: 120, 7200).\n"
               "  --trusted-proxy ADDRESS: a reverse proxy whose X-Real-IP header names the client\n"
               "  (per-address limits count that address); may be given more than once.\n"
               "mark-reset-required: the account's next sign-in must make new end-to-end keys.\n"
               "Data (database, certificate, outbox of e-mails) lives in DIR, by default\n"
               "$XDG_DATA_HOME/quorvanth-account.\n",
               out);
}

// Makes one pass, so options may stand before or after the command. A value that is out of range
// or an unknown option gives nothing, and main() turns that into the usage text and exit status 2.
std::optional<CommandLine> parse(int argc, char** argv)
{
    CommandLine line;
    bool commandSeen = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--data-dir" && i + 1 < argc) {
            line.dataDir = argv[++i];
        } else if (arg == "--port" && i + 1 < argc) {
            // Port 0 is valid and asks for a free port.
            const auto port = number(argv[++i], 0, 65535);
            if (!port)
                return std::nullopt;
            line.port = static_cast<int>(*port);
        } else if ((arg == "--max-connections" || arg == "--max-connections-per-peer" ||
                    arg == "--head-timeout-ms" || arg == "--quota-records" || arg == "--quota-bytes") &&
                   i + 1 < argc) {
            // Zero is refused for all five limits. The same number() check serves counts, bytes
            // and milliseconds, and the chain below only decides which field receives the value.
            const auto value = number(argv[++i], 1, 1LL << 40);
            if (!value)
                return std::nullopt;
            const auto n = static_cast<std::size_t>(*value);
            if (arg == "--max-connections")
                line.connections.maxConnections = n;
            else if (arg == "--max-connections-per-peer")
                line.connections.maxPerPeer = n;
            else if (arg == "--head-timeout-ms")
                line.connections.headDeadline = std::chrono::milliseconds(*value);
            else if (arg == "--quota-records")
                line.quota.records = n;
            else
                line.quota.bytes = n;
        } else if ((arg == "--sign-ups-per-hour" || arg == "--sign-ins-per-hour" ||
                    arg == "--bodies-per-hour") &&
                   i + 1 < argc) {
            // The nested conditional below yields a reference to one of the three optionals, so
            // the assignment fills the one that belongs to the option.
            const auto value = number(argv[++i], 1, 1LL << 30);
            if (!value)
                return std::nullopt;
            (arg == "--sign-ups-per-hour"   ? line.signUpsPerHour
             : arg == "--sign-ins-per-hour" ? line.signInsPerHour
                                            : line.bodiesPerHour) = *value;
        } else if (arg == "--trusted-proxy" && i + 1 < argc) {
            line.trustedProxies.push_back(argv[++i]);
        } else if (arg == "--help" || arg == "-h") {
            // Help replaces a command already read, and since commandSeen is set, a later word
            // cannot replace it. Parsing goes on, so a bad option after --help still gives
            // nothing.
            line.command = "help";
            commandSeen = true;
        } else if (arg == "--quiet") {
            line.quiet = true;
        } else if (!arg.empty() && arg[0] == '-') {
            // This branch must stay after the known options. It also catches an option that needs
            // a value but comes last: "--port" at the end fails its i + 1 < argc test and ends up
            // here.
            return std::nullopt;
        } else if (!commandSeen) {
            // The first bare word is taken as the command without checking it; main() deals with
            // names it does not know.
            line.command = arg;
            commandSeen = true;
        } else {
            line.arguments.push_back(arg);
        }
    }
    return line;
}

int serve(const CommandLine& line)
{
    // Signals are taken by one thread with sigwait, so every other thread
    // (the server's workers inherit this mask) runs undisturbed.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // This has to come before the server is built and the waiter is started. A thread begun with
    // these signals unblocked could receive one, and the default action would end the process
    // without a clean stop.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SystemClock clock;
    ServiceConfig config;
    config.dataDir = line.dataDir ? *line.dataDir : defaultDataDir();
    config.port = line.port;
    config.logRequests = !line.quiet;
    config.connections = line.connections;
    config.quota = line.quota;
    config.trustedProxies = line.trustedProxies;
    // Pairs each optional from the command line with the budget it overrides, so the loop below
    // leaves the configured defaults alone wherever the option is absent.
    const std::pair<const std::optional<long long>*, BudgetPolicy*> perAddress[] = {
        {&line.signUpsPerHour, &config.signUpsPerAddress},
        {&line.signInsPerHour, &config.signInsPerAddress},
        {&line.bodiesPerHour, &config.unauthenticatedBodiesPerAddress}};
    for (const auto& [perHour, policy] : perAddress) {
        if (*perHour) {
            // One number sets both the burst and the hourly refill: --sign-ins-per-hour 100 allows
            // 100 at once and gives back 100 an hour.
            policy->capacity = static_cast<double>(**perHour);
            policy->refillPerHour = static_cast<double>(**perHour);
        }
    }
    AccountServer server(config, clock);
    // Binding comes before the URL is printed, because with port 0 the real port is known only
    // once the socket is bound.
    server.bind();

    // endl flushes. Into a pipe stdout is normally buffered, so without it a script waiting for
    // these lines would see nothing while the server runs.
    std::cout << "QUORVANTH_ACCOUNT_API_URL=" << server.apiBaseUrl() << "\n"
              << "QUORVANTH_ACCOUNT_CA_FILE=" << server.tls().caFile.string() << std::endl;
    logLine(LogLevel::info, "listening on " + server.apiBaseUrl() + ", data in " + config.dataDir.string());

    // The waiter holds the server by reference, so it must be joined before this function returns
    // and the server is destroyed.
    std::thread waiter([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    server.run();
    // When the server ended on its own, the waiter still waits: wake it so it
    // is gone before the server is.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // A waiter woken by the line above also calls stop(), so stop() must accept a call after run()
    // has returned. If a signal had already woken it, the extra SIGTERM does no harm, since the
    // signal is blocked.
    waiter.join();
    logLine(LogLevel::info, "stopped");
    return 0;
}

int markResetRequired(const CommandLine& line)
{
    if (line.arguments.size() != 1) {
        printUsage(stderr);
        return 2;
    }
    // requireEmail reads a field of a JSON body, so the argument is wrapped as one. An exception
    // from it reaches main() and gives exit status 1.
    const std::string email = requireEmail(Json{{"email", line.arguments[0]}});
    const std::filesystem::path dir = line.dataDir ? *line.dataDir : defaultDataDir();
    // Checked before the Database is constructed, so a mistyped --data-dir is reported here.
    if (!std::filesystem::exists(dir / "account.sqlite")) {
        std::fprintf(stderr, "no account database in %s\n", dir.c_str());
        return 1;
    }
    SystemClock clock;
    Database database(dir / "account.sqlite");
    AccountStore store(database, clock, TokenLifetimes{});
    if (!store.markResetRequired(email)) {
        std::fprintf(stderr, "no account for %s\n", email.c_str());
        return 1;
    }
    std::printf("%s must reset its end-to-end keys at the next sign-in\n", email.c_str());
    return 0;
}

} // namespace

// Exit status is 0 for success or requested help, 1 for a failure while running and 2 for a wrong
// command line. The process-wide settings come first, before any file is written or thread
// started.
int main(int argc, char** argv)
{
    // Everything the service writes (database, keys, e-mails) is its owner's alone.
    ::umask(077);
    // Writing to a connection the peer has closed raises SIGPIPE, which would end the whole
    // service. Ignored, it becomes an ordinary write error on that connection.
    std::signal(SIGPIPE, SIG_IGN);
    // Large buffers (request bodies, pages of answers) are mapped of their own
    // and go back to the system when freed. Left to itself the allocator raises
    // this threshold after the first such buffer is freed, and from then on
    // keeps them in its per-thread pools, where a burst leaves them behind.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const std::optional<CommandLine> line = parse(argc, argv);
    if (!line || line->command == "help") {
        printUsage(line ? stdout : stderr);
        return line ? 0 : 2;
    }
    try {
        if (line->command == "serve")
            return serve(*line);
        if (line->command == "mark-reset-required")
            return markResetRequired(*line);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorvanth-account-service: %s\n", error.what());
        return 1;
    }
    // Reached only when the command is none of the known names.
    printUsage(stderr);
    return 2;
}
