// A stand-in for libpelarim with the same exported symbols. It records what
// each entry point receives, frees it as the real engine would, and answers
// only when the test says so. Built in variants that lack one symbol
// (FAKE_PELARIM_WITHOUT_<name>).

#include "fake_engine_control.h"

#include <pelarim/pelarim.h>
#include <pelarim/reply_codec.hpp>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <latch>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>

// C linkage keeps the symbol names unmangled, so a client can look them up by their plain names,
// and default visibility exports them even when the library is built with hidden visibility.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using fake_engine::Arg;
using fake_engine::Call;
using fake_engine::Message;

// Posts auto-replies in order from one engine thread.
class Worker
{
public:
    // The thread starts with the first message, so an engine that never answers from the worker
    // never has one. Checking joinable() under the mutex keeps two concurrent callers from
    // starting two threads. A new thread blocks on the same mutex until the first message is in
    // the queue.
    void enqueue(std::int64_t port, Message message)
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_queue.emplace_back(port, std::move(message));
        m_wake.notify_one();
    }
    void stop()
    {
        {
            // The flag changes under the mutex so that run() cannot test its condition, miss the
            // change and then sleep through the notification.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_wake.notify_one();
        }
        // The lock is already released here, because run() needs it to wake and return; joining
        // while holding it would deadlock. The id check covers a stop that comes from inside a
        // post callback on the worker itself, since a thread cannot join itself.
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Pairs of reply port and encoded message, oldest first; guarded by m_mutex.
    std::deque<std::pair<std::int64_t, Message>> m_queue;
    std::thread m_thread;
    // Set by stop() and not cleared again. run() tests it before the queue, so messages still
    // waiting at that moment are not posted.
    bool m_stopping = false;
};

// Holds what both sides share: the exported C functions write calls and counters into it, and the
// test reads and steers it through the Control interface. The mutex guards the two containers,
// while the single values are atomics so that posting threads can use them without the lock.
class Engine final : public fake_engine::Control
{
public:
    // Clears the records and settings of one test but keeps the stored post function, the last
    // post result and the worker. Lists allocated before a reset and freed after it count only as
    // frees, so the two counters balance only if nothing is outstanding here.
    void reset() override
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
        m_syncReplies.clear();
        m_hash = pelarim::wire::kContentHash;
        m_autoReply = AutoReply::off;
        m_allocations = 0;
        m_frees = 0;
    }
    void setContentHash(std::int32_t hash) override { m_hash = hash; }
    std::vector<Call> calls() override
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // The reply stays in force for every later call of the operation until it is replaced or
    // reset() drops it.
    void setSyncReply(const std::string& operation, Message reply) override
    {
        std::lock_guard lock(m_mutex);
        m_syncReplies[operation] = std::move(reply);
    }
    void setAutoReply(AutoReply mode) override { m_autoReply = mode; }
    // Delivers each reply from a thread of its own. The latch holds the threads until all exist,
    // so that the posts overlap as much as possible and their order is left open. On return every
    // post call has finished.
    void post(std::vector<std::pair<std::int64_t, Message>> replies) override
    {
        std::latch start(1);
        std::vector<std::thread> threads;
        for (auto& [port, message] : replies) {
            // Port and message are held by the closure itself, as each thread outlives its loop
            // iteration. The latch can be captured by reference because post() joins all threads
            // before it goes out of scope.
            threads.emplace_back([this, &start, port = port, message = std::move(message)] {
                start.wait();
                postNow(port, message);
            });
        }
        start.count_down();
        for (auto& t : threads)
            t.join();
    }
    std::int32_t lastPostResult() override { return m_lastPostResult; }
    std::int64_t allocations() override { return m_allocations; }
    std::int64_t frees() override { return m_frees; }

    // Loads the pointer once, so the check and the call see the same function even if another is
    // stored in between. Without a function the message is dropped and the last result keeps its
    // old value. The bytes still belong to the caller and must outlive the call.
    void postNow(std::int64_t port, const Message& message)
    {
        qvlink_post_fn post = m_post.load();
        if (post)
            m_lastPostResult = post(port, message.data(), static_cast<std::intptr_t>(message.size()));
    }

    // Either stores the call for the test to inspect or answers it at once, never both: with an
    // auto-reply mode on, an asynchronous call does not show up in calls().
    void record(Call call)
    {
        const AutoReply mode = m_autoReply;
        // Port 0 is what syncCall() passes. Such calls answer through their return value, so they
        // are recorded in every mode and nothing is posted for them.
        if (mode == AutoReply::off || call.port == 0) {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
            return;
        }
        // Built on first use and then shared by all auto-replies: a success that carries null,
        // whatever the operation.
        static const Message kNull = pelarim::wire::encodeSuccess(pelarim::wire::Value::null());
        // The worker posts after the operation may have returned. The other branch posts on the
        // calling thread, so the reply arrives before the operation function returns.
        if (mode == AutoReply::fromWorker)
            m_worker.enqueue(call.port, kNull);
        else
            postNow(call.port, kNull);
    }

    // Returns a heap copy of the reply set by the test, or of the fallback if there is none. The
    // receiver owns it and hands it back through release_sync_reply.
    qvlink_sync_reply* syncReply(const std::string& operation, Message fallback)
    {
        Message message;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_syncReplies.find(operation);
            // The stored reply is copied, not moved out, so it can serve the next call too; only
            // the fallback is moved.
            message = it != m_syncReplies.end() ? it->second : std::move(fallback);
        }
        auto* reply = new qvlink_sync_reply{new std::uint8_t[message.size()],
                                            static_cast<std::int32_t>(message.size())};
        std::memcpy(reply->ptr, message.data(), message.size());
        // The struct and its bytes count as one allocation, matching the single free that
        // giveBack() counts for the pair.
        ++m_allocations;
        return reply;
    }

    // Public because the exported functions and giveBack() below reach these members directly.
    std::atomic<qvlink_post_fn> m_post{nullptr};
    std::atomic<std::int32_t> m_hash{pelarim::wire::kContentHash};
    std::atomic<AutoReply> m_autoReply{AutoReply::off};
    std::atomic<std::int32_t> m_lastPostResult{0};
    std::atomic<std::int64_t> m_allocations{0};
    std::atomic<std::int64_t> m_frees{0};
    Worker m_worker;

