#pragma once

// A release key pair made by the test itself, signing artefacts the way the
// packaging script does: Ed25519 over the artefact's SHA-256 digest.
#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>
#include <stdexcept>

namespace quorvanth::testing {

class ReleaseKey
{
public:
    ReleaseKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free)
    {
        if (!m_key)
            throw std::runtime_error("cannot make an Ed25519 key");
    }

    // The raw 32 public bytes, as the app holds them.
    QByteArray publicKey() const
    {
        QByteArray raw(32, '\0');
        size_t length = size_t(raw.size());
        EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
        return raw;
    }

    // base64 of the signature of a SHA-256 digest.
    QString signDigest(const QByteArray& sha256) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned char signature[64];
        size_t length = sizeof signature;
        if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
            EVP_DigestSign(context.get(), signature, &length,
                           reinterpret_cast<const unsigned char*>(sha256.constData()),
                           size_t(sha256.size())) != 1)
            throw std::runtime_error("cannot sign");
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(signature), int(length)).toBase64());
    }

    QString signBytes(const QByteArray& bytes) const
    {
        return signDigest(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    }

    QString signFile(const QString& path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the file to sign");
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        return signDigest(hash.result());
    }

    // The private key as a PEM file, for the packaging script.
    void writePrivateKey(const QString& path) const
    {
        std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file(QFile::encodeName(path).constData(), "w"),
                                                      BIO_free);
        if (!out ||
            PEM_write_bio_PrivateKey(out.get(), m_key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
            throw std::runtime_error("cannot write the private key");
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

} // namespace quorvanth::testing
