/*
 * Turns errors about a server's identity into a TrustChallenge. tryParse() unwraps the exception
 * and, unless it already carries a challenge, hands its code and JSON details to fromParts(),
 * which checks both and gives either a challenge with all required fields or nothing.
 */
#include "shared/models/trust_challenge.h"

#include "core/errors/app_error.h"

#include "bridge_generated/api_error.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace quorvanth {

namespace {

using UnorderedJson = nlohmann::json;

constexpr std::array<std::pair<const char*, TrustChallengeKind>, 4> kCodes{{
    {"HOST_KEY_UNKNOWN", TrustChallengeKind::unknownHostKey},
    {"HOST_KEY_MISMATCH", TrustChallengeKind::changedHostKey},
    {"CERT_UNTRUSTED", TrustChallengeKind::untrustedCertificate},
    {"CERT_MISMATCH", TrustChallengeKind::changedCertificate},
}};

// A missing key, null or any other type gives no value, while an empty string counts as present.
std::optional<QString> optionalText(const UnorderedJson& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// The names are indexed by the enum's value, so they must keep its order: changedHostKey is 1 and
// picks the second. A new kind needs an entry here too.
QString toString(TrustChallengeKind kind)
{
    static const std::array<const char*, 4> names{"unknownHostKey", "changedHostKey", "untrustedCertificate",
                                                  "changedCertificate"};
    return QStringLiteral("TrustChallengeKind.") + QLatin1String(names[size_t(kind)]);
}

std::optional<QString> TrustChallenge::label() const
{
    return trustKind() == TrustKind::hostKey ? keyType : subject;
}

// Any kind not named here counts as a certificate, so a new host key kind must be added to the
// condition.
TrustKind TrustChallenge::trustKind() const
{
    return kind == TrustChallengeKind::unknownHostKey || kind == TrustChallengeKind::changedHostKey
               ? TrustKind::hostKey
               : TrustKind::certificate;
}

bool TrustChallenge::isChanged() const
{
    return kind == TrustChallengeKind::changedHostKey || kind == TrustChallengeKind::changedCertificate;
}

std::optional<TrustChallenge> TrustChallenge::fromParts(const std::optional<QString>& code,
                                                        const std::optional<QString>& details)
{
    if (!code)
        return std::nullopt;
    std::optional<TrustChallengeKind> kind;
    for (const auto& [text, value] : kCodes) {
        if (*code == QLatin1String(text))
            kind = value;
    }
    if (!kind || !details || details->isEmpty())
        return std::nullopt;

    // With exceptions off, malformed text yields a discarded value, which is no object; the next
    // check thus rejects it along with arrays and plain values.
    const UnorderedJson object =
        UnorderedJson::parse(details->toStdString(), nullptr, /*allow_exceptions=*/false);
    if (!object.is_object())
        return std::nullopt;
    const auto host = object.find("host");
    const auto port = object.find("port");
    const auto fingerprint = object.find("fingerprint");
    // The port must be a JSON integer: 22 passes, "22" and 22.0 do not.
    if (host == object.end() || !host->is_string() || port == object.end() || !port->is_number_integer() ||
        fingerprint == object.end() || !fingerprint->is_string())
        return std::nullopt;
    // Read wide and checked before narrowing. Cut to 32 bits first, 4294967318 would turn into 22
    // and pass; here it is rejected, as are -1 and 65536.
    const auto portValue = port->get<long long>();
    if (portValue < 0 || portValue > 65535)
        return std::nullopt;

    TrustChallenge challenge;
    challenge.kind = *kind;
    challenge.host = QString::fromStdString(host->get<std::string>());
    challenge.port = int(portValue);
    challenge.fingerprint = QString::fromStdString(fingerprint->get<std::string>());
    // A value that is neither a text nor null counts as absent.
    challenge.expected = optionalText(object, "expected");
    challenge.keyType = optionalText(object, "keyType");
    challenge.subject = optionalText(object, "subject");
    challenge.issuer = optionalText(object, "issuer");
    challenge.reason = optionalText(object, "reason");
    return challenge;
}

// Rethrowing is how the type behind an exception_ptr is found, and it needs a non-null pointer,
// hence the early return.
std::optional<TrustChallenge> TrustChallenge::tryParse(std::exception_ptr error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const TrustChallengeException& e) {
        return e.challenge();
    } catch (const bridge::ApiError& e) {
        return fromParts(e.code(), e.details());
    } catch (const AppError& e) {
        // An AppError carries the engine's code as its engineName() and goes through the same
        // checks.
        return fromParts(e.engineName(), e.details());
    } catch (...) {
        return std::nullopt;
    }
}

// m_what is built from the member m_message, since the parameter has been moved from by then. This
// relies on m_message being declared before m_what. The text is converted once here because what()
// returns a pointer that must stay valid while the exception lives.
TrustChallengeException::TrustChallengeException(TrustChallenge challenge, QString message)
    : m_challenge(std::move(challenge)), m_message(std::move(message)), m_what(m_message.toStdString())
{
}

} // namespace quorvanth
