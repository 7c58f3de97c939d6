#pragma once

#include "shared/models/trust_kind.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace quorvanth {

enum class TrustChallengeKind
{
    unknownHostKey,
    changedHostKey,
    untrustedCertificate,
    changedCertificate
};

// "TrustChallengeKind.unknownHostKey".
QString toString(TrustChallengeKind kind);

// An identity decision the user has to take, as the engine reported it.
struct TrustChallenge
{
    TrustChallengeKind kind = TrustChallengeKind::unknownHostKey;
    QString host;
    int port = 0;
    QString fingerprint;
    std::optional<QString> expected;
    std::optional<QString> keyType;
    std::optional<QString> subject;
    std::optional<QString> issuer;
    std::optional<QString> reason;

    // The key type for host keys, the subject for certificates.
    std::optional<QString> label() const;
    TrustKind trustKind() const;
    bool isChanged() const;

    // From an engine code ("HOST_KEY_UNKNOWN", "HOST_KEY_MISMATCH",
    // "CERT_UNTRUSTED", "CERT_MISMATCH", exactly) and its JSON details; none
    // for any other code or details that do not describe an identity.
    static std::optional<TrustChallenge> fromParts(const std::optional<QString>& code,
                                                   const std::optional<QString>& details);
    // The challenge a raised error carries: a TrustChallengeException's, or
    // an engine ApiError's; none for anything else.
    static std::optional<TrustChallenge> tryParse(std::exception_ptr error);

    bool operator==(const TrustChallenge&) const = default;
};

// Carries a challenge out of a connection test; its text is the test's message.
class TrustChallengeException : public std::exception
{
public:
    TrustChallengeException(TrustChallenge challenge, QString message);
    const TrustChallenge& challenge() const { return m_challenge; }
    const QString& message() const { return m_message; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    TrustChallenge m_challenge;
    QString m_message;
    std::string m_what;
};

} // namespace quorvanth
