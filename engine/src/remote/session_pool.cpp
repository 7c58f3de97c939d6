/*
 * Keeps authenticated sessions in one list per key and lends them out as leases, each of which
 * gives its session back when it ends. acquire takes the newest idle session of a key or builds
 * one with the caller's factory, and a detached reaper thread closes those left idle too long. One
 * mutex guards the lists and the reaper's flags. Sessions due to be closed are moved to a local
 * list and closed after the mutex is released, so a slow server does not hold up other callers.
 * The trust generation stored with a session tells acquire whether its server must be checked
 * again.
 */
#include "remote/session_pool.hpp"

#include <thread>

#include "core/log.hpp"
#include "runtime/runtime.hpp"
#include "trust/trust_store.hpp"

namespace pelarim {

SessionPool& SessionPool::instance()
{
    // Never destroyed: its reaper thread may outlive static destruction.
    static SessionPool* pool = [] {
        auto* p = new SessionPool(std::chrono::seconds(60), 8);
        // Empties the pool but keeps the object, so the reaper and leases still out have a live
        // pool to work on.
        runtime::addShutdownHook([p] { p->clear(); });
        return p;
    }();
    return *pool;
}

SessionPool::SessionPool(std::chrono::milliseconds idleTimeout, size_t maxIdlePerKey)
    : m_idleTimeout(idleTimeout), m_maxIdlePerKey(maxIdlePerKey)
{
}

SessionPool::~SessionPool()
{
    std::unique_lock lock(m_mutex);
    // With this set, release starts no new reaper and a running one leaves its loop. The wait
    // gives up the mutex, which the reaper needs to finish.
    m_stopping = true;
    m_wake.notify_all();
    m_wake.wait(lock, [this] { return !m_reaperRunning; });
    lock.unlock();
    clear();
}

SessionPool::Lease::Lease(SessionPool* pool, std::string key, std::unique_ptr<RemoteSession> session,
                          bool reused, uint64_t generation)
    : m_pool(pool), m_key(std::move(key)), m_session(std::move(session)), m_reused(reused),
      m_generation(generation)
{
}

SessionPool::Lease::~Lease()
{
    // A moved-from lease holds no session, so one session is never returned twice.
    if (!m_session)
        return;
    if (m_discarded || !m_session->isUsable())
        return; // closed by unique_ptr
    m_pool->release(m_key, std::move(m_session), m_generation);
}

SessionPool::Lease SessionPool::acquire(const std::string& key, const Factory& make, bool fresh)
{
    std::list<std::unique_ptr<RemoteSession>> stale;
    // Read before make runs: if the trusted identities change during the handshake, the session
    // keeps the older number and is checked again when next acquired.
    const uint64_t generation = TrustStore::instance().generation();
    if (!fresh) {
        std::unique_lock lock(m_mutex);
        auto it = m_idle.find(key);
        while (it != m_idle.end() && !it->second.empty()) {
            Idle idle = std::move(it->second.back());
            it->second.pop_back();
            const bool expired = std::chrono::steady_clock::now() - idle.since > m_idleTimeout;
            if (expired || !idle.session->isUsable()) {
                stale.push_back(std::move(idle.session));
                continue;
            }
            if (idle.generation != generation) {
                // The trusted identities changed since this connection was checked.
                lock.unlock();
                // Already out of the list, the session can't be reached by another thread while
                // the mutex is free. The map may change meanwhile, so the iterator is looked up
                // again before the loop goes on.
                const bool trusted = idle.session->identityStillTrusted();
                lock.lock();
                if (!trusted) {
                    stale.push_back(std::move(idle.session));
                    it = m_idle.find(key);
                    continue;
                }
            }
            lock.unlock();
            closeAll(stale);
            return Lease(this, key, std::move(idle.session), true, generation);
        }
    }
    closeAll(stale);
    auto session = make();
    return Lease(this, key, std::move(session), false, generation);
}

void SessionPool::release(const std::string& key, std::unique_ptr<RemoteSession> session, uint64_t generation)
{
    if (runtime::isShutDown())
        return;
    std::list<std::unique_ptr<RemoteSession>> overflow;
    {
        std::lock_guard lock(m_mutex);
        // A trust change while the session was out: keep it only under the
        // generation it was verified with, so the next acquire checks it again.
        auto& idle = m_idle[key];
        idle.push_back(Idle{std::move(session), std::chrono::steady_clock::now(), generation});
        // The back holds the newest. With a limit of 8, a ninth session returned for a key pushes
        // out the one idle longest.
        while (idle.size() > m_maxIdlePerKey) {
            overflow.push_back(std::move(idle.front().session));
            idle.pop_front();
        }
        if (!m_reaperRunning && !m_stopping) {
            m_reaperRunning = true;
            std::thread([this] { reaperLoop(); }).detach();
        }
    }
    closeAll(overflow);
}

void SessionPool::reaperLoop()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // No predicate is needed, as an early wake only sweeps sooner. With a 60 s limit, a
        // session is normally closed 60 to about 65 s after its return.
        m_wake.wait_for(lock, std::chrono::seconds(5));
        std::list<std::unique_ptr<RemoteSession>> expired;
        const auto now = std::chrono::steady_clock::now();
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            auto& sessions = it->second;
            for (auto s = sessions.begin(); s != sessions.end();) {
                if (now - s->since > m_idleTimeout) {
                    expired.push_back(std::move(s->session));
                    s = sessions.erase(s);
                } else {
                    ++s;
                }
            }
            // Also removes keys whose lists acquire or dropUntrusted left empty.
            it = sessions.empty() ? m_idle.erase(it) : std::next(it);
        }
        if (!expired.empty()) {
            lock.unlock();
            closeAll(expired);
            lock.lock();
        }
    }
    // Changed under the mutex, so the destructor can't go on before this thread lets go of it.
    m_reaperRunning = false;
    m_wake.notify_all();
}

void SessionPool::clear()
{
    std::list<std::unique_ptr<RemoteSession>> all;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [key, sessions] : m_idle) {
            for (auto& idle : sessions)
                all.push_back(std::move(idle.session));
        }
        m_idle.clear();
    }
    closeAll(all);
}

// Looks at idle sessions only; one out on a lease is left to the generation comparison in acquire.
void SessionPool::dropUntrusted()
{
    std::list<std::unique_ptr<RemoteSession>> dropped;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [key, sessions] : m_idle) {
            for (auto it = sessions.begin(); it != sessions.end();) {
                if (it->session->identityStillTrusted()) {
                    ++it;
                } else {
                    dropped.push_back(std::move(it->session));
                    it = sessions.erase(it);
                }
            }
        }
    }
    closeAll(dropped);
}

size_t SessionPool::idleCount()
{
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (auto& [key, sessions] : m_idle)
        n += sessions.size();
    return n;
}

void SessionPool::closeAll(std::list<std::unique_ptr<RemoteSession>>& sessions)
{
    try {
        sessions.clear();
    } catch (...) {
        log::warning("closing a pooled connection failed");
    }
}

} // namespace pelarim
