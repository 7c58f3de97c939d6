// Checks the certificate of an FTPS server during the TLS handshake, before
// the login is sent: a stored identity must match exactly; without one, a
// chain that verifies for the host is accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "core/api_error.hpp"

#include <openssl/types.h>

namespace pelarim::ftp {

// SHA-256 of the DER form as upper-case hex pairs joined by ':'.
std::string certificateFingerprint(X509* certificate);

class TlsIdentityCheck {
public:
  TlsIdentityCheck(std::string host, uint16_t port) : m_host(std::move(host)), m_port(port) {}

  // Installs the check on a curl handle (CURLOPT_SSL_CTX_FUNCTION).
  void install(CURL* curl);

  // The challenge raised by the last refused handshake, taken once.
  std::optional<ApiError> takeChallenge();
  bool identityStillTrusted() const;

private:
  static CURLcode onSslContext(CURL* curl, void* sslContext, void* self);
  static int onVerify(X509_STORE_CTX* store, void* self);
  int verify(X509_STORE_CTX* store);

  std::string m_host;
  uint16_t m_port;
  std::optional<ApiError> m_challenge;
  std::string m_fingerprint;
  bool m_acceptedByChain = false;
};

}  // namespace pelarim::ftp
