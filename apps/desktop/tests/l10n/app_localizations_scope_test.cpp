#include "l10n/app_localizations.h"

#include "l10n/lookup_app_localizations.h"

#include <QEvent>
#include <QLabel>
#include <gtest/gtest.h>

namespace quorvanth {
namespace {

// A view that re-texts itself the way every view does.
class RetextingLabel : public QLabel
{
public:
    using QLabel::QLabel;
    int languageChanges = 0;

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange) {
            ++languageChanges;
            setText(AppLocalizations::of(this).common_cancel());
        }
        QLabel::changeEvent(event);
    }
};

TEST(AppLocalizationsScope, OfBeforeACatalogueIsInstalledStopsTheProgram)
{
    // Runs the statement in a fresh process, where no test has installed a catalogue yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(AppLocalizations::of(nullptr), "no catalogue is installed");
}

TEST(AppLocalizationsScope, AnotherLanguageReTextsEveryOpenWidgetOnce)
{
    const AppLocalizations* previous = AppLocalizations::current();
    const AppLocalizations& english = lookupAppLocalizations(QStringLiteral("en"));
    const AppLocalizations& french = lookupAppLocalizations(QStringLiteral("fr"));
    AppLocalizations::setCurrent(english);

    QWidget window;
    auto* outer = new RetextingLabel(&window);
    auto* inner = new RetextingLabel(outer);
    RetextingLabel otherWindow; // never shown: open all the same
    window.show();

    AppLocalizations::setCurrent(french);
    EXPECT_EQ(&AppLocalizations::of(inner), &french);
    for (RetextingLabel* label : {outer, inner, &otherWindow}) {
        EXPECT_EQ(label->languageChanges, 1);
        EXPECT_EQ(label->text(), french.common_cancel());
    }

    AppLocalizations::setCurrent(french); // no change, nothing to re-text
    EXPECT_EQ(outer->languageChanges, 1);

    AppLocalizations::setCurrent(previous ? *previous : english);
}

} // namespace
} // namespace quorvanth
