// Load on the account service: N clients (one user each, default 50) push their
// list of 100 server records and fetch it back, over and over, for a fixed
// time. Reports requests/s and latency percentiles, and the same load against
// a bare HTTPS server of the same library answering canned bodies of the same
// size, so the ratio shows what the service's own work (tokens, SQLite, JSON) costs.
//
//   account_bench [--hostile] [--nginx] [seconds] [clients] [servers-per-list] [idle-sockets]
//
// With idle-sockets, that many TCP connections from another loopback address
// (127.0.0.2) are opened to the service before its run and never send a byte.
// --hostile: beside the clients, 4 addresses x 50 connections each of peers that
// never send a byte, that send a request head a byte a second, and that send a
// 64 KiB body a byte a second (12 addresses, 127.0.0.10-21); each connection is
// opened again as soon as it is ended. --nginx: clients and peers reach the
// service through the shipped nginx site, run as its notes say; the site's
// per-address limits are lifted like the service's, since all clients are one address.
// QUORVANTH_ACCOUNT_SERVICE_EXE names another service binary to run instead of
// the one built beside the benchmark (an older build, to compare with).
#include "crypto.h"
#include "iso_time.h"
#include "request_body.h"
#include "support/nginx_site.h"
#include "support/raw_client.h"
#include "support/service_process.h"

#include <httplib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quorvanth::account;
using Clock = std::chrono::steady_clock;

