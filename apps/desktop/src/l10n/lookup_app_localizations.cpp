/*
 * Turns a locale or language tag into its catalogue. Both overloads reduce their input to a
 * language code with interfaceLanguageOf, then catalogueFor searches a fixed table for it. A miss
 * comes back as a null pointer, which the overloads turn into UnsupportedLocaleError.
 */
#include "l10n/lookup_app_localizations.h"

#include "l10n/app_localizations.h"
#include "l10n/interface_language.h"

namespace quorvanth {
namespace {

const AppLocalizations* catalogueFor(const QString& language)
{
    using Accessor = const AppLocalizations& (*)();
    struct Entry
    {
        QStringView language;
        // A function rather than a reference, so only the accessor of the language that matched is
        // called.
        Accessor catalogue;
    };
    // Must cover the same codes as kInterfaceLanguages: a language added only there would pass
    // interfaceLanguageOf, find no entry here and throw.
    static constexpr Entry entries[] = {
        {u"en", appLocalizationsEn}, {u"es", appLocalizationsEs}, {u"fr", appLocalizationsFr},
        {u"it", appLocalizationsIt}, {u"ja", appLocalizationsJa}, {u"nl", appLocalizationsNl},
        {u"pt", appLocalizationsPt}, {u"zh", appLocalizationsZh},
    };
    for (const Entry& entry : entries) {
        if (entry.language == language)
            return &entry.catalogue();
    }
    // Reached for "de", for example: interfaceLanguageOf gives an empty code, which equals no
    // entry.
    return nullptr;
}

QString textForm(const QLocale& locale)
{
    // QLocale calls the C locale "en" in BCP 47, which would make the error name a supported language.
    return locale.language() == QLocale::C ? QStringLiteral("C") : locale.bcp47Name();
}

} // namespace

UnsupportedLocaleError::UnsupportedLocaleError(const QString& locale)
    : std::runtime_error(("AppLocalizations.delegate failed to load unsupported locale \"" + locale +
                          "\". Catalogues exist only for en, es, fr, it, ja, nl, pt and zh; "
                          "callers outside the views fall back to English.")
                             .toStdString()),
      m_locale(locale)
{
}

const AppLocalizations& lookupAppLocalizations(const QLocale& locale)
{
    if (const AppLocalizations* catalogue = catalogueFor(interfaceLanguageOf(locale)))
        return *catalogue;
    throw UnsupportedLocaleError(textForm(locale));
}

const AppLocalizations& lookupAppLocalizations(const QString& languageTag)
{
    if (const AppLocalizations* catalogue = catalogueFor(interfaceLanguageOf(QLocale(languageTag))))
        return *catalogue;
    throw UnsupportedLocaleError(languageTag);
}

} // namespace quorvanth
