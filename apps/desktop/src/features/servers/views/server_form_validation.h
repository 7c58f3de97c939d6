#pragma once

#include <QString>

#include <optional>

namespace quorvanth {

class AppLocalizations;

// The checks of the server form's text fields; each gives the message to
// show, none when the text is fine.
class ServerFormValidation
{
public:
    static std::optional<QString> validateName(const AppLocalizations& l10n, const QString& text);
    static std::optional<QString> validateHost(const AppLocalizations& l10n, const QString& text);
    static std::optional<QString> validatePort(const AppLocalizations& l10n, const QString& text);
    static std::optional<QString> validateUsername(const AppLocalizations& l10n, const QString& text);
};

} // namespace quorvanth