namespace {

// Starts the account service as a child process, signs up one user per client, times pushes and
// fetches from one thread per client, and then repeats that loop against this same binary started
// with --peer. A Target carries the port and CA file of the running server to the clients, while
// runLoad merges the per-thread Totals into one sorted set that the printed rows and the ratio are
// read from. The two runs follow each other, so they do not compete for the machine. The data
// directory has to last through both, since the peer loads its certificate from the tls folder in
// it.
struct Target
{
    int port = 0;
    std::string caFile;
};

// Each counted request adds one latency, so requests equals the size of latenciesMs. Errors are
// counted apart: a fetch answered with 200 but with a list of the wrong length adds to both
// requests and errors. The latencies are in order only in the merged result of runLoad, which
// percentile and printRow rely on.
struct Totals
{
    std::vector<double> latenciesMs;
    long requests = 0;
    long errors = 0;
    std::string firstError;
};

// The index varies the records: 0 is a favourite on ftps, 1 is plain sftp, 7 is a favourite on
// sftp. The revision moves last_connected and updated_at forward, and the payload is random on
// each call, so two pushes of the same uuid differ. The 220 random bytes become 296 base64
// characters.
std::string serverRecord(const std::string& uuid, int index, long revision)
{
    Json record = Json::object();
    record["uuid"] = uuid;
    record["name"] = "Server " + std::to_string(index);
    record["protocol"] = index % 3 == 0 ? "ftps" : "sftp";
    record["last_path"] = "/var/www/site-" + std::to_string(index);
    record["last_connected"] = formatIsoTime(1'790'000'000'000'000LL + revision * 1'000'000);
    record["is_favorite"] = index % 7 == 0;
    record["color"] = "#3b82f6";
    record["connection_timeout"] = 30;
    record["auto_reconnect"] = true;
    record["local_sync_folder"] = nullptr;
    record["remote_sync_folder"] = nullptr;
    record["created_at"] = formatIsoTime(1'780'000'000'000'000LL);
    record["updated_at"] = formatIsoTime(1'790'000'000'000'000LL + revision * 1'000'000);
    // An encrypted payload of host, user, password and key path is about this long.
    record["encrypted_data"] = base64Encode(randomBytes(220));
    return record.dump();
}

// The records are joined as text, with a comma before each one but the first, so an empty uuid
// list still gives a valid empty array.
std::string pushBody(const std::vector<std::string>& uuids, long revision)
{
    std::string body = R"({"servers":[)";
    for (std::size_t i = 0; i < uuids.size(); ++i) {
        if (i > 0)
            body += ',';
        body += serverRecord(uuids[i], static_cast<int>(i), revision);
    }
    return body + R"(],"device_id":"bench"})";
}

// The connection is opened by the first request, so that request's time includes the TLS
// handshake. Keep-alive lets later requests reuse it, and a read that stalls for 60 seconds ends
// as an error instead of hanging the thread.
std::unique_ptr<httplib::SSLClient> client(const Target& target)
{
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", target.port);
    c->set_ca_cert_path(target.caFile);
    c->enable_server_certificate_verification(true);
    c->set_keep_alive(true);
    c->set_read_timeout(60);
    return c;
}

// Returns the access token, or an empty string when there is no reply or the status is not 201;
// main looks for such empty strings before it starts the load. The index in the address keeps the
// users of one run apart.
std::string registerUser(const Target& target, int index)
{
    Json body = Json::object();
    body["email"] = "bench-" + std::to_string(index) + "-" + std::to_string(::getpid()) + "@example.com";
    body["auth_hash"] = base64Encode(randomBytes(32));
    body["encrypted_symmetric_key"] = base64Encode(randomBytes(60));
    body["key_salt"] = "c2FsdA==";
    body["name"] = nullptr;
    body["device_id"] = newUuid();
    body["device_name"] = "Linux";
    body["platform"] = "linux";
    auto c = client(target);
    const auto reply = c->Post("/api/auth/register-e2ee", body.dump(), "application/json");
    if (!reply || reply->status != 201)
        return {};
    return Json::parse(reply->body)["data"]["access_token"];
}

// Each token gets a thread with its own connection and uuids. The threads prepare first and wait
// for a common start, so setup does not eat into the measured time, and their results are merged
// after all have been joined.
Totals runLoad(const Target& target, const std::vector<std::string>& tokens, int seconds, int serversPerList)
{
    // Sized before any thread starts, so the references the threads take stay valid. Each thread
    // writes only its own element, which is why no lock is needed.
    std::vector<Totals> perClient(tokens.size());
    std::atomic<bool> go{false};
    const auto deadline = [&] { return Clock::now() + std::chrono::seconds(seconds); };
    std::atomic<long long> deadlineTicks{0};
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < tokens.size(); ++c) {
        threads.emplace_back([&, c] {
            Totals& totals = perClient[c];
            std::vector<std::string> uuids;
            for (int i = 0; i < serversPerList; ++i)
                uuids.push_back(newUuid());
            auto http = client(target);
            const httplib::Headers headers = {{"Authorization", "Bearer " + tokens[c]},
                                              {"X-Device-ID", "bench"}};
            while (!go)
                std::this_thread::yield();
            // Turns the shared tick count back into a time point. It may be read only after go has
            // been seen, because until then it can still be 0.
            const Clock::time_point end{Clock::duration{deadlineTicks.load()}};
            long revision = 0;
            auto fail = [&](const std::string& what) {
                ++totals.errors;
                if (totals.firstError.empty())
                    totals.firstError = what;
            };
            // The deadline is checked between rounds, so a push and fetch begun just before it are
            // still finished and counted.
            while (Clock::now() < end) {
                const std::string body = pushBody(uuids, ++revision);
                // The clock starts after the body has been built, which keeps the client's own
                // JSON work out of the latency.
                auto started = Clock::now();
                const auto pushed = http->Post("/api/sync/servers", headers, body, "application/json");
                // Requests and times count answered requests only: a refused
                // connection fails at once and would flatter both.
                if (pushed && pushed->status == 200) {
                    totals.latenciesMs.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - started).count());
                    ++totals.requests;
                }
                // A failed push is recorded but does not end the round; the fetch below is still
                // tried.
                if (!pushed || pushed->status != 200)
                    fail(pushed ? "push answered " + std::to_string(pushed->status)
                                : "push: " + to_string(pushed.error()));

                started = Clock::now();
                const auto fetched = http->Get("/api/sync/servers", headers);
                if (fetched && fetched->status == 200) {
                    totals.latenciesMs.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - started).count());
                    ++totals.requests;
                }
                if (!fetched || fetched->status != 200) {
                    fail(fetched ? "fetch answered " + std::to_string(fetched->status)
                                 : "fetch: " + to_string(fetched.error()));
                    // There is no usable body to parse after a failed fetch, and fetched itself
                    // may be empty.
                    continue;
                }
                // Parsing without exceptions gives a discarded value for broken JSON; an exception
                // leaving a thread would end the whole benchmark. Every round pushes the same
                // uuids, so the list is expected to stay at serversPerList records. The data key
                // is checked before it is read, since indexing a const object with a missing key
                // is undefined.
                const Json answer = Json::parse(fetched->body, nullptr, false);
                if (answer.is_discarded() || !answer.contains("data") ||
                    answer["data"].size() != static_cast<std::size_t>(serversPerList))
                    fail("fetch returned a list of another length");
            }
        });
    }
    // The deadline must be stored before go is set. In the other order a thread could read 0, take
    // the deadline as long past and leave without sending a request.
    deadlineTicks = deadline().time_since_epoch().count();
    go = true;
    for (auto& t : threads)
        t.join();
    Totals all;
    for (Totals& t : perClient) {
        all.requests += t.requests;
        all.errors += t.errors;
        if (all.firstError.empty())
            all.firstError = t.firstError;
        all.latenciesMs.insert(all.latenciesMs.end(), t.latenciesMs.begin(), t.latenciesMs.end());
    }
    // Percentiles are taken over the pooled requests of all clients, not averaged per client, so
    // the joined list has to be sorted as a whole.
    std::sort(all.latenciesMs.begin(), all.latenciesMs.end());
    return all;
}

