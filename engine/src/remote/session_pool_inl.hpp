#pragma once

#include "core/api_error.hpp"

namespace pelarim {

template <typename Fn>
auto withSession(const std::string& key, const SessionPool::Factory& make, Fn&& fn)
    -> decltype(fn(std::declval<RemoteSession&>())) {
  // A lease whose session broke is not pooled again when it ends.
  auto lease = SessionPool::instance().acquire(key, make);
  try {
    return fn(*lease);
  } catch (const ConnectionLost&) {
    lease.discard();
    if (!lease.reused()) throw;
  }
  auto fresh = SessionPool::instance().acquire(key, make, true);
  return fn(*fresh);
}

}  // namespace pelarim
