#pragma once

#include "crypto.h"

#include <cstdint>
#include <semaphore>

namespace quorvanth::account {

// The cost of the service's own hash of a received authentication hash. That
// value is already the output of the client's Argon2id of the password
// (19 MiB, 2 passes), so guessing a password from a stolen database costs at
// least that client Argon2id per guess, whatever is done here. What this hash
// adds is that the stored value cannot be replayed to sign in, and a
// per-user random salt so equal values do not show; for that a light Argon2id
// is enough. An Argon2id as heavy as the client's only doubled the cost of
// every sign-in for the service and the user waiting on it. Each stored
// verifier keeps the parameters it was made with, so older, heavier ones
// still verify (and are made again with these at their next sign-in).
struct Argon2Params
{
    std::uint32_t iterations = 1;
    std::uint32_t memoryKiB = 4096;
    std::uint32_t parallelism = 1;

    bool operator==(const Argon2Params&) const = default;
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
    // Whether the verifier was made with this verifier's parameters.
    bool isCurrent(const StoredVerifier& stored) const { return stored.params == m_params; }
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
