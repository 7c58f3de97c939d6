#pragma once

#include <QByteArray>
#include <QString>

namespace quorvanth {

// Release artefacts are signed with Ed25519 over the SHA-256 digest of the
// artefact's bytes; the app holds the publisher's public key and installs
// nothing whose signature does not verify against it.
class ReleaseSignature
{
public:
    static constexpr int kPublicKeyBytes = 32;
    static constexpr int kSignatureBytes = 64;

    // The raw 32-byte public key from its base64 text; empty when the text
    // is not one.
    static QByteArray decodePublicKey(const QString& base64);

    // Whether `signatureBase64` is the publisher's signature of `sha256Digest`
    // (the 32 raw digest bytes). False for a malformed key or signature.
    static bool verify(const QByteArray& publicKey, const QByteArray& sha256Digest,
                       const QString& signatureBase64);
};

} // namespace quorvanth
