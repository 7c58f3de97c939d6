#pragma once

#include "core/api_error.hpp"

namespace pelarim {

template <typename Fn>
auto withSession(const std::string& key, const SessionPool::Factory& make, Fn&& fn)
    -> decltype(fn(std::declval<RemoteSession&>())) {
  auto lease = SessionPool::instance().acquire(key, make);
  try {
    return fn(*lease);
  } catch (const ConnectionLost&) {
    lease.discard();
    if (!lease.reused()) throw;
  } catch (...) {
    if (!lease->isUsable()) lease.discard();
    throw;
  }
  auto fresh = SessionPool::instance().acquire(key, make, true);
  try {
    return fn(*fresh);
  } catch (...) {
    if (!fresh->isUsable()) fresh.discard();
    throw;
  }
}

}  // namespace pelarim
