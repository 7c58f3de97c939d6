#pragma once

#include <QByteArray>

#include <optional>
#include <stdexcept>

namespace quorvanth::crypto {

// A primitive could not run at all (allocation, RNG, library failure); never a
// wrong key or damaged data, which the open functions report as nothing.
class CryptoError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Every symmetric key of the app is an AES-256 key.
inline constexpr int kAesKeySize = 32;
inline constexpr int kAesGcmNonceSize = 12;
inline constexpr int kAesGcmTagSize = 16;

QByteArray randomBytes(int count);

// Argon2id with the given costs (memory in KiB); the salt must be at least
// 8 bytes, which libargon2 demands.
QByteArray argon2id(const QByteArray& password, const QByteArray& salt, quint32 iterations, quint32 memoryKiB,
                    quint32 parallelism, int length);
QByteArray pbkdf2Sha256(const QByteArray& secret, const QByteArray& salt, int iterations, int length);
// RFC 5869; an empty salt means a salt of zero bytes, as the RFC says.
QByteArray hkdfSha256(const QByteArray& keyMaterial, const QByteArray& salt, const QByteArray& info,
                      int length);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& message);
QByteArray sha256(const QByteArray& data);

// AES-256-GCM: the ciphertext followed by the 16-byte tag.
QByteArray aesGcmSeal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext,
                      const QByteArray& associatedData = {});
// Nothing when the tag does not match (wrong key, damaged data, other
// associated data) or the input is too short to hold a tag.
std::optional<QByteArray> aesGcmOpen(const QByteArray& key, const QByteArray& nonce,
                                     const QByteArray& ciphertextAndTag,
                                     const QByteArray& associatedData = {});

// nonce ‖ ciphertext ‖ tag with a fresh random nonce, and its reader.
QByteArray sealBox(const QByteArray& key, const QByteArray& plaintext, const QByteArray& associatedData = {});
std::optional<QByteArray> openBox(const QByteArray& key, const QByteArray& box,
                                  const QByteArray& associatedData = {});

} // namespace quorvanth::crypto
