/*
 * Checks the text of a server form's fields and answers with a localized message for the first
 * rule broken, or nullopt when the text passes. Host and user name share checkIdentifier and
 * differ only in the message for an empty field; name and port have rules of their own. No state
 * is kept, so the checks can run in any order.
 */
#include "features/servers/views/server_form_validation.h"

#include "l10n/app_localizations.h"

namespace quorvanth {

namespace {

bool hasControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        // Line and paragraph separators have Unicode categories of their own, so the two category
        // tests would let them through.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

// Host and user names travel to servers and into logs: neither control
// characters nor spaces around them.
std::optional<QString> checkIdentifier(const AppLocalizations& l10n, const QString& text, QString required)
{
    // Emptiness is tested first because front() and back() below need at least one character.
    if (text.isEmpty())
        return required;
    if (hasControlCharacter(text))
        return l10n.validation_noControlCharacters();
    if (text.front().isSpace() || text.back().isSpace())
        return l10n.validation_noSurroundingSpaces();
    return std::nullopt;
}

} // namespace

std::optional<QString> ServerFormValidation::validateName(const AppLocalizations& l10n, const QString& text)
{
    if (text.isEmpty())
        return l10n.validation_nameRequired();
    return std::nullopt;
}

std::optional<QString> ServerFormValidation::validateHost(const AppLocalizations& l10n, const QString& text)
{
    return checkIdentifier(l10n, text, l10n.validation_hostRequired());
}

std::optional<QString> ServerFormValidation::validatePort(const AppLocalizations& l10n, const QString& text)
{
    if (text.isEmpty())
        return l10n.validation_portRequired();
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    // Base 10 makes "0x16" fail; "70000" parses but is out of range; "99999999999" overflows int
    // and leaves ok false.
    if (!ok || port < 1 || port > 65535)
        return l10n.validation_portInvalid();
    return std::nullopt;
}

std::optional<QString> ServerFormValidation::validateUsername(const AppLocalizations& l10n,
                                                              const QString& text)
{
    return checkIdentifier(l10n, text, l10n.validation_usernameRequired());
}

} // namespace quorvanth
