/*
 * Accepts or refuses a server certificate inside the TLS handshake, first by its fingerprint in
 * the trust store, then by chain and host name. install() gives curl a context hook, the hook
 * gives OpenSSL a verify callback, and the callback reaches verify() through a raw pointer to this
 * object. A handshake leaves behind either an accepted fingerprint or a challenge, which
 * takeChallenge() and identityStillTrusted() read afterwards.
 */
#include "ftp/tls_identity.hpp"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "trust/challenge.hpp"
#include "trust/trust_store.hpp"

namespace pelarim::ftp {

namespace {
std::string nameText(X509_NAME* name)
{
    if (name == nullptr)
        return {};
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr)
        return {};
    // Clearing ESC_MSB keeps bytes above 127 as they are, so non-ASCII names stay readable instead
    // of turning into backslash escapes.
    X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, which has no terminating NUL: copy by length,
    // and before BIO_free.
    const long len = BIO_get_mem_data(bio, &data);
    std::string out(data != nullptr ? data : "", len > 0 ? static_cast<size_t>(len) : 0);
    BIO_free(bio);
    return out;
}

bool isIpLiteral(const std::string& host)
{
    // 16 bytes hold an IPv6 address, the larger of the two results.
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool certificateNamesHost(X509* cert, const std::string& host)
{
    // Certificates list IP addresses apart from DNS names, and X509_check_host looks only at the
    // latter.
    if (isIpLiteral(host))
        return X509_check_ip_asc(cert, host.c_str(), 0) == 1;
    return X509_check_host(cert, host.c_str(), host.size(), 0, nullptr) == 1;
}
} // namespace

std::string certificateFingerprint(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &len) != 1)
        return {};
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        if (i > 0)
            out.push_back(':');
        // High half first: byte 0x0A becomes "0A". A SHA-256 digest gives 32 pairs and 31 colons,
        // 95 characters.
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

void TlsIdentityCheck::install(CURL* curl)
{
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &TlsIdentityCheck::onSslContext);
    // curl keeps only this pointer, so the object must stay alive and in place while the handle
    // can still connect.
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, this);
    // The check above replaces curl's own peer and host verification.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
}

CURLcode TlsIdentityCheck::onSslContext(CURL*, void* sslContext, void* self)
{
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    // No system authorities here: loading them costs 20-35 ms and curl makes a
    // context for every connection, data connections included, whose resumed
    // sessions are never verified; verify() loads them when a chain is checked.
    //
    // With verification off curl would ignore the result; the handshake must
    // fail when the identity is refused.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // Replaces OpenSSL's whole chain verification, so the result of verify() alone decides: 1
    // continues the handshake, 0 ends it.
    SSL_CTX_set_cert_verify_callback(ctx, &TlsIdentityCheck::onVerify, self);
    return CURLE_OK;
}

int TlsIdentityCheck::onVerify(X509_STORE_CTX* store, void* self)
{
    return static_cast<TlsIdentityCheck*>(self)->verify(store);
}

int TlsIdentityCheck::verify(X509_STORE_CTX* store)
{
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (leaf == nullptr)
        return 0;
    const std::string fingerprint = certificateFingerprint(leaf);
    const TrustVerdict verdict = TrustStore::instance().check(m_host, m_port, TrustKind::Tls, fingerprint);
    // A stored match skips the chain and host name checks, which lets a self-signed certificate
    // in.
    if (verdict.state == TrustVerdict::State::Accepted) {
        m_fingerprint = fingerprint;
        m_acceptedByChain = false;
        return 1;
    }
    ChallengeDetails details;
    details.host = m_host;
    details.port = m_port;
    details.fingerprint = fingerprint;
    details.subject = nameText(X509_get_subject_name(leaf));
    details.issuer = nameText(X509_get_issuer_name(leaf));
    // Refused before the chain is tried, so a certificate from a recognised authority cannot
    // override a stored identity.
    if (verdict.state == TrustVerdict::State::Mismatch) {
        details.expected = verdict.expected;
        details.reason = "The certificate differs from the trusted one";
        m_challenge = makeChallenge(code::kCertMismatch, details);
        return 0;
    }
    // The system's authorities, needed only now (see onSslContext).
    if (X509_STORE* authorities = X509_STORE_CTX_get0_store(store))
        X509_STORE_set_default_paths(authorities);
    const bool chainOk = X509_verify_cert(store) == 1;
    if (chainOk && certificateNamesHost(leaf, m_host)) {
        m_fingerprint = fingerprint;
        m_acceptedByChain = true;
        return 1;
    }
    // With chainOk true, only the host name check can have failed.
    details.reason = chainOk ? "The certificate is not issued for " + m_host
                             : X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
    m_challenge = makeChallenge(code::kCertUntrusted, details);
    return 0;
}

std::optional<ApiError> TlsIdentityCheck::takeChallenge()
{
    auto out = std::move(m_challenge);
    // A moved-from optional still holds a value; without the reset a second call would return a
    // hollow error.
    m_challenge.reset();
    return out;
}

bool TlsIdentityCheck::identityStillTrusted() const
{
    if (m_fingerprint.empty())
        return true; // plain FTP, or nothing verified yet
    const TrustVerdict verdict = TrustStore::instance().check(m_host, m_port, TrustKind::Tls, m_fingerprint);
    if (verdict.state == TrustVerdict::State::Accepted)
        return true;
    // A certificate accepted by its chain may have no store entry, so Unknown is no objection to
    // it. One accepted from the store turns Unknown when its entry is gone, and then loses its
    // trust. A Mismatch fails both.
    return m_acceptedByChain && verdict.state == TrustVerdict::State::Unknown;
}

} // namespace pelarim::ftp
