/*
 * Checks that a locale tag and the QLocale built from it lead to the same catalogue, through both
 * lookupAppLocalizations overloads and through the delegate, and that other languages are refused
 * with UnsupportedLocaleError. Catalogues are compared by address, so each route has to return a
 * reference to the same object; an equal copy would fail.
 */
#include "l10n/lookup_app_localizations.h"

#include "l10n/app_localizations.h"
#include "l10n/app_localizations_delegate.h"

#include <functional>
#include <gtest/gtest.h>

namespace quorvanth {
namespace {

// Gives the message of the UnsupportedLocaleError that `lookup` throws. A lookup that returns
// normally gives "(no error)", which cannot match the expected prefix, so a missing refusal fails
// the test.
QString errorOf(const std::function<void()>& lookup)
{
    try {
        lookup();
    } catch (const UnsupportedLocaleError& error) {
        return QString::fromStdString(error.what());
    }
    return QStringLiteral("(no error)");
}

TEST(LookupAppLocalizations, FindsTheCatalogueByLanguageAlone)
{
    const struct
    {
        QString tag;
        QString expected;
    } cases[] = {
        {"en", "en"},    {"es", "es"},      {"fr", "fr"},    {"it", "it"},
        {"ja", "ja"},    {"nl", "nl"},      {"pt", "pt"},    {"zh", "zh"},
        {"en_GB", "en"}, {"fr-CA", "fr"},   {"EN", "en"},    {"pt-BR", "pt"},
        {"pt_PT", "pt"}, {"zh-Hant", "zh"}, {"zh-TW", "zh"}, {"zh-Hans-CN", "zh"},
    };
    const AppLocalizationsDelegate& delegate = AppLocalizations::delegate;
    for (const auto& c : cases) {
        const QLocale locale(c.tag);
        EXPECT_EQ(lookupAppLocalizations(c.tag).localeName(), c.expected) << qPrintable(c.tag);
        EXPECT_EQ(&lookupAppLocalizations(locale), &lookupAppLocalizations(c.tag)) << qPrintable(c.tag);
        EXPECT_TRUE(delegate.isSupported(locale)) << qPrintable(c.tag);
        EXPECT_EQ(&delegate.load(locale), &lookupAppLocalizations(c.tag)) << qPrintable(c.tag);
    }
    EXPECT_FALSE(delegate.shouldReload(delegate));
}

TEST(LookupAppLocalizations, RefusesOtherLanguagesNamingTheLocale)
{
    const QString prefix =
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\".");
    const struct
    {
        QString tag;
        QString localeNamedAs; // QLocale's BCP 47 form
    } cases[] = {
        {"de", "de"}, {"de_AT", "de-AT"}, {"ko-KR", "ko"}, {"xx", "C"}, {"", "C"},
    };
    const AppLocalizationsDelegate& delegate = AppLocalizations::delegate;
    for (const auto& c : cases) {
        const QLocale locale(c.tag);
        // The tag overload reports the text as it was passed, the QLocale overload the name
        // QLocale made of it: "de_AT" is named "de_AT" by the first and "de-AT" by the second,
        // "xx" becomes "C".
        const QString byTag = errorOf([&] { lookupAppLocalizations(c.tag); });
        const QString byLocale = errorOf([&] { lookupAppLocalizations(locale); });
        // Only the start is compared, so the message may go on after the prefix.
        EXPECT_TRUE(byTag.startsWith(prefix.arg(c.tag))) << qPrintable(byTag);
        EXPECT_TRUE(byLocale.startsWith(prefix.arg(c.localeNamedAs))) << qPrintable(byLocale);
        EXPECT_FALSE(delegate.isSupported(locale)) << qPrintable(c.tag);
        EXPECT_THROW(delegate.load(locale), UnsupportedLocaleError) << qPrintable(c.tag);
    }
}

} // namespace
} // namespace quorvanth