private:
    // Guards m_calls and m_syncReplies only. No post is made while it is held, so a post callback
    // may call back into the engine.
    std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::map<std::string, Message> m_syncReplies;
};

// Never destroyed: an engine thread may still post while the process ends.
Engine& engine()
{
    static Engine* e = new Engine();
    return *e;
}

// Takes one message at a time until stop() is called. A single thread pops from the front, which
// is what keeps auto-replies in the order of their calls.
void Worker::run()
{
    for (;;) {
        std::pair<std::int64_t, Message> job;
        {
            std::unique_lock lock(m_mutex);
            // The predicate handles spurious wake-ups and also a notification sent before this
            // thread began to wait.
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Posted after the lock is gone, so a callback that starts another operation can enqueue
        // its reply without deadlocking.
        engine().postNow(job.first, job.second);
    }
}

// Keeps null and empty apart: a null list returns the default Text, while a list of length 0 has
// isNull set to false and no bytes.
fake_engine::Text readText(const wire_cst_list_prim_u_8_strict* list)
{
    fake_engine::Text text;
    if (!list)
        return text;
    text.isNull = false;
    // The length is kept as received, even if negative. The check below then stops a negative
    // value from turning into a huge size_t.
    text.len = list->len;
    if (list->len > 0)
        text.bytes.assign(reinterpret_cast<const char*>(list->ptr), static_cast<std::size_t>(list->len));
    return text;
}

// The engine owns every list it receives and frees it; synchronous replies
// come back the same way.
template <class List> void giveBack(List* list)
{
    // A null list was never allocated, so it must not count as a free either.
    if (!list)
        return;
    // The array goes first, since the struct holds the pointer to it. Both must come from new[]
    // and new, as the allocators below and syncReply() provide them.
    delete[] list->ptr;
    delete list;
    ++engine().m_frees;
}

// Copies the bytes instead of casting the pointer, so neither alignment nor aliasing rules matter
// for the offset.
template <class T> T readAt(const std::uint8_t* element, std::size_t offset)
{
    T value;
    std::memcpy(&value, element + offset, sizeof(T));
    return value;
}

// Copies the text before the list is freed; the returned Arg holds no pointer into the client's
// memory.
Arg take(wire_cst_list_prim_u_8_strict* list)
{
    Arg arg;
    arg.kind = Arg::Kind::text;
    arg.text = readText(list);
    giveBack(list);
    return arg;
}

// Reads each element by byte offset rather than by member: host pointer at 0, 16-bit port at 8,
// kind pointer at 16, fingerprint pointer at 24, with 32 bytes per element. The fingerprint of
// element 1 is therefore read at 32 + 24 = 56. This presumes 8-byte pointers.
Arg take(wire_cst_list_trusted_host* list)
{
    Arg arg;
    arg.kind = Arg::Kind::hosts;
    if (!list)
        return arg;
    arg.hostsNull = false;
    const auto* elements = reinterpret_cast<const std::uint8_t*>(list->ptr);
    for (std::int32_t i = 0; i < list->len; ++i) {
        const std::uint8_t* element = elements + 32 * static_cast<std::size_t>(i);
        auto* host = readAt<wire_cst_list_prim_u_8_strict*>(element, 0);
        auto* kind = readAt<wire_cst_list_prim_u_8_strict*>(element, 16);
        auto* fingerprint = readAt<wire_cst_list_prim_u_8_strict*>(element, 24);
        arg.hosts.push_back(
            {readText(host), readAt<std::uint16_t>(element, 8), readText(kind), readText(fingerprint)});
        // The texts inside an element are allocations of their own. A list of one host with three
        // texts adds four to the free count: three here and one for the outer list, which goes
        // last because the elements live in it.
        giveBack(host);
        giveBack(kind);
        giveBack(fingerprint);
    }
    giveBack(list);
    return arg;
}

// The constraint keeps pointers out, so those go to the list overloads. The unsigned 16, 32 and
// 64-bit values passed below widen without loss.
template <class N>
requires std::is_integral_v<N> Arg take(N number)
{
    Arg arg;
    arg.kind = Arg::Kind::number;
    arg.number = static_cast<std::uint64_t>(number);
    return arg;
}

// Braces evaluate from left to right, so arguments are read, freed and stored in parameter order.
// All lists are freed before record() runs, hence before any auto-reply, and also when the call is
// not recorded.
template <class... A> void asyncCall(const char* operation, std::int64_t port, A... args)
{
    engine().record(Call{operation, port, {take(args)...}});
}

// Passes port 0, which makes record() store the call and post nothing.
template <class... A> void syncCall(const char* operation, A... args)
{
    engine().record(Call{operation, 0, {take(args)...}});
}

using Str = wire_cst_list_prim_u_8_strict;

} // namespace

