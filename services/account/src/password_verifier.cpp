/*
 * Hashes secrets with Argon2id for storing and checking. Creation, verification and the dummy run
 * all go through derive(), which takes a slot first, so they share one bound on how many hashes
 * run at once.
 */
#include "password_verifier.h"

#include <argon2.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>

namespace quorvanth::account {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

std::ptrdiff_t slotCount()
{
    // hardware_concurrency() may return 0, hence the floor of 1. The cap of 64 matches the
    // semaphore's template maximum, which its initial count must not exceed.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<std::ptrdiff_t>(std::min(cores, 64u));
}

} // namespace

PasswordVerifier::PasswordVerifier(Argon2Params params) : m_params(params), m_slots(slotCount()) {}

Bytes PasswordVerifier::derive(const Bytes& secret, const Bytes& salt, const Argon2Params& params)
{
    Bytes out(kHashBytes);
    m_slots.acquire();
    const int rc = argon2id_hash_raw(params.iterations, params.memoryKiB, params.parallelism, secret.data(),
                                     secret.size(), salt.data(), salt.size(), out.data(), out.size());
    // Released before the result is checked, so a failed hash does not keep its slot.
    m_slots.release();
    if (rc != ARGON2_OK)
        throw std::runtime_error(std::string("Argon2id failed: ") + argon2_error_message(rc));
    return out;
}

StoredVerifier PasswordVerifier::create(const Bytes& secret)
{
    StoredVerifier stored;
    stored.salt = randomBytes(kSaltBytes);
    stored.params = m_params;
    stored.hash = derive(secret, stored.salt, stored.params);
    return stored;
}

bool PasswordVerifier::verify(const Bytes& secret, const StoredVerifier& stored)
{
    return constantTimeEquals(derive(secret, stored.salt, stored.params), stored.hash);
}

void PasswordVerifier::spendEquivalentWork(const Bytes& secret)
{
    // The salt can be a constant because the result is discarded; only the time spent matters.
    static const Bytes fixedSalt(kSaltBytes, 0x5a);
    derive(secret, fixedSalt, m_params);
}

} // namespace quorvanth::account
