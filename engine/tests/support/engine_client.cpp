/*
 * Plays the app's side of the engine's C interface, so that tests can make calls and read plain
 * Reply values. An asynchronous call takes a fresh port and hands it to the engine with its
 * arguments; the answer comes back through post, which decodes it and files it under that port,
 * where wait finds it. Synchronous calls need no port: fromSync decodes the returned buffer and
 * releases it. Filed replies are kept until the process ends, so duplicates can be counted at any
 * time.
 */
#include "support/engine_client.hpp"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

namespace pelarim::test {

namespace {
// Guards g_replies. post fills the map while tests wait on it or count in it, so every access
// holds this lock.
std::mutex g_mutex;
std::condition_variable g_arrived;
std::map<int64_t, std::vector<Reply>> g_replies;
std::atomic<int64_t> g_nextPort{1000};

int32_t post(int64_t port, const uint8_t* data, intptr_t len)
{
    // Decoded before the lock is taken, so a large reply does not hold up the waiters. A malformed
    // message is filed too, as decode's default Reply, and its waiter wakes at once instead of
    // timing out.
    Reply reply = decode(data, static_cast<size_t>(len));
    std::lock_guard lock(g_mutex);
    g_replies[port].push_back(std::move(reply));
    // All waiters share one condition variable. With notify_one the wake-up could go to a thread
    // waiting for another port, and the right one would sleep on.
    g_arrived.notify_all();
    return 1;
}

Reply fromSync(qvlink_sync_reply* raw)
{
    // The bytes must be read before the release, and raw must not be touched after it.
    Reply reply = decode(raw->ptr, static_cast<size_t>(raw->len));
    qvlink_quorvanth_core_release_sync_reply(raw);
    return reply;
}
} // namespace

// Turns a bad message into a recorded test failure and a default Reply instead of throwing. That
// Reply's kind is AbnormalEnd, so ok() is false, and no std::exception passes through post into
// the engine.
Reply decode(const uint8_t* data, size_t len)
{
    Reply out;
    try {
        auto decoded = wire::decodeReply(data, len);
        if (!decoded.isKnownKind()) {
            ADD_FAILURE() << "reply of unknown kind " << int(decoded.kind);
            return out;
        }
        out.kind = decoded.replyKind();
        out.value = std::move(decoded.value);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "malformed reply: " << e.what();
    }
    return out;
}

namespace {
// An error payload: [code, message, details] or, with the count of bytes at
// a tracked transfer's destination, [code, message, details, transferred].
const std::vector<wire::Value>& errorFields(const wire::Value& value)
{
    // Three fields are checked as three and any other count as four, so a payload of 2 or 5 fields
    // is measured against the longer form.
    return wire::expectRecord(value, value.asList().size() == 3 ? 3 : 4);
}
} // namespace

std::string Reply::code() const
{
    if (kind != wire::ReplyKind::Error)
        return {};
    return errorFields(value)[0].asText();
}
std::string Reply::message() const
{
    // An abnormal end carries bare text rather than a record, so it must not go through
    // errorFields.
    if (kind == wire::ReplyKind::AbnormalEnd)
        return value.asText();
    if (kind != wire::ReplyKind::Error)
        return {};
    return errorFields(value)[1].asText();
}
std::optional<std::string> Reply::details() const
{
    if (kind != wire::ReplyKind::Error)
        return std::nullopt;
    return errorFields(value)[2].asOptText();
}
std::optional<uint64_t> Reply::transferred() const
{
    if (kind != wire::ReplyKind::Error)
        return std::nullopt;
    const auto& fields = errorFields(value);
    // A three-field error gives nullopt, which is not the same as a count of 0: [code, message,
    // details, 0] gives a result that holds 0.
    return fields.size() > 3 ? fields[3].asOptU64() : std::nullopt;
}
std::string Reply::describe() const
{
    switch (kind) {
    case wire::ReplyKind::Success:
        return "success";
    case wire::ReplyKind::Error:
        return "error " + code() + ": " + message();
    case wire::ReplyKind::AbnormalEnd:
        return "abnormal end: " + message();
    }
    return "?";
}

wire_cst_list_prim_u_8_strict* text(std::string_view s)
{
    auto* list = qvlink_quorvanth_core_cst_new_list_prim_u_8_strict(static_cast<int32_t>(s.size()));
    // The length travels in the list, without a terminating zero. An empty view may have a null
    // data pointer, which memcpy must not be given even for zero bytes.
    if (!s.empty())
        std::memcpy(list->ptr, s.data(), s.size());
    return list;
}

// An absent text goes as a null pointer and an empty one as a list of length 0, so the two stay
// distinct.
wire_cst_list_prim_u_8_strict* optText(const std::optional<std::string>& s)
{
    return s ? text(*s) : nullptr;
}

namespace {
// The host ends the engine before the process exits, as the app does: its
// workers may still be closing connections or helper transfers, and left
// running they would meet the TLS and SSH libraries' own exit clean-up.
class ShutDownAtTheEnd : public ::testing::Environment
{
public:
    void TearDown() override
    {
        // The first call returns the callback and the second pair of parentheses runs it. Skipped
        // when no test created the Engine, since messaging was then never started.
        if (g_started.load())
            qvlink_quorvanth_core_new_shutdown_callback()();
    }
    static inline std::atomic<bool> g_started{false};
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object; the variable is there only to make the registration happen.
[[maybe_unused]] ::testing::Environment* const g_shutDownAtTheEnd =
    ::testing::AddGlobalTestEnvironment(new ShutDownAtTheEnd);
} // namespace

Engine& Engine::instance()
{
    static Engine engine;
    return engine;
}

Engine::Engine()
{
    // The post function is stored before messaging starts, so that it is in place for the first
    // reply.
    qvlink_quorvanth_core_store_post_fn(&post);
    EXPECT_EQ(qvlink_quorvanth_core_init_messaging(), 0);
    ShutDownAtTheEnd::g_started.store(true);
}

int64_t Engine::newPort()
{
    // The atomic increment gives each caller its own number, 1000, then 1001 and so on, so no two
    // calls share a port.
    return g_nextPort++;
}

Reply Engine::wait(int64_t port, std::chrono::seconds timeout)
{
    std::unique_lock lock(g_mutex);
    // The predicate is tested before sleeping, so a reply that came before this wait is returned
    // at once. It is tested again after each wake-up, because the notification may be for another
    // port.
    const bool arrived = g_arrived.wait_for(lock, timeout, [port] { return !g_replies[port].empty(); });
    if (!arrived) {
        ADD_FAILURE() << "no reply on port " << port << " within " << timeout.count() << " s";
        return {};
    }
    // Returns a copy and leaves the entry in place: deliveries and duplicatedPorts still count it,
    // and a second wait on the port gives the same first reply.
    return g_replies[port].front();
}

int Engine::deliveries(int64_t port)
{
    std::lock_guard lock(g_mutex);
    return static_cast<int>(g_replies[port].size());
}

std::vector<int64_t> Engine::duplicatedPorts()
{
    std::lock_guard lock(g_mutex);
    std::vector<int64_t> out;
    for (auto& [port, replies] : g_replies) {
        // An entry may be empty, because wait and deliveries create one by looking a port up. A
        // port answered twice is reported for the rest of the process, to later tests as well.
        if (replies.size() > 1)
            out.push_back(port);
    }
    return out;
}

// Expands to five arguments, so it fits only inside an argument list. It evaluates s five times
// and allocates new texts at each use; pass a plain variable.
#define QV_CONN(s) text((s).host), (s).port, text((s).protocol), text((s).user), text((s).password)
#define QV_KEYS(s) optText((s).keyPath), optText((s).passphrase)

int64_t Engine::startList(const Server& s, const std::string& path)
{
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__list_directory(p, QV_CONN(s), text(path), QV_KEYS(s));
    return p;
}

int64_t Engine::startUploadTracked(const Server& s, const std::string& local, const std::string& remote,
                                   uint64_t offset, const std::string& id)
{
    // The offset and id follow the key arguments. The id is the one to give to transferProgress or
    // cancelTransfer while the transfer runs.
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__upload_file_tracked(p, QV_CONN(s), text(local), text(remote), QV_KEYS(s),
                                                         offset, text(id));
    return p;
}

// Takes remote before local, the reverse of the upload. Both are strings, so swapped arguments
// would still compile.
int64_t Engine::startDownloadTracked(const Server& s, const std::string& remote, const std::string& local,
                                     uint64_t offset, const std::string& id)
{
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__download_file_tracked(p, QV_CONN(s), text(remote), text(local),
                                                           QV_KEYS(s), offset, text(id));
    return p;
}

int64_t Engine::startExecute(const Server& s, const std::string& command)
{
    const int64_t p = newPort();
    // QV_CONN does not fit here, because this call takes no protocol.
    qvlink_quorvanth_core_wire__api__execute_ssh_command(p, text(s.host), s.port, text(s.user),
                                                         text(s.password), text(command), QV_KEYS(s));
    return p;
}

Reply Engine::testConnection(const Server& s)
{
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__test_connection(p, QV_CONN(s), QV_KEYS(s));
    return wait(p);
}

Reply Engine::testConnectionWithKey(const Server& s)
{
    const int64_t p = newPort();
    // A missing key path goes as an empty text, not as the null that QV_KEYS would pass. The
    // protocol and password of s are not sent.
    qvlink_quorvanth_core_wire__api__test_connection_with_key(
        p, text(s.host), s.port, text(s.user), text(s.keyPath.value_or("")), optText(s.passphrase));
    return wait(p);
}

Reply Engine::currentDirectory(const Server& s)
{
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__get_current_directory(p, QV_CONN(s), QV_KEYS(s));
    return wait(p);
}

Reply Engine::makeDirectory(const Server& s, const std::string& path)
{
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__create_directory(p, QV_CONN(s), text(path), QV_KEYS(s));
    return wait(p);
}

Reply Engine::deleteFile(const Server& s, const std::string& path)
{
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__delete_file(p, QV_CONN(s), text(path), QV_KEYS(s));
    return wait(p);
}

Reply Engine::deleteDirectory(const Server& s, const std::string& path)
{
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__delete_directory(p, QV_CONN(s), text(path), QV_KEYS(s));
    return wait(p);
}

Reply Engine::rename(const Server& s, const std::string& from, const std::string& to)
{
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__rename_item(p, QV_CONN(s), text(from), text(to), QV_KEYS(s));
    return wait(p);
}

int64_t Engine::startUpload(const Server& s, const std::string& local, const std::string& remote)
{
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__upload_file(p, QV_CONN(s), text(local), text(remote), QV_KEYS(s));
    return p;
}

Reply Engine::download(const Server& s, const std::string& remote, const std::string& local)
{
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__download_file(p, QV_CONN(s), text(remote), text(local), QV_KEYS(s));
    return wait(p);
}

Reply Engine::remoteSize(const Server& s, const std::string& path)
{
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__get_remote_file_size(p, QV_CONN(s), text(path), QV_KEYS(s));
    return wait(p);
}

Reply Engine::extract(const Server& s, const std::string& archive,
                      const std::optional<std::string>& destination)
{
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__extract_archive(p, QV_CONN(s), text(archive), optText(destination),
                                                     QV_KEYS(s));
    return wait(p);
}

Reply Engine::loadTrustedHosts(const std::vector<std::vector<std::string>>& hosts)
{
    auto* list = qvlink_quorvanth_core_cst_new_list_trusted_host(static_cast<int32_t>(hosts.size()));
    // Each row needs at least four texts. The port must be a decimal number up to 65535: stoi
    // throws on other text, and the cast keeps only the low 16 bits, so "65558" would become 22.
    for (size_t i = 0; i < hosts.size(); ++i) {
        list->ptr[i].host = text(hosts[i][0]);
        list->ptr[i].port = static_cast<uint16_t>(std::stoi(hosts[i][1]));
        list->ptr[i].kind = text(hosts[i][2]);
        list->ptr[i].fingerprint = text(hosts[i][3]);
    }
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__load_trusted_hosts(p, list);
    return wait(p);
}

Reply Engine::trustHost(const std::string& host, uint16_t port, const std::string& kind,
                        const std::string& fingerprint)
{
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__trust_host(p, text(host), port, text(kind), text(fingerprint));
    return wait(p);
}

Reply Engine::forgetTrustedHost(const std::string& host, uint16_t port, const std::string& kind)
{
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__forget_trusted_host(p, text(host), port, text(kind));
    return wait(p);
}

Reply Engine::clearTrustedHosts()
{
    const int64_t p = newPort();
    qvlink_quorvanth_core_wire__api__clear_trusted_hosts(p);
    return wait(p);
}

Reply Engine::transferProgress(const std::string& id)
{
    // The answer comes back directly and never passes through post, so deliveries does not count
    // it.
    return fromSync(qvlink_quorvanth_core_wire__api__get_transfer_progress(text(id)));
}
Reply Engine::isExtractSupported(const std::string& protocol)
{
    return fromSync(qvlink_quorvanth_core_wire__api__is_extract_supported(text(protocol)));
}
Reply Engine::setConnectionTimeout(uint32_t seconds)
{
    return fromSync(qvlink_quorvanth_core_wire__api__set_connection_timeout(seconds));
}
Reply Engine::cancelTransfer(const std::string& id)
{
    return fromSync(qvlink_quorvanth_core_wire__api__cancel_transfer(text(id)));
}

} // namespace pelarim::test