// Returns a borrowed pointer to the one engine, which the test must not delete.
FAKE_EXPORT fake_engine::Control* fake_engine_control()
{
    return &engine();
}

// ------------------------------------------------------------------ runtime --

#ifndef FAKE_PELARIM_WITHOUT_content_hash
FAKE_EXPORT std::int32_t qvlink_quorvanth_core_content_hash(void)
{
    return engine().m_hash;
}
#endif

#ifndef FAKE_PELARIM_WITHOUT_store_post_fn
// Replaces any earlier function; a null pointer makes later posts do nothing.
FAKE_EXPORT void qvlink_quorvanth_core_store_post_fn(qvlink_post_fn post)
{
    engine().m_post = post;
}
#endif

// Accepts the log function and ignores it, as nothing here logs.
FAKE_EXPORT void qvlink_quorvanth_core_store_log_fn(qvlink_log_fn) {}

FAKE_EXPORT std::int32_t qvlink_quorvanth_core_init_messaging(void)
{
    return 0;
}

// Goes through the same counter as the lists, so a reply that is never released shows up as
// allocations exceeding frees.
FAKE_EXPORT void qvlink_quorvanth_core_release_sync_reply(qvlink_sync_reply* reply)
{
    giveBack(reply);
}

static void shutdownEngine()
{
    engine().m_worker.stop();
}

// Only hands out the function; the worker keeps running until the client calls it.
FAKE_EXPORT qvlink_shutdown_fn qvlink_quorvanth_core_new_shutdown_callback(void)
{
    return &shutdownEngine;
}

// --------------------------------------------------------------- allocators --

FAKE_EXPORT Str* qvlink_quorvanth_core_cst_new_list_prim_u_8_strict(std::int32_t len)
{
    // A negative length yields null and counts nothing. Length 0 still yields a real list, which
    // is how an empty text stays distinct from a null one.
    if (len < 0)
        return nullptr;
    ++engine().m_allocations;
    return new Str{new std::uint8_t[static_cast<std::size_t>(len)](), len};
}

FAKE_EXPORT wire_cst_list_trusted_host* qvlink_quorvanth_core_cst_new_list_trusted_host(std::int32_t len)
{
    if (len < 0)
        return nullptr;
    ++engine().m_allocations;
    // The parentheses zero the elements, so a text pointer the client leaves unset reads as null
    // in take().
    return new wire_cst_list_trusted_host{new wire_cst_trusted_host[static_cast<std::size_t>(len)](), len};
}

// ------------------------------------------------------ asynchronous operations --

