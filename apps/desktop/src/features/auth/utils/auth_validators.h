#pragma once

#include <QString>

#include <optional>

namespace quorvanth {

class AppLocalizations;

// The account forms' input rules. Each answers the message to show under the
// field, or nothing when the text is acceptable. Texts are tested as typed:
// e-mails are trimmed only when sent, passwords never.
namespace AuthValidators {

inline constexpr int minPasswordLength = 12;
inline constexpr int recoveryKeyLength = 32;

// Required, and must contain "@".
std::optional<QString> email(const AppLocalizations& l10n, const QString& text);
// Required only (the current password, the sign-in password).
std::optional<QString> passwordRequired(const AppLocalizations& l10n, const QString& text);
// Required and at least 12 UTF-16 code units.
std::optional<QString> newPassword(const AppLocalizations& l10n, const QString& text);
// Required and exactly equal to `password`.
std::optional<QString> confirmation(const AppLocalizations& l10n, const QString& text,
                                    const QString& password);
// Required, and 32 characters once every "-" is removed.
std::optional<QString> recoveryKey(const AppLocalizations& l10n, const QString& text);

} // namespace AuthValidators

// A typed or pasted recovery key as the field shows it: "-" and spaces
// dropped, upper-cased, at most 32 characters in groups of four joined by
// "-". Other characters are kept; the recovery itself rejects them.
QString formatRecoveryKey(const QString& text);

} // namespace quorvanth
