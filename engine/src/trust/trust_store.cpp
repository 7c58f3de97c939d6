/*
 * Remembers one accepted fingerprint for each kind, host and port, and compares presented
 * fingerprints with it. Lookups and changes build their key in the same helper, so they agree on
 * the spelling of a host. The map and the counter share one mutex, and each change raises the
 * counter in the same locked section, so a holder of an older generation can tell that its verdict
 * may be out of date.
 */
#include "trust/trust_store.hpp"

#include "core/text.hpp"

namespace pelarim {

std::optional<TrustKind> trustKindFromWireName(std::string_view name)
{
    if (name == "ssh")
        return TrustKind::Ssh;
    if (name == "tls")
        return TrustKind::Tls;
    return std::nullopt;
}

TrustStore& TrustStore::instance()
{
    // Never deleted, so threads that still run while the process exits can use it.
    static TrustStore* store = new TrustStore();
    return *store;
}

TrustStore::Key TrustStore::keyOf(std::string_view host, uint16_t port, TrustKind kind)
{
    // "LocalHost" and "localhost" give the same key.
    return {kind, text::asciiLower(host), port};
}

size_t TrustStore::load(const std::vector<TrustedIdentity>& identities)
{
    std::lock_guard lock(m_mutex);
    m_fingerprints.clear();
    // A later entry with the same key replaces an earlier one.
    for (const auto& id : identities)
        m_fingerprints[keyOf(id.host, id.port, id.kind)] = id.fingerprint;
    ++m_generation;
    return identities.size();
}

void TrustStore::trust(const TrustedIdentity& identity)
{
    std::lock_guard lock(m_mutex);
    m_fingerprints[keyOf(identity.host, identity.port, identity.kind)] = identity.fingerprint;
    ++m_generation;
}

void TrustStore::forget(std::string_view host, uint16_t port, TrustKind kind)
{
    std::lock_guard lock(m_mutex);
    m_fingerprints.erase(keyOf(host, port, kind));
    ++m_generation;
}

void TrustStore::clear()
{
    std::lock_guard lock(m_mutex);
    m_fingerprints.clear();
    ++m_generation;
}

TrustVerdict TrustStore::check(std::string_view host, uint16_t port, TrustKind kind,
                               std::string_view fingerprint) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_fingerprints.find(keyOf(host, port, kind));
    if (it == m_fingerprints.end())
        return {TrustVerdict::State::Unknown, {}};
    if (it->second == fingerprint)
        return {TrustVerdict::State::Accepted, {}};
    return {TrustVerdict::State::Mismatch, it->second};
}

bool TrustStore::hasEntry(std::string_view host, uint16_t port, TrustKind kind) const
{
    std::lock_guard lock(m_mutex);
    return m_fingerprints.count(keyOf(host, port, kind)) > 0;
}

uint64_t TrustStore::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

} // namespace pelarim
