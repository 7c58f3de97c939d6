/*
 * Turns the details of a server identity into an error with a readable message and a JSON text for
 * the program that shows it. Absent optional fields appear as null, so the set of keys is the same
 * for each challenge.
 */
#include "trust/challenge.hpp"

#include <cstring>

#include <nlohmann/json.hpp>

#include "core/text.hpp"

namespace pelarim {

std::string challengeDetailsJson(const ChallengeDetails& d)
{
    nlohmann::ordered_json j;
    const auto opt = [](const std::optional<std::string>& s) -> nlohmann::ordered_json {
        if (!s)
            return nullptr;
        // dump() throws on invalid UTF-8 by default, so text is sanitized before it goes in.
        return text::sanitizeUtf8(*s);
    };
    j["host"] = text::sanitizeUtf8(d.host);
    j["port"] = d.port;
    j["fingerprint"] = d.fingerprint;
    j["expected"] = opt(d.expected);
    j["keyType"] = opt(d.keyType);
    j["subject"] = opt(d.subject);
    j["issuer"] = opt(d.issuer);
    j["reason"] = opt(d.reason);
    return j.dump();
}

ApiError makeChallenge(const char* code, const ChallengeDetails& d)
{
    const std::string where = d.host + ":" + std::to_string(d.port);
    std::string message;
    // Compares contents, not pointers. Host "example.org" with port 22 gives "The host key of
    // example.org:22 is not known".
    if (std::strcmp(code, code::kHostKeyUnknown) == 0) {
        message = "The host key of " + where + " is not known";
    } else if (std::strcmp(code, code::kHostKeyMismatch) == 0) {
        message = "The host key of " + where + " differs from the trusted one";
    } else if (std::strcmp(code, code::kCertMismatch) == 0) {
        message = "The certificate of " + where + " differs from the trusted one";
    } else {
        // Any code not matched above ends here, and only this message carries the reason.
        message = "The certificate of " + where + " is not trusted";
        if (d.reason)
            message += ": " + *d.reason;
    }
    return ApiError(code, message, challengeDetailsJson(d));
}

} // namespace pelarim
