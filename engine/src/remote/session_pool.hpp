// Authenticated connections kept for reuse, per server and credentials, so
// browsing a folder does not pay a handshake per call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "remote/remote_session.hpp"

namespace pelarim {

class SessionPool {
public:
  using Factory = std::function<std::unique_ptr<RemoteSession>()>;

  static SessionPool& instance();

  SessionPool(std::chrono::milliseconds idleTimeout, size_t maxIdlePerKey);
  ~SessionPool();

  // A session checked out for one call. Returned to the pool when it ends,
  // unless discarded or broken.
  class Lease {
  public:
    Lease(SessionPool* pool, std::string key, std::unique_ptr<RemoteSession> session, bool reused, uint64_t generation);
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    RemoteSession& operator*() { return *m_session; }
    RemoteSession* operator->() { return m_session.get(); }
    RemoteSession* get() { return m_session.get(); }
    bool reused() const { return m_reused; }
    void discard() { m_discarded = true; }

  private:
    SessionPool* m_pool;
    std::string m_key;
    std::unique_ptr<RemoteSession> m_session;
    bool m_reused;
    uint64_t m_generation;
    bool m_discarded = false;
  };

  // An idle pooled session for key, or a new one from make (always new when
  // fresh is set).
  Lease acquire(const std::string& key, const Factory& make, bool fresh = false);
  void clear();
  // Closes the idle sessions whose server identity is no longer accepted.
  void dropUntrusted();
  size_t idleCount();

private:
  struct Idle {
    std::unique_ptr<RemoteSession> session;
    std::chrono::steady_clock::time_point since;
    uint64_t generation;
  };

  void release(const std::string& key, std::unique_ptr<RemoteSession> session, uint64_t generation);
  void reaperLoop();
  // Closes sessions outside the lock: closing talks to the server.
  static void closeAll(std::list<std::unique_ptr<RemoteSession>>& sessions);

  const std::chrono::milliseconds m_idleTimeout;
  const size_t m_maxIdlePerKey;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::map<std::string, std::list<Idle>> m_idle;
  bool m_reaperRunning = false;
  bool m_stopping = false;
};

// Runs fn on a session for params' key. A failure of a reused session whose
// connection broke is retried once on a fresh connection: servers close idle
// connections without telling anyone.
template <typename Fn>
auto withSession(const std::string& key, const SessionPool::Factory& make, Fn&& fn) -> decltype(fn(std::declval<RemoteSession&>()));

}  // namespace pelarim

#include "remote/session_pool_inl.hpp"
