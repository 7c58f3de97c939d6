/*
 * Keeps a TLS identity on disk as PEM files: an authority certificate, a server certificate signed
 * by it and the server's key. ensureTlsIdentity() tests the stored set with usable() and calls
 * make() only when that test fails, so a restart normally keeps the authority clients already
 * hold. make() builds and signs both certificates in memory before it touches a file. The
 * authority's key exists only during that call, so a later server certificate needs a new
 * authority too.
 */
#include "tls_identity.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace quorvanth::account {
namespace {

// Longer than kServerDays, so an authority outlives the server certificate made with it; usable()
// checks only the latter's expiry.
constexpr long kAuthorityDays = 3650;
constexpr long kServerDays = 825;
// With 825 days of validity, a start from about day 818 on makes a new identity.
constexpr int kRenewDaysBefore = 7;

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("TLS certificate: " + what);
}

KeyPtr newKey()
{
    KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key)
        fail("cannot make a key");
    return key;
}

// The context supplies what some values are computed from: "hash" uses the key of cert, "keyid"
// the key identifier already present in issuer. Both must be set before the call.
void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext || X509_add_ext(cert, ext, -1) != 1) {
        X509_EXTENSION_free(ext);
        fail("cannot add an extension");
    }
    // X509_add_ext stores a copy, so this one is freed on success as well.
    X509_EXTENSION_free(ext);
}

CertPtr newCertificate(EVP_PKEY* key, const char* commonName, long days)
{
    CertPtr cert(X509_new(), X509_free);
    unsigned char serial[16];
    if (!cert || RAND_bytes(serial, sizeof serial) != 1)
        fail("cannot make a certificate");
    // A clear top bit keeps the DER integer positive without an extra leading byte: 0xff becomes
    // 0x7f.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    ASN1_INTEGER* asn1Serial = BN_to_ASN1_INTEGER(number, nullptr);
    X509_set_serialNumber(cert.get(), asn1Serial);
    ASN1_INTEGER_free(asn1Serial);
    BN_free(number);
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    // An hour back, so a clock slightly behind on the client still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quorvanth"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    return cert;
}

// Writes beside the target and renames over it, so a reader finds the old file or the complete new
// one, never a partial one.
void writeFile(const std::filesystem::path& path, const std::function<bool(FILE*)>& write)
{
    const std::filesystem::path temporary = path.string() + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file)
        fail("cannot write " + temporary.string());
    ::fchmod(fileno(file), 0600);
    const bool ok = write(file);
    // Buffered data may fail to reach the disk only at fclose, so its result counts too. It is
    // tested first so that the file is closed even when write failed.
    if (std::fclose(file) != 0 || !ok)
        fail("cannot write " + temporary.string());
    std::filesystem::rename(temporary, path);
}

bool usable(const TlsIdentity& identity)
{
    if (!std::filesystem::exists(identity.caFile))
        return false;
    FILE* certFile = std::fopen(identity.certificateFile.c_str(), "r");
    if (!certFile)
        return false;
    CertPtr cert(PEM_read_X509(certFile, nullptr, nullptr, nullptr), X509_free);
    std::fclose(certFile);
    FILE* keyFile = std::fopen(identity.privateKeyFile.c_str(), "r");
    if (!keyFile)
        return false;
    KeyPtr key(PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::fclose(keyFile);
    // A run that stopped half-way through making them can leave a key of one
    // pair beside the certificate of another.
    if (!cert || !key || X509_check_private_key(cert.get(), key.get()) != 1)
        return false;
    time_t soon = time(nullptr) + kRenewDaysBefore * 24 * 3600;
    // X509_cmp_time gives 0 for a date it cannot read, so that also counts as unusable.
    return X509_cmp_time(X509_get0_notAfter(cert.get()), &soon) > 0;
}

void make(const TlsIdentity& identity)
{
    KeyPtr authorityKey = newKey();
    CertPtr authority =
        newCertificate(authorityKey.get(), "Quorvanth local account service authority", kAuthorityDays);
    X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get()));
    addExtension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server certificate's "keyid:always" below copies this identifier and fails without it.
    addExtension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
    // The signature covers issuer and extensions, so it comes after all of them.
    if (X509_sign(authority.get(), authorityKey.get(), EVP_sha256()) == 0)
        fail("cannot sign the authority");

    KeyPtr serverKey = newKey();
    CertPtr server = newCertificate(serverKey.get(), "127.0.0.1", kServerDays);
    X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get()));
    addExtension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), authority.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    // Clients match the host they connect to against this list; any other name or address fails
    // their check.
    addExtension(server.get(), authority.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    addExtension(server.get(), authority.get(), NID_authority_key_identifier, "keyid:always");
    if (X509_sign(server.get(), authorityKey.get(), EVP_sha256()) == 0)
        fail("cannot sign the server certificate");

    // The certificate goes last: until it is replaced, an old one does not match the new key, so
    // usable() rejects a half-written set.
    writeFile(identity.privateKeyFile, [&](FILE* f) {
        return PEM_write_PrivateKey(f, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    writeFile(identity.caFile, [&](FILE* f) { return PEM_write_X509(f, authority.get()) == 1; });
    writeFile(identity.certificateFile, [&](FILE* f) { return PEM_write_X509(f, server.get()) == 1; });
}

} // namespace

TlsIdentity ensureTlsIdentity(const std::filesystem::path& dir)
{
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    TlsIdentity identity{dir / "ca.pem", dir / "server.pem", dir / "server-key.pem"};
    if (!usable(identity))
        make(identity);
    return identity;
}

} // namespace quorvanth::account
