/*
 * Lays out the welcome screen in eight languages at two widths and checks where its texts wrap.
 * Each pass sets the language, builds a new screen, then inspects the line breaks of every QVText
 * in it and the room given to the two button labels.
 */
#include "core/theme/qv_motion.h"
#include "features/onboarding/views/welcome_screen.h"
#include "features/onboarding/widgets/welcome_secondary_button.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_primary_action_button.h"
#include "shared/widgets/qv_text.h"

#include <QLayout>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

struct Language
{
    const char* name;
    // A function pointer, so the catalogue is fetched only when its turn comes in the loop.
    const AppLocalizations& (*catalogue)();
};

const Language kLanguages[] = {
    {"en", appLocalizationsEn}, {"es", appLocalizationsEs}, {"fr", appLocalizationsFr},
    {"it", appLocalizationsIt}, {"ja", appLocalizationsJa}, {"nl", appLocalizationsNl},
    {"pt", appLocalizationsPt}, {"zh", appLocalizationsZh},
};

// Every line but the last must end where the language allows a line break
// (after a space, between two ideographs, ...), never inside a word.
void expectBreaksBetweenWordsOnly(const QVText* text)
{
    const QStringList lines = text->shownLines();
    // Joined without a separator, so the summed line lengths are positions in the whole text. A
    // line must therefore keep its trailing space: "Sign " and "in" give position 5, a legal
    // break, whereas "Sign" and "in" would give 4, inside "Signin".
    const QString joined = lines.join(QString());
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, joined);
    qsizetype end = 0;
    // The last line is left out because its end is the end of the text; an empty list or a single
    // line checks nothing.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        end += lines[i].size();
        breaks.setPosition(end);
        EXPECT_TRUE(breaks.isAtBoundary())
            << "broken inside a word: " << lines.join(QStringLiteral(" / ")).toStdString();
    }
}

} // namespace

TEST(WelcomeScreenLabels, NoTextBreaksInsideAWordAndLabelsWrapOnlyWhenTheyDoNotFit)
{
    QVMotion::setAnimationsEnabled(false);
    for (const Language& language : kLanguages) {
        AppLocalizations::setCurrent(language.catalogue());
        for (const int width : {900, 1280}) {
            SCOPED_TRACE(::testing::Message() << language.name << " at " << width << " px");
            WelcomeScreen screen([] {}, [] {});
            screen.resize(width, 800);
            screen.show();
            for (const QVText* text : screen.findChildren<QVText*>())
                expectBreaksBetweenWordsOnly(text);

            for (QWidget* button : {static_cast<QWidget*>(screen.getStartedButton()),
                                    static_cast<QWidget*>(screen.signInButton())}) {
                const QVText* label = button->findChild<QVText*>();
                ASSERT_NE(label, nullptr);
                SCOPED_TRACE(label->text().toStdString());
                // A label that wraps has taken all the room its button offers.
                if (label->shownLines().size() > 1)
                    EXPECT_EQ(label->geometry().right(), button->layout()->contentsRect().right());
                else
                    EXPECT_GE(label->width(), label->sizeHint().width());
            }
        }
    }
    // Both settings outlive this test, so later tests in the same process find English and
    // animations again.
    AppLocalizations::setCurrent(appLocalizationsEn());
    QVMotion::setAnimationsEnabled(true);
}
