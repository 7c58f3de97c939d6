#pragma once

#include "crypto.h"

#include <cstdint>
#include <semaphore>

namespace quorvanth::account {

struct Argon2Params
{
    std::uint32_t iterations = 2;
    std::uint32_t memoryKiB = 19456;
    std::uint32_t parallelism = 1;
};

// What is kept of a client's authentication hash: never the hash itself, only
// Argon2id of it under a per-user random salt, with the parameters it was made
// with so they can be raised later without breaking old accounts.
struct StoredVerifier
{
    Bytes hash;
    Bytes salt;
    Argon2Params params;
};

class PasswordVerifier
{
public:
    explicit PasswordVerifier(Argon2Params params);

    StoredVerifier create(const Bytes& secret);
    // Recomputes under the stored salt and parameters and compares in constant time.
    bool verify(const Bytes& secret, const StoredVerifier& stored);
    // Spends the same work as a verification, so an unknown e-mail answers as
    // slowly as a wrong password.
    void spendEquivalentWork(const Bytes& secret);

private:
    Bytes derive(const Bytes& secret, const Bytes& salt, const Argon2Params& params);

    Argon2Params m_params;
    // Each derivation holds its memory cost; bounding them keeps a burst of
    // sign-ins from exhausting memory.
    std::counting_semaphore<64> m_slots;
};

} // namespace quorvanth::account
