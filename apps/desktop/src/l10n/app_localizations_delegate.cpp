/*
 * Answers whether a locale's language has a catalogue and hands that catalogue out. Both go
 * through interfaceLanguageOf, so isSupported is true for exactly the locales that load accepts
 * without throwing.
 */
#include "l10n/app_localizations_delegate.h"

#include "l10n/app_localizations.h"
#include "l10n/interface_language.h"
#include "l10n/lookup_app_localizations.h"

namespace quorvanth {

const AppLocalizationsDelegate AppLocalizations::delegate;

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) const
{
    return !interfaceLanguageOf(locale).isEmpty();
}

const AppLocalizations& AppLocalizationsDelegate::load(const QLocale& locale) const
{
    return lookupAppLocalizations(locale);
}

bool AppLocalizationsDelegate::shouldReload(const AppLocalizationsDelegate&) const
{
    return false;
}

} // namespace quorvanth
