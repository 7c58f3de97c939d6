/*
 * Wraps Argon2 and OpenSSL so that keys, digests and sealed data pass as QByteArray, with no state
 * kept between calls. Failing library calls throw CryptoError, except while opening, where data
 * that does not decrypt or authenticate gives no value. sealBox() draws a nonce and puts it ahead
 * of what aesGcmSeal() returns, so a box is nonce, ciphertext, tag; openBox() splits it in that
 * order and leaves the rest to aesGcmOpen().
 */
#include "shared/services/crypto_primitives.h"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <memory>

namespace quorvanth::crypto {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

// The writable overload detaches the array from any shared copy first; the pointer holds only
// until the array is changed or destroyed.
unsigned char* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

CipherContext newGcmContext(const QByteArray& key, const QByteArray& nonce, bool encrypt)
{
    // OpenSSL gets plain pointers without lengths and reads as many bytes as the cipher needs, so
    // the sizes must be checked before the call.
    if (key.size() != 32 || nonce.size() != kAesGcmNonceSize)
        throw CryptoError("AES-256-GCM needs a 32-byte key and a 12-byte nonce");
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce),
                                  encrypt ? 1 : 0) != 1)
        throw CryptoError("Could not set up AES-256-GCM");
    return ctx;
}

// A null output buffer tells OpenSSL that the input is associated data, which is authenticated but
// not encrypted. It must be added after the set-up and before any text is processed. Empty data is
// skipped and equals having none.
void addAssociatedData(EVP_CIPHER_CTX* ctx, const QByteArray& associatedData)
{
    int ignored = 0;
    if (!associatedData.isEmpty() &&
        EVP_CipherUpdate(ctx, nullptr, &ignored, bytes(associatedData), int(associatedData.size())) != 1)
        throw CryptoError("Could not add associated data");
}

} // namespace

QByteArray randomBytes(int count)
{
    QByteArray out(count, Qt::Uninitialized);
    // The buffer starts uninitialized, so a failure has to throw instead of returning it. A count
    // of 0 gives an empty array without asking the random source.
    if (count > 0 && RAND_bytes(bytes(out), count) != 1)
        throw CryptoError("The random source failed");
    return out;
}

// All cost parameters and the length shape the result, so the same values are needed to derive the
// same key again. Memory is counted in KiB: 65536 means 64 MiB.
QByteArray argon2id(const QByteArray& password, const QByteArray& salt, quint32 iterations, quint32 memoryKiB,
                    quint32 parallelism, int length)
{
    QByteArray out(length, Qt::Uninitialized);
    const int rc =
        argon2id_hash_raw(iterations, memoryKiB, parallelism, password.constData(), size_t(password.size()),
                          salt.constData(), size_t(salt.size()), out.data(), size_t(length));
    if (rc != ARGON2_OK)
        throw CryptoError(std::string("Argon2id failed: ") + argon2_error_message(rc));
    return out;
}

// The iteration count and salt must be kept with whatever the key protects, because a different
// value of either gives a different key.
QByteArray pbkdf2Sha256(const QByteArray& secret, const QByteArray& salt, int iterations, int length)
{
    QByteArray out(length, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()), bytes(salt), int(salt.size()), iterations,
                          EVP_sha256(), length, bytes(out)) != 1)
        throw CryptoError("PBKDF2 failed");
    return out;
}

// Different info values give separate keys from the same key material and salt. An empty salt and
// one of 32 zero bytes give the same result.
QByteArray hkdfSha256(const QByteArray& keyMaterial, const QByteArray& salt, const QByteArray& info,
                      int length)
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), &EVP_PKEY_CTX_free);
    // OpenSSL wants a salt buffer even when it is empty; zero bytes is the RFC's default.
    const QByteArray zeroSalt(32, '\0');
    const QByteArray& usedSalt = salt.isEmpty() ? zeroSalt : salt;
    QByteArray out(length, Qt::Uninitialized);
    size_t outLength = size_t(length);
    // The order matters: the context has to exist and be initialized for derivation before its
    // parameters are set, and the chain stops at the first failure. outLength goes in as the
    // buffer size and comes back as the bytes written.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), bytes(usedSalt), int(usedSalt.size())) != 1 ||
        EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), bytes(keyMaterial), int(keyMaterial.size())) != 1 ||
        EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), bytes(info), int(info.size())) != 1 ||
        EVP_PKEY_derive(ctx.get(), bytes(out), &outLength) != 1 || outLength != size_t(length))
        throw CryptoError("HKDF failed");
    return out;
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& message)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int outLength = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), bytes(message), size_t(message.size()),
              bytes(out), &outLength) ||
        outLength != 32)
        throw CryptoError("HMAC failed");
    return out;
}

