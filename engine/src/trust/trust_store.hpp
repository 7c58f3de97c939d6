// The server identities the user accepted, pushed in by the app. Every
// connection checks the presented identity here before sending a credential.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace pelarim {

enum class TrustKind { Ssh, Tls };

std::optional<TrustKind> trustKindFromWireName(std::string_view name);

struct TrustedIdentity {
  std::string host;
  uint16_t port = 0;
  TrustKind kind = TrustKind::Ssh;
  std::string fingerprint;
};

struct TrustVerdict {
  enum class State { Accepted, Unknown, Mismatch };
  State state = State::Unknown;
  std::string expected;  // the accepted fingerprint, for Mismatch
};

class TrustStore {
public:
  static TrustStore& instance();

  // Replaces every identity with the list; returns how many were taken.
  size_t load(const std::vector<TrustedIdentity>& identities);
  void trust(const TrustedIdentity& identity);
  void forget(std::string_view host, uint16_t port, TrustKind kind);
  void clear();

  TrustVerdict check(std::string_view host, uint16_t port, TrustKind kind, std::string_view fingerprint) const;
  bool hasEntry(std::string_view host, uint16_t port, TrustKind kind) const;

  // Changes with every modification: pooled connections verified under an
  // older generation are checked again before reuse.
  uint64_t generation() const;

private:
  using Key = std::tuple<TrustKind, std::string, uint16_t>;
  static Key keyOf(std::string_view host, uint16_t port, TrustKind kind);

  mutable std::mutex m_mutex;
  std::map<Key, std::string> m_fingerprints;
  uint64_t m_generation = 1;
};

}  // namespace pelarim
