#pragma once

#include <QLocale>
#include <QString>
#include <stdexcept>

namespace quorvanth {

class AppLocalizations;

// Raised for a language without a catalogue. Callers that look a catalogue up themselves catch it and
// take English; views never meet it, because the interface language is always one with a catalogue.
class UnsupportedLocaleError : public std::runtime_error
{
public:
    explicit UnsupportedLocaleError(const QString& locale);

    const QString& locale() const { return m_locale; }

private:
    QString m_locale;
};

// The catalogue of the locale's language (see interfaceLanguageOf): region and script are ignored,
// so pt-BR gets Portuguese and zh-Hant Chinese. Throws UnsupportedLocaleError for any other language,
// naming the locale as its BCP 47 tag ("C" for the C locale).
//
// Catalogues are immutable, so the same instance is returned every time and may be kept for good.
const AppLocalizations& lookupAppLocalizations(const QLocale& locale);

// The same for a language tag such as "fr", "pt_BR" or "zh-Hant"; the error names the tag as given.
const AppLocalizations& lookupAppLocalizations(const QString& languageTag);

} // namespace quorvanth