QByteArray sha256(const QByteArray& data)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int outLength = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), bytes(out), &outLength, EVP_sha256(), nullptr) != 1)
        throw CryptoError("SHA-256 failed");
    return out;
}

// A nonce must not be used twice with the same key, since that breaks both the secrecy and the
// authentication of GCM; callers that pass their own nonce have to ensure this.
QByteArray aesGcmSeal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext,
                      const QByteArray& associatedData)
{
    CipherContext ctx = newGcmContext(key, nonce, true);
    addAssociatedData(ctx.get(), associatedData);
    // GCM ciphertext is as long as the plaintext, so for 100 bytes of text the tag starts at
    // offset 100.
    QByteArray out(plaintext.size() + kAesGcmTagSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    // The tag can be read only after the final step, which adds no bytes of its own in GCM. Empty
    // plaintext skips the update and yields just the tag.
    if ((!plaintext.isEmpty() &&
         EVP_EncryptUpdate(ctx.get(), bytes(out), &written, bytes(plaintext), int(plaintext.size())) != 1) ||
        EVP_EncryptFinal_ex(ctx.get(), bytes(out) + written, &finalWritten) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kAesGcmTagSize, bytes(out) + plaintext.size()) !=
            1)
        throw CryptoError("AES-256-GCM encryption failed");
    return out;
}

// Input too short for a tag, a wrong key or nonce, changed data or other associated data all give
// no value and cannot be told apart. A key or nonce of the wrong size throws instead.
std::optional<QByteArray> aesGcmOpen(const QByteArray& key, const QByteArray& nonce,
                                     const QByteArray& ciphertextAndTag, const QByteArray& associatedData)
{
    if (ciphertextAndTag.size() < kAesGcmTagSize)
        return std::nullopt;
    CipherContext ctx = newGcmContext(key, nonce, false);
    addAssociatedData(ctx.get(), associatedData);
    const qsizetype cipherSize = ciphertextAndTag.size() - kAesGcmTagSize;
    QByteArray tag = ciphertextAndTag.right(kAesGcmTagSize);
    QByteArray out(cipherSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    // The decrypted bytes are not yet authenticated at this point, so they must not leave the
    // function before the final step succeeds.
    if (cipherSize > 0 &&
        EVP_DecryptUpdate(ctx.get(), bytes(out), &written, bytes(ciphertextAndTag), int(cipherSize)) != 1)
        return std::nullopt;
    // The expected tag has to be set first, because the final step compares it with the computed
    // one.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kAesGcmTagSize, bytes(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytes(out) + written, &finalWritten) != 1)
        return std::nullopt;
    return out;
}

QByteArray sealBox(const QByteArray& key, const QByteArray& plaintext, const QByteArray& associatedData)
{
    const QByteArray nonce = randomBytes(kAesGcmNonceSize);
    return nonce + aesGcmSeal(key, nonce, plaintext, associatedData);
}

std::optional<QByteArray> openBox(const QByteArray& key, const QByteArray& box,
                                  const QByteArray& associatedData)
{
    // A box made from empty plaintext has exactly this length and still passes.
    if (box.size() < kAesGcmNonceSize + kAesGcmTagSize)
        return std::nullopt;
    // The associated data is not part of the box, so the caller must supply the same bytes as when
    // sealing.
    return aesGcmOpen(key, box.left(kAesGcmNonceSize), box.mid(kAesGcmNonceSize), associatedData);
}

} // namespace quorvanth::crypto