// Picks the element at p times the size, rounded down: of 10 sorted values, 0.50 gives index 5,
// the sixth smallest. The cap matters for p = 1.0, where 10 would be one past the end and becomes
// 9. An empty list gives 0.
double percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const std::size_t index =
        std::min(sorted.size() - 1, static_cast<std::size_t>(p * static_cast<double>(sorted.size())));
    return sorted[index];
}

// The peer: the same HTTPS library and certificate, canned answers of the same size.
// It runs until the benchmark stops it with SIGTERM.
int runPeer(const std::string& tlsDir, int serversPerList)
{
    httplib::SSLServer server((tlsDir + "/server.pem").c_str(), (tlsDir + "/server-key.pem").c_str());
    // A pool thread stays with a kept-alive connection until it ends, so 64 threads give each of
    // the default 50 clients its own. With more than 64 clients the rest would wait for a
    // connection to close.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server.set_payload_max_length(1024 * 1024);
    server.set_keep_alive_max_count(1000);
    std::vector<std::string> uuids;
    for (int i = 0; i < serversPerList; ++i)
        uuids.push_back(newUuid());
    std::string list = "[";
    for (int i = 0; i < serversPerList; ++i)
        list += (i ? "," : "") + serverRecord(uuids[static_cast<std::size_t>(i)], i, 1);
    list += "]";
    // Both answers are built once, before the server listens, so a request costs the peer no JSON
    // work. The handlers hold references to these locals, which stay alive because
    // listen_after_bind blocks until the server ends.
    const std::string fetchAnswer =
        R"({"success":true,"data":)" + list + R"(,"timestamp":"2026-12-16T09:00:00.000000Z"})";
    const std::string pushAnswer =
        R"({"success":true,"data":{"synced":[],"deleted":[],"errors":[]},"timestamp":"2026-12-16T09:00:00.000000Z"})";
    server.Get("/api/sync/servers", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(fetchAnswer, "application/json");
    });
    server.Post("/api/sync/servers", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(pushAnswer, "application/json");
    });
    server.Post("/api/auth/register-e2ee", [](const httplib::Request&, httplib::Response& res) {
        res.status = 201;
        res.set_content(R"({"success":true,"data":{"access_token":"peer"}})", "application/json");
    });
    // The system picks the port, so it has to be bound before it can be printed. Output to a pipe
    // is buffered, and without the flush these lines would stay in the process while it blocks in
    // listen_after_bind.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::printf("QUORVANTH_ACCOUNT_API_URL=https://127.0.0.1:%d/api\nQUORVANTH_ACCOUNT_CA_FILE=%s/ca.pem\n",
                port, tlsDir.c_str());
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}

// Connections that never send a byte, from 127.0.0.2 (a peer of its own); closed with the vector.
std::vector<int> openIdleSockets(int port, int count)
{
    std::vector<int> sockets;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The source port stays 0, so the system picks a free one for each socket.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.2", &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        // The checks run in order, so bind and connect are tried only on a valid descriptor. A
        // failure is reported and skipped, which means the result can hold fewer sockets than
        // asked for.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            std::fprintf(stderr, "idle socket %d: %s\n", i, std::strerror(errno));
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        sockets.push_back(fd);
    }
    return sockets;
}

