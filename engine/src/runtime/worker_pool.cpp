#include "runtime/worker_pool.hpp"

#include <thread>

#include <openssl/crypto.h>

#include "core/log.hpp"

namespace pelarim {

WorkerPool::WorkerPool(std::string name, size_t maxThreads, std::chrono::milliseconds idleExit)
    : m_state(std::make_shared<State>())
{
    m_state->name = std::move(name);
    m_state->maxThreads = maxThreads;
    m_state->idleExit = idleExit;
}

WorkerPool::~WorkerPool()
{
    stop(std::chrono::seconds(5));
}

bool WorkerPool::submit(Task task)
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    if (s.stopped)
        return false;
    s.queue.push_back(std::move(task));
    // A worker that was woken but has not taken its task yet still counts as
    // idle: only idle workers beyond the queued tasks are free.
    if (s.idle >= s.queue.size()) {
        s.wake.notify_one();
        return true;
    }
    if (s.threads < s.maxThreads) {
        ++s.threads;
        try {
            std::thread([state = m_state] { workerLoop(state); }).detach();
        } catch (...) {
            --s.threads;
            if (s.threads == 0) {
                // Nobody would ever run the task: hand it back as refused.
                s.queue.pop_back();
                throw;
            }
        }
    }
    // Whatever else happened, an idle worker takes the next task.
    if (s.idle > 0)
        s.wake.notify_one();
    return true;
}

void WorkerPool::workerLoop(const std::shared_ptr<State>& state)
{
    State& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        while (s.queue.empty() && !s.stopped) {
            ++s.idle;
            const bool woke =
                s.wake.wait_for(lock, s.idleExit, [&s] { return !s.queue.empty() || s.stopped; });
            --s.idle;
            if (!woke)
                break;
        }
        if (s.queue.empty() || s.stopped)
            break;
        Task task = std::move(s.queue.front());
        s.queue.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            log::error("a worker task of " + s.name + " escaped with an exception");
        }
        task = nullptr;
        lock.lock();
    }
    // OpenSSL keeps per-thread state (the random generators of every handshake
    // made here). Freed before the thread counts itself out, so a pool that
    // stopped has none left, however late the detached thread's own exit comes.
    lock.unlock();
    OPENSSL_thread_stop();
    lock.lock();
    --s.threads;
    if (s.threads == 0)
        s.allExited.notify_all();
}

bool WorkerPool::stop(std::chrono::milliseconds grace)
{
    State& s = *m_state;
    std::deque<Task> dropped;
    std::unique_lock lock(s.mutex);
    s.stopped = true;
    dropped.swap(s.queue);
    s.wake.notify_all();
    const bool done = s.allExited.wait_for(lock, grace, [&s] { return s.threads == 0; });
    lock.unlock();
    dropped.clear();
    return done;
}

size_t WorkerPool::threadCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->threads;
}

} // namespace pelarim
