#pragma once

class QLocale;

namespace quorvanth {

class AppLocalizations;

// Loads the catalogue for a locale; the one instance is AppLocalizations::delegate. Stateless.
class AppLocalizationsDelegate
{
public:
    constexpr AppLocalizationsDelegate() = default;

    // True when the locale's language has a catalogue (region and script do not count).
    bool isSupported(const QLocale& locale) const;
    // The catalogue of lookupAppLocalizations, ready at once; throws UnsupportedLocaleError like it.
    const AppLocalizations& load(const QLocale& locale) const;
    // Always false: a catalogue is loaded again only when the locale changes.
    bool shouldReload(const AppLocalizationsDelegate& previous) const;
};

} // namespace quorvanth