// Peers that hold connections without ever finishing a request.
class HostilePeers
{
public:
    // The values double as indexes into m_opened, so a new kind needs another counter there and a
    // place in the constructor's list.
    enum class Kind
    {
        Idle,
        SlowHead,
        SlowBody
    };
    // With 50 connections for each of 4 addresses, a kind holds up to 200 at a time and the three
    // kinds together up to 600.
    static constexpr int kAddressesPerKind = 4;
    static constexpr int kConnectionsPerAddress = 50;

    // Starts one thread per address: 10 to 13 are idle, 14 to 17 send slow heads and 18 to 21 slow
    // bodies. The threads start in the body, when the flag and counters they use are already
    // initialised.
    HostilePeers(int port, std::string caFile) : m_port(port), m_caFile(std::move(caFile))
    {
        int address = 10;
        for (const Kind kind : {Kind::Idle, Kind::SlowHead, Kind::SlowBody}) {
            for (int i = 0; i < kAddressesPerKind; ++i, ++address)
                m_threads.emplace_back(
                    [this, kind, address] { hold(kind, "127.0.0." + std::to_string(address)); });
        }
    }
    // Threads blocked in a handshake return once the service has gone, so
    // this outlives the service.
    ~HostilePeers()
    {
        m_stop = true;
        for (auto& thread : m_threads)
            thread.join();
    }
    // Sets the flag without joining, so the caller can go on to end the service while the threads
    // wind down; the destructor does the waiting.
    void stop() { m_stop = true; }
    // Counts reopened connections too, so the number grows past 200 when the service keeps ending
    // them.
    long opened(Kind kind) const { return m_opened[static_cast<int>(kind)]; }

private:
    // Idle peers use socket and the two slow kinds use tls. A null pointer marks a connection that
    // has to be opened on the next pass.
    struct Slot
    {
        std::unique_ptr<test::RawSocket> socket;
        std::unique_ptr<test::RawTlsClient> tls;
    };

