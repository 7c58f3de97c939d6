/*
 * Checks the account forms' fields and formats recovery keys. Each validator tests for empty text
 * first, so an untouched field gets its own "required" message, and the first failing rule decides
 * the answer. The functions keep no state; the localizations passed in supply the wording.
 */
#include "features/auth/utils/auth_validators.h"

#include "l10n/app_localizations.h"

namespace quorvanth {

namespace AuthValidators {

std::optional<QString> email(const AppLocalizations& l10n, const QString& text)
{
    if (text.isEmpty())
        return l10n.validation_emailRequired();
    if (!text.contains(QLatin1Char('@')))
        return l10n.validation_emailInvalid();
    return std::nullopt;
}

std::optional<QString> passwordRequired(const AppLocalizations& l10n, const QString& text)
{
    if (text.isEmpty())
        return l10n.validation_passwordRequired();
    return std::nullopt;
}

std::optional<QString> newPassword(const AppLocalizations& l10n, const QString& text)
{
    if (text.isEmpty())
        return l10n.validation_passwordRequired();
    // QString::size counts UTF-16 code units, the unit the rule is stated in.
    if (text.size() < minPasswordLength)
        return l10n.validation_passwordTooShort();
    return std::nullopt;
}

std::optional<QString> confirmation(const AppLocalizations& l10n, const QString& text,
                                    const QString& password)
{
    if (text.isEmpty())
        return l10n.validation_passwordConfirmRequired();
    if (text != password)
        return l10n.validation_passwordsMismatch();
    return std::nullopt;
}

std::optional<QString> recoveryKey(const AppLocalizations& l10n, const QString& text)
{
    if (text.isEmpty())
        return l10n.validation_recoveryKeyRequired();
    // Only dashes are discounted: eight groups of four with seven dashes are 39 characters and
    // leave 32, while a space still counts.
    QString bare = text;
    bare.remove(QLatin1Char('-'));
    if (bare.size() != recoveryKeyLength)
        return l10n.validation_recoveryKeyInvalid();
    return std::nullopt;
}

} // namespace AuthValidators

// Formatting its own output changes nothing, which lets RecoverWithKeyScreen write the result back
// into the field.
QString formatRecoveryKey(const QString& text)
{
    QString bare = text;
    bare.remove(QLatin1Char('-'));
    bare.remove(QLatin1Char(' '));
    // Upper-casing comes before the length limit because it can lengthen some texts.
    bare = bare.toUpper();
    QString result;
    for (qsizetype i = 0; i < bare.size() && i < AuthValidators::recoveryKeyLength; ++i) {
        // The dash goes before characters 4, 8, 12 and so on, so "abcde" becomes "ABCD-E" and no
        // dash trails.
        if (i > 0 && i % 4 == 0)
            result += QLatin1Char('-');
        result += bare.at(i);
    }
    return result;
}

} // namespace quorvanth