#define FAKE_OP(name) FAKE_EXPORT void qvlink_quorvanth_core_wire__api__##name

// In each operation p is the reply port, while port is the server's own port and is recorded as an
// ordinary argument. The recorded name is written out by hand and must equal the exported one,
// because tests find calls by it.
FAKE_OP(test_connection)
(std::int64_t p, Str* host, std::uint16_t port, Str* protocol, Str* user, Str* password, Str* keyPath,
 Str* keyPassphrase)
{
    asyncCall("test_connection", p, host, port, protocol, user, password, keyPath, keyPassphrase);
}
// Has neither protocol nor password, so the user sits at index 2 of the recorded arguments instead
// of 3.
FAKE_OP(test_connection_with_key)
(std::int64_t p, Str* host, std::uint16_t port, Str* user, Str* keyPath, Str* passphrase)
{
    asyncCall("test_connection_with_key", p, host, port, user, keyPath, passphrase);
}
FAKE_OP(get_current_directory)
(std::int64_t p, Str* host, std::uint16_t port, Str* protocol, Str* user, Str* password, Str* keyPath,
 Str* keyPassphrase)
{
    asyncCall("get_current_directory", p, host, port, protocol, user, password, keyPath, keyPassphrase);
}
#ifndef FAKE_PELARIM_WITHOUT_list_directory
// The path comes before the key arguments. Every text has the same type, so a swapped pair would
// compile and only the recorded order would show it.
FAKE_OP(list_directory)
(std::int64_t p, Str* host, std::uint16_t port, Str* protocol, Str* user, Str* password, Str* path,
 Str* keyPath, Str* keyPassphrase)
{
    asyncCall("list_directory", p, host, port, protocol, user, password, path, keyPath, keyPassphrase);
}
#endif
FAKE_OP(create_directory)
(std::int64_t p, Str* host, std::uint16_t port, Str* protocol, Str* user, Str* password, Str* path,
 Str* keyPath, Str* keyPassphrase)
{
    asyncCall("create_directory", p, host, port, protocol, user, password, path, keyPath, keyPassphrase);
}
FAKE_OP(delete_file)
(std::int64_t p, Str* host, std::uint16_t port, Str* protocol, Str* user, Str* password, Str* path,
 Str* keyPath, Str* keyPassphrase)
{
    asyncCall("delete_file", p, host, port, protocol, user, password, path, keyPath, keyPassphrase);
}
FAKE_OP(delete_directory)
(std::int64_t p, Str* host, std::uint16_t port, Str* protocol, Str* user, Str* password, Str* path,
 Str* keyPath, Str* keyPassphrase)
{
    asyncCall("delete_directory", p, host, port, protocol, user, password, path, keyPath, keyPassphrase);
}
FAKE_OP(rename_item)
(std::int64_t p, Str* host, std::uint16_t port, Str* protocol, Str* user, Str* password, Str* oldPath,
 Str* newPath, Str* keyPath, Str* keyPassphrase)
{
    asyncCall("rename_item", p, host, port, protocol, user, password, oldPath, newPath, keyPath,
              keyPassphrase);
}
FAKE_OP(upload_file)
(std::int64_t p, Str* host, std::uint16_t port, Str* protocol, Str* user, Str* password, Str* localPath,
 Str* remotePath, Str* keyPath, Str* keyPassphrase)
{
    asyncCall("upload_file", p, host, port, protocol, user, password, localPath, remotePath, keyPath,
              keyPassphrase);
}
// Remote path first, then local path: the reverse of upload_file.
FAKE_OP(download_file)
(std::int64_t p, Str* host, std::uint16_t port, Str* protocol, Str* user, Str* password, Str* remotePath,
 Str* localPath, Str* keyPath, Str* keyPassphrase)
{
    asyncCall("download_file", p, host, port, protocol, user, password, remotePath, localPath, keyPath,
              keyPassphrase);
}
// The offset is recorded as a number at index 9, between the key passphrase and the transfer id at
// index 10.
FAKE_OP(upload_file_tracked)
(std::int64_t p, Str* host, std::uint16_t port, Str* protocol, Str* user, Str* password, Str* localPath,
 Str* remotePath, Str* keyPath, Str* keyPassphrase, std::uint64_t resumeOffset, Str* transferId)
{
    asyncCall("upload_file_tracked", p, host, port, protocol, user, password, localPath, remotePath, keyPath,
              keyPassphrase, resumeOffset, transferId);
}
FAKE_OP(download_file_tracked)
(std::int64_t p, Str* host, std::uint16_t port, Str* protocol, Str* user, Str* password, Str* remotePath,
 Str* localPath, Str* keyPath, Str* keyPassphrase, std::uint64_t resumeOffset, Str* transferId)
{
    asyncCall("download_file_tracked", p, host, port, protocol, user, password, remotePath, localPath,
              keyPath, keyPassphrase, resumeOffset, transferId);
}
FAKE_OP(get_remote_file_size)
(std::int64_t p, Str* host, std::uint16_t port, Str* protocol, Str* user, Str* password, Str* remotePath,
 Str* keyPath, Str* keyPassphrase)
{
    asyncCall("get_remote_file_size", p, host, port, protocol, user, password, remotePath, keyPath,
              keyPassphrase);
}
FAKE_OP(extract_archive)
(std::int64_t p, Str* host, std::uint16_t port, Str* protocol, Str* user, Str* password, Str* archivePath,
 Str* destination, Str* keyPath, Str* keyPassphrase)
{
    asyncCall("extract_archive", p, host, port, protocol, user, password, archivePath, destination, keyPath,
              keyPassphrase);
}
// Takes no protocol, so the password is at index 3 and the command at index 4.
FAKE_OP(execute_ssh_command)
(std::int64_t p, Str* host, std::uint16_t port, Str* user, Str* password, Str* command, Str* keyPath,
 Str* keyPassphrase)
{
    asyncCall("execute_ssh_command", p, host, port, user, password, command, keyPath, keyPassphrase);
}
FAKE_OP(execute_ssh_command_cancellable)
(std::int64_t p, Str* host, std::uint16_t port, Str* user, Str* password, Str* command, Str* keyPath,
 Str* keyPassphrase, Str* commandId)
{
    asyncCall("execute_ssh_command_cancellable", p, host, port, user, password, command, keyPath,
              keyPassphrase, commandId);
}
// The only operation whose argument goes through the take() overload for host lists.
FAKE_OP(load_trusted_hosts)(std::int64_t p, wire_cst_list_trusted_host* hosts)
{
    asyncCall("load_trusted_hosts", p, hosts);
}
FAKE_OP(trust_host)(std::int64_t p, Str* host, std::uint16_t port, Str* kind, Str* fingerprint)
{
    asyncCall("trust_host", p, host, port, kind, fingerprint);
}
FAKE_OP(forget_trusted_host)(std::int64_t p, Str* host, std::uint16_t port, Str* kind)
{
    asyncCall("forget_trusted_host", p, host, port, kind);
}
// Recorded with an empty argument list.
FAKE_OP(clear_trusted_hosts)(std::int64_t p)
{
    asyncCall("clear_trusted_hosts", p);
}

