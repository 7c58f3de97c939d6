#include "l10n/interface_language.h"

#include "l10n/lookup_app_localizations.h"

#include <algorithm>

namespace quorvanth {

QString interfaceLanguageOf(const QLocale& locale)
{
    // languageToCode gives the current code of the language, so deprecated tags ("iw") are already mapped.
    const QString code = QLocale::languageToCode(locale.language());
    const auto* found = std::find(std::begin(kInterfaceLanguages), std::end(kInterfaceLanguages), code);
    return found == std::end(kInterfaceLanguages) ? QString() : found->toString();
}

QString resolveInterfaceLanguage(const QString& settingsCode, const QStringList& systemLanguages)
{
    const QString english = kInterfaceLanguages[0].toString();
    if (!settingsCode.isEmpty()) {
        const QString chosen = interfaceLanguageOf(QLocale(settingsCode));
        return chosen.isEmpty() ? english : chosen;
    }
    for (const QString& tag : systemLanguages) {
        const QString language = interfaceLanguageOf(QLocale(tag));
        if (!language.isEmpty())
            return language;
    }
    return english;
}

QString interfaceLanguage(const std::optional<QString>& settingsCode)
{
    return resolveInterfaceLanguage(settingsCode.value_or(QString()), QLocale::system().uiLanguages());
}

const AppLocalizations& interfaceLocalizations(const std::optional<QString>& settingsCode)
{
    // Always a language with a catalogue, so the lookup cannot fail.
    return lookupAppLocalizations(interfaceLanguage(settingsCode));
}

} // namespace quorvanth
