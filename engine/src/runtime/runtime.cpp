/*
 * Answers host calls: dispatch() hands the work to one of two worker pools, runHere() turns its
 * result or exception into one encoded message, and post() passes that to the registered function.
 * A ReplyDuty shared by dispatch() and the queued task lets only the first reply through. Since
 * dispatch() goes through start(), libraries and pools come up on demand. shutdown() sets a flag
 * that silences post() and makes start() fail, then cuts the sockets, runs the hooks and stops the
 * pools, in that order.
 */
#include "runtime/runtime.hpp"

#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include <pelarim/reply_codec.hpp>

#include "core/api_error.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "remote/library_init.hpp"
#include "remote/live_sockets.hpp"
#include "runtime/worker_pool.hpp"

namespace pelarim::runtime {

namespace {

std::atomic<qvlink_post_fn> g_post{nullptr};
std::atomic<bool> g_shutDown{false};

struct Pools
{
    // Deliberately never destroyed: detached workers may still be leaving at
    // process exit.
    WorkerPool interactive{"interactive", 48, std::chrono::seconds(30)};
    WorkerPool longRunning{"long", 64, std::chrono::seconds(30)};
};

Pools& pools()
{
    static Pools* p = new Pools();
    return *p;
}

std::mutex g_hooksMutex;
std::vector<std::function<void()>>& hooks()
{
    static auto* h = new std::vector<std::function<void()>>();
    return *h;
}

void post(int64_t port, const Message& message)
{
    // The flag is set before the pools stop, so duties dropped with their queued tasks post
    // nothing during shutdown.
    if (g_shutDown.load())
        return;
    auto fn = g_post.load();
    if (fn == nullptr) {
        log::warning("a reply was dropped: no post function registered");
        return;
    }
    if (fn(port, message.data(), static_cast<intptr_t>(message.size())) == 0) {
        log::warning("the host refused a reply for port " + std::to_string(port));
    }
}

// Owns the duty to answer one port: a reply that was never sent (a task
// dropped without running) is answered as an abnormal end when it dies.
class ReplyDuty
{
public:
    explicit ReplyDuty(int64_t port) : m_port(port) {}
    ReplyDuty(const ReplyDuty&) = delete;
    ReplyDuty& operator=(const ReplyDuty&) = delete;
    ~ReplyDuty()
    {
        // exchange() returns the old value, so whichever of send() and the destructor comes first
        // posts; after a send() this finds true and stays silent.
        if (!m_sent.exchange(true))
            post(m_port, wire::encodeAbnormalEnd("the engine dropped this call"));
    }
    void send(const Message& message)
    {
        if (!m_sent.exchange(true))
            post(m_port, message);
    }

private:
    int64_t m_port;
    std::atomic<bool> m_sent{false};
};

} // namespace

void setPostFunction(qvlink_post_fn post)
{
    g_post.store(post);
}

bool start()
{
    if (g_shutDown.load())
        return false;
    initializeLibraries();
    pools();
    return true;
}

Message runHere(const Work& work)
{
    try {
        return work();
    } catch (const ApiError& e) {
        // Messages may quote remote paths: in the form the app knows them by.
        return wire::encodeError(e.code(), text::fromRemote(e.message()), e.details(), e.transferred());
    } catch (const std::exception& e) {
        return wire::encodeAbnormalEnd(text::fromRemote(e.what()));
    } catch (...) {
        return wire::encodeAbnormalEnd("unknown exception in the engine");
    }
}

void dispatch(int64_t port, Lane lane, Work work)
{
    // This reference outlives submit(), so when the pool refuses or throws, the specific message
    // below goes out before the destructor could give its generic one.
    auto duty = std::make_shared<ReplyDuty>(port);
    if (!start())
        return; // shut down: the host is gone, nobody to answer
    WorkerPool& pool = lane == Lane::Interactive ? pools().interactive : pools().longRunning;
    try {
        // std::function needs a copyable callable, hence a shared duty rather than one moved into
        // the task.
        const bool accepted = pool.submit([duty, work = std::move(work)] { duty->send(runHere(work)); });
        if (!accepted)
            duty->send(wire::encodeAbnormalEnd("the engine is shutting down"));
    } catch (const std::exception& e) {
        duty->send(wire::encodeAbnormalEnd(std::string("the engine could not start the call: ") + e.what()));
    }
}

bool runInBackground(std::function<void()> task)
{
    if (!start())
        return false;
    try {
        return pools().longRunning.submit(std::move(task));
    } catch (const std::exception& e) {
        log::warning(std::string("a background task could not start: ") + e.what());
        return false;
    }
}

qvlink_sync_reply* toSyncReply(Message message)
{
    auto* reply = new qvlink_sync_reply{nullptr, 0};
    // The caller holds two allocations until releaseSyncReply() frees both; new[] here pairs with
    // delete[] there.
    reply->ptr = new uint8_t[message.size()];
    std::memcpy(reply->ptr, message.data(), message.size());
    reply->len = static_cast<int32_t>(message.size());
    return reply;
}

void releaseSyncReply(qvlink_sync_reply* reply)
{
    if (reply == nullptr)
        return;
    delete[] reply->ptr;
    delete reply;
}

void addShutdownHook(std::function<void()> hook)
{
    std::lock_guard lock(g_hooksMutex);
    hooks().push_back(std::move(hook));
}

void shutdown()
{
    // Only the first caller goes on; a later one returns at once, even while the first is still
    // stopping the pools.
    if (g_shutDown.exchange(true))
        return;
    // Calls blocked on the network return now rather than at their time-out,
    // and closing pooled connections does not wait for their servers.
    live_sockets::cutAll();
    std::vector<std::function<void()>> toRun;
    {
        std::lock_guard lock(g_hooksMutex);
        // Copied so that the hooks run without the mutex: a hook that calls addShutdownHook() does
        // not deadlock, but what it adds is not run.
        toRun = hooks();
    }
    for (auto& hook : toRun) {
        try {
            hook();
        } catch (...) {
            log::warning("a shutdown step failed");
        }
    }
    // The pools are waited for in turn, so busy workers can hold this up for about 2 + 2 = 4
    // seconds; those still running then carry on detached.
    pools().interactive.stop(std::chrono::seconds(2));
    pools().longRunning.stop(std::chrono::seconds(2));
}

bool isShutDown()
{
    return g_shutDown.load();
}

} // namespace pelarim::runtime