// ------------------------------------------------------- synchronous operations --

#define FAKE_SYNC_OP(name) FAKE_EXPORT qvlink_sync_reply* qvlink_quorvanth_core_wire__api__##name

using pelarim::wire::encodeSuccess;
using pelarim::wire::Value;

#ifndef FAKE_PELARIM_WITHOUT_get_transfer_progress
// The id is copied and freed by syncCall() before the reply is built. Unless the test sets a
// reply, the answer is null.
FAKE_SYNC_OP(get_transfer_progress)(Str* transferId)
{
    syncCall("get_transfer_progress", transferId);
    return engine().syncReply("get_transfer_progress", encodeSuccess(Value::null()));
}
#endif
FAKE_SYNC_OP(is_extract_supported)(Str* protocol)
{
    // Must be worked out before syncCall(), which frees the protocol. The length test comes first
    // so that memcmp never reads past a shorter text: "sftp" gives true, "sftps" and null give
    // false.
    const bool sftp = protocol && protocol->len == 4 && std::memcmp(protocol->ptr, "sftp", 4) == 0;
    syncCall("is_extract_supported", protocol);
    return engine().syncReply("is_extract_supported", encodeSuccess(Value::boolean(sftp)));
}
FAKE_SYNC_OP(set_connection_timeout)(std::uint32_t timeout)
{
    syncCall("set_connection_timeout", timeout);
    return engine().syncReply("set_connection_timeout", encodeSuccess(Value::null()));
}
// Answers false unless the test has set another reply.
FAKE_SYNC_OP(cancel_transfer)(Str* transferId)
{
    syncCall("cancel_transfer", transferId);
    return engine().syncReply("cancel_transfer", encodeSuccess(Value::boolean(false)));
}
FAKE_SYNC_OP(cancel_ssh_command)(Str* commandId)
{
    syncCall("cancel_ssh_command", commandId);
    return engine().syncReply("cancel_ssh_command", encodeSuccess(Value::boolean(false)));
}