    // Once a second: every connection that was ended is opened again, and the
    // slow ones send one byte more.
    void hold(Kind kind, const std::string& address)
    {
        std::vector<Slot> slots(kConnectionsPerAddress);
        // Neither request gets finished. The slow body announces 65536 bytes but sends one brace
        // and then a byte per pass, which would take about 18 hours; the slow head stays inside
        // the X-Slow header, because the line end that would close it is not sent.
        const std::string head = kind == Kind::SlowBody
                                     ? "POST /api/auth/login-e2ee HTTP/1.1\r\nHost: localhost\r\n"
                                       "Content-Type: application/json\r\nContent-Length: 65536\r\n\r\n{"
                                     : "POST /api/auth/login-e2ee HTTP/1.1\r\nHost: localhost\r\nX-Slow: ";
        while (!m_stop) {
            for (Slot& slot : slots) {
                if (m_stop)
                    break;
                if (kind == Kind::Idle) {
                    if (slot.socket && closedByPeer(slot.socket->fd()))
                        slot.socket.reset();
                    if (!slot.socket) {
                        slot.socket = std::make_unique<test::RawSocket>(m_port, address);
                        ++m_opened[static_cast<int>(kind)];
                    }
                    continue;
                }
                // For the slow kinds a failed write is the sign that the connection was ended. The
                // write comes before the opening step, so a new connection gets its first extra
                // byte on the next pass.
                if (slot.tls && !slot.tls->write("a"))
                    slot.tls.reset();
                if (!slot.tls) {
                    auto tls = std::make_unique<test::RawTlsClient>(m_port, m_caFile, address);
                    // The slot is filled only once the handshake and the first bytes have gone
                    // through. Otherwise the client is dropped here and the slot is tried again on
                    // the next pass.
                    if (tls->handshake() && tls->write(head)) {
                        slot.tls = std::move(tls);
                        ++m_opened[static_cast<int>(kind)];
                    }
                }
            }
            // The one-second pause is cut into ten parts so that a stop is noticed within about
            // 100 ms.
            for (int i = 0; i < 10 && !m_stop; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Looks at the socket without blocking and without taking a byte from it. A result of 0 means
    // the other side closed; EAGAIN or EWOULDBLOCK means open but silent; other errors, such as a
    // reset, count as closed. A negative descriptor counts as closed as well, so a socket that
    // could not be opened is replaced on the next pass.
    static bool closedByPeer(int fd)
    {
        if (fd < 0)
            return true;
        char byte = 0;
        const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    int m_port;
    std::string m_caFile;
    std::atomic<bool> m_stop{false};
    // Shared by the four threads of each kind and read by main while they are still running, hence
    // atomic.
    std::atomic<long> m_opened[3] = {0, 0, 0};
    std::vector<std::thread> m_threads;
};

// Keeps the first three fields, the averages over 1, 5 and 15 minutes.
std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The rate divides by the planned seconds, not the time the run really took. The maximum is simply
// the last latency, which holds because runLoad sorted them.
void printRow(const char* name, const Totals& totals, int seconds)
{
    std::printf("%-22s %12.1f %9.2f %9.2f %9.2f %8ld\n", name, static_cast<double>(totals.requests) / seconds,
                percentile(totals.latenciesMs, 0.50), percentile(totals.latenciesMs, 0.99),
                totals.latenciesMs.empty() ? 0.0 : totals.latenciesMs.back(), totals.errors);
    if (!totals.firstError.empty())
        std::printf("  first error: %s\n", totals.firstError.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before the options are read, because the peer takes its own arguments: the tls
    // folder and the list length.
    if (argc >= 2 && std::string(argv[1]) == "--peer")
        return runPeer(argv[2], std::stoi(argv[3]));
    // Writing to a connection the other side has closed would otherwise end the process. With the
    // signal ignored the write fails instead, which is what HostilePeers waits for.
    std::signal(SIGPIPE, SIG_IGN);
    bool hostile = false;
    bool throughNginx = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--hostile")
            hostile = true;
        else if (arg == "--nginx")
            throughNginx = true;
        else
            positional.push_back(arg);
    }
    // Missing numbers fall back to their defaults, and the flags do not count as positions:
    // "--hostile 20" gives 20 seconds, 50 clients, 100 servers and no idle sockets.
    const auto number = [&](std::size_t index, int fallback) {
        return positional.size() > index ? std::stoi(positional[index]) : fallback;
    };
    const int seconds = number(0, 10);
    const int clients = number(1, 50);
    const int serversPerList = number(2, 100);
    const int idleSockets = number(3, 0);

    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
    // array.
    char dirTemplate[] = "/tmp/qv-account-bench-XXXXXX";
    const std::string dataDir = ::mkdtemp(dirTemplate);
    std::printf("account service under load: %d clients, %d servers per list, %d s each, %d idle sockets;"
                " load average %s\n",
                clients, serversPerList, seconds, idleSockets, loadAverage().c_str());
    if (hostile)
        std::printf("beside %d x %d idle, %d x %d slow-head and %d x %d slow-body peers\n",
                    HostilePeers::kAddressesPerKind, HostilePeers::kConnectionsPerAddress,
                    HostilePeers::kAddressesPerKind, HostilePeers::kConnectionsPerAddress,
                    HostilePeers::kAddressesPerKind, HostilePeers::kConnectionsPerAddress);
    if (throughNginx)
        std::printf("through the nginx site\n");

    Totals service;
    {
        // A variable that is set but empty counts as not set.
        const char* other = std::getenv("QUORVANTH_ACCOUNT_SERVICE_EXE");
        const std::string program = other && *other ? other : ACCOUNT_SERVICE_EXE;
        std::printf("service: %s\n", program.c_str());
        std::vector<std::string> arguments = {"--data-dir", dataDir, "--quiet"};
        // All clients are one address here; an older build knows no such limits.
        if (!(other && *other))
            arguments.insert(arguments.end(), {"--sign-ups-per-hour", "1000000", "--sign-ins-per-hour",
                                               "1000000", "--bodies-per-hour", "1000000"});
        // As the site's notes say to run the service behind it.
        if (throughNginx)
            arguments.insert(arguments.end(),
                             {"--max-connections-per-peer", "256", "--trusted-proxy", "127.0.0.1"});
        // Declared before the service process so that it is destroyed after it. Its destructor
        // joins threads that may be blocked in a handshake until the service is gone; in the other
        // order that join could hang.
        std::unique_ptr<HostilePeers> peers;
        test::ServiceProcess process(program, arguments);
        Target target{process.port, process.caFile.string()};
        std::unique_ptr<test::NginxProcess> nginx;
        if (throughNginx) {
            const test::SiteChanges lifted = {{"rate=6r/m", "rate=100000r/s"},
                                              {"rate=30r/m", "rate=100000r/s"},
                                              {"rate=20r/s", "rate=100000r/s"},
                                              {"burst=3 nodelay", "burst=100000 nodelay"},
                                              {"burst=10 nodelay", "burst=100000 nodelay"},
                                              {"burst=100 nodelay", "burst=100000 nodelay"},
                                              {"limit_conn quorvanth_account_per_address 32;",
                                               "limit_conn quorvanth_account_per_address 1000;"}};
            nginx = test::startSite(process, dataDir + "/nginx", target.port, lifted);
            if (!nginx) {
                // Returning here skips the removal at the end, so the directory the message points
                // to is still there to read.
                std::fprintf(stderr, "nginx did not start (see %s/nginx)\n", dataDir.c_str());
                return 1;
            }
        }
        // Sized up front so that each sign-up thread can write its own element without a lock.
        std::vector<std::string> tokens(static_cast<std::size_t>(clients));
        std::vector<std::thread> registering;
        for (int i = 0; i < clients; ++i)
            registering.emplace_back(
                [&, i] { tokens[static_cast<std::size_t>(i)] = registerUser(target, i); });
        for (auto& t : registering)
            t.join();
        // A single missing token stops the run, since that client would measure refusals instead
        // of work.
        if (std::count(tokens.begin(), tokens.end(), std::string()) > 0) {
            std::fprintf(stderr, "registration failed\n");
            return 1;
        }
        const std::vector<int> idle = openIdleSockets(target.port, idleSockets);
        if (hostile) {
            peers = std::make_unique<HostilePeers>(target.port, target.caFile);
            // Let them take their places before the clients start.
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
        service = runLoad(target, tokens, seconds, serversPerList);
        // The vector holds plain descriptors, which do not close themselves.
        for (const int fd : idle)
            ::close(fd);
        if (peers) {
            std::printf("hostile connections opened: %ld idle, %ld slow-head, %ld slow-body\n",
                        peers->opened(HostilePeers::Kind::Idle), peers->opened(HostilePeers::Kind::SlowHead),
                        peers->opened(HostilePeers::Kind::SlowBody));
            // Only raises the flag; the threads are joined at the end of this block, after the
            // service process has been ended.
            peers->stop();
        }
        nginx.reset();
    }
    Totals peer;
    {
        // The link leads to the running binary itself, whatever the working directory or the name
        // it was started by.
        test::ServiceProcess process(std::filesystem::read_symlink("/proc/self/exe").string(),
                                     {"--peer", dataDir + "/tls", std::to_string(serversPerList)});
        const Target target{process.port, process.caFile.string()};
        // The peer does not look at tokens, so one placeholder serves every client. It runs
        // without idle sockets, hostile peers or nginx, so with those options the ratio includes
        // their cost too.
        peer = runLoad(target, std::vector<std::string>(static_cast<std::size_t>(clients), "peer"), seconds,
                       serversPerList);
    }
    std::filesystem::remove_all(dataDir);

    std::printf("%-22s %12s %9s %9s %9s %8s\n", "", "requests/s", "p50 ms", "p99 ms", "max ms", "errors");
    printRow("account service", service, seconds);
    printRow("bare HTTPS peer", peer, seconds);
    // The lower bounds keep an idle or failed peer run from causing a division by zero. A service
    // at 900 requests against 1800 shows 0.50; in the latency columns a slower service shows more
    // than 1.
    std::printf("%-22s %12.2f %9.2f %9.2f\n", "service / peer",
                static_cast<double>(service.requests) / static_cast<double>(std::max(1L, peer.requests)),
                percentile(service.latenciesMs, 0.50) / std::max(1e-9, percentile(peer.latenciesMs, 0.50)),
                percentile(service.latenciesMs, 0.99) / std::max(1e-9, percentile(peer.latenciesMs, 0.99)));
    std::printf("load average after: %s\n", loadAverage().c_str());
    // One failed request in either run is enough for a non-zero exit status.
    return service.errors == 0 && peer.errors == 0 ? 0 : 1;
}
