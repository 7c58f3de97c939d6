/*
 * Checks Ed25519 signatures with OpenSSL. Key and signature arrive as base64 and must decode to
 * their exact sizes before OpenSSL sees them; any failure along the way ends as an empty array or
 * false, not as an exception.
 */
#include "features/updater/services/release_signature.h"

#include <openssl/evp.h>

#include <memory>

namespace quorvanth {
namespace {

QByteArray strictBase64(const QString& text, int expectedBytes)
{
    // Space around the text is tolerated, a stray character inside it is not. Empty can stand for
    // failure because both expected sizes are above zero.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != expectedBytes)
        return {};
    return decoded.decoded;
}

} // namespace

QByteArray ReleaseSignature::decodePublicKey(const QString& base64)
{
    return strictBase64(base64, kPublicKeyBytes);
}

bool ReleaseSignature::verify(const QByteArray& publicKey, const QByteArray& sha256Digest,
                              const QString& signatureBase64)
{
    const QByteArray signature = strictBase64(signatureBase64, kSignatureBytes);
    if (publicKey.size() != kPublicKeyBytes || sha256Digest.size() != 32 || signature.isEmpty())
        return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                    size_t(publicKey.size())),
        EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; the 32 digest bytes are the signed
    // message.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match; 0 and negative values are failures.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char*>(sha256Digest.constData()),
                            size_t(sha256Digest.size())) == 1;
}

} // namespace quorvanth
