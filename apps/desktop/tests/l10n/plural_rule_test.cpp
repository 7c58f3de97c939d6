/*
 * Checks the choice between singular and plural for each interface language against ICU's plural
 * rules, first in takesSingularForm and then in the text of browser_resultsFor, so a catalogue
 * that departs from the rule fails even where the rule itself is right.
 */
#include "l10n/plural_rule.h"

#include "l10n/app_localizations_test_support.h"
#include "l10n/interface_language.h"
#include "l10n/lookup_app_localizations.h"

#include <gtest/gtest.h>
#include <memory>
#include <unicode/locid.h>
#include <unicode/plurrule.h>

namespace quorvanth {
namespace {

using l10n_testing::PluralForm;

// The CLDR plural category of an integer in a language, as ICU knows it.
std::string cldrCategory(QStringView language, int32_t n)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale(language.toLatin1().constData()), status));
    // This text equals no category, so it counts as not "one" and appears in the output of a
    // failed check.
    if (U_FAILURE(status))
        return "(ICU has no rules for " + language.toString().toStdString() + ")";
    std::string category;
    rules->select(n).toUTF8String(category);
    return category;
}

TEST(PluralRule, TakesTheSingularForOneAndForCldrsOneCategory)
{
    const QString query = QStringLiteral("abc");
    for (QStringView language : kInterfaceLanguages) {
        const AppLocalizations& catalogue = lookupAppLocalizations(language.toString());
        // 0 separates the languages: CLDR puts it under "one" in French but under "other" in
        // English.
        for (int32_t n : {0, 1, 2, 1000000}) {
            const std::string category = cldrCategory(language, n);
            // 1 is tested on its own because Japanese and Chinese have only the category "other",
            // yet 1 must take the singular form there too.
            const bool singular = n == 1 || category == "one";
            const PluralForm form = singular ? PluralForm::One : PluralForm::Other;
            EXPECT_EQ(takesSingularForm(language, n), singular)
                << qPrintable(language.toString()) << ' ' << n << ": " << category;
            EXPECT_EQ(catalogue.browser_resultsFor(n, query),
                      l10n_testing::browser_resultsFor_form(language, form, n, query))
                << qPrintable(language.toString()) << ' ' << n << ": " << category;
        }
    }
}

} // namespace
} // namespace quorvanth
