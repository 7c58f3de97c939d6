// The browser's search field shows its hint whole in every language, in a
// narrow and a wide window, and the toolbar keeps its buttons on the screen.

#include "core/theme/qv_motion.h"
#include "core/theme/qv_theme.h"
#include "features/browser/models/browser_search.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/browser/widgets/search_field.h"
#include "l10n/app_localizations.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// Pairs a language code for the failure trace with the function that returns its texts, which is
// called when the test needs them.
struct Language
{
    const char* name;
    const AppLocalizations& (*catalogue)();
};

const Language kLanguages[] = {
    {"en", appLocalizationsEn}, {"es", appLocalizationsEs}, {"fr", appLocalizationsFr},
    {"it", appLocalizationsIt}, {"ja", appLocalizationsJa}, {"nl", appLocalizationsNl},
    {"pt", appLocalizationsPt}, {"zh", appLocalizationsZh},
};

// The placeholder as the line edit paints it: elided to the room its style
// leaves inside the text margins, less two pixels a side.
QString paintedHint(const QLineEdit* edit)
{
    // The option is filled in by hand because QLineEdit::initStyleOption is protected. The result
    // equals the placeholder exactly when the whole hint fits.
    QStyleOptionFrame panel;
    panel.initFrom(edit);
    panel.rect = edit->rect();
    panel.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, edit) : 0;
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    // Asking the style for the contents rectangle brings in the frame and the style sheet's
    // padding; the field's own text margins come off afterwards.
    const QRect contents = edit->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &panel, edit)
                               .marginsRemoved(edit->textMargins());
    return edit->fontMetrics().elidedText(edit->placeholderText(), Qt::ElideRight, contents.width() - 2 * 2);
}

// Sets up the global state that the measurement depends on and puts language and animations back,
// so tests running later are not affected.
class SearchFieldHint : public ::testing::Test
{
protected:
    SearchFieldHint()
    {
        // Without animations the search field has its final width as soon as events are processed,
        // instead of partway through opening.
        QVMotion::setAnimationsEnabled(false);
        // The app's style sheet pads line edits; the field must allow for it.
        QVTheme::apply(false);
    }
    ~SearchFieldHint() override
    {
        QVMotion::setAnimationsEnabled(true);
        AppLocalizations::setCurrent(appLocalizationsEn());
    }

    static void settle()
    {
        // Handling one round of events can post more, such as a layout request after a resize, so
        // several rounds are run before measuring.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(SearchFieldHint, ShowsWholeInEveryLanguageWithTheButtonsOnTheScreen)
{
    // The widths lie on either side of the point where the toolbar changes to its narrow form: 900
    // is narrow, 1280 is not.
    for (const int windowWidth : {900, 1280}) {
        for (const Language& language : kLanguages) {
            SCOPED_TRACE(::testing::Message() << language.name << " at " << windowWidth);
            // Set before the screen is built, so its widgets are created with this language's
            // texts and widths.
            AppLocalizations::setCurrent(language.catalogue());
            // A new window for every combination keeps sizes from the previous language out of the
            // measurement; it also owns the layout and the screen.
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            FileBrowserScreen::Params p;
            p.servers = {{"s1", "Production", "sftp", true, true, {}}};
            p.serverId = "s1";
            p.currentPath = "/srv/www/releases/2026";
            p.isSSHConsoleSupported = true;
            p.onUpload = [] {};
            auto* screen = new FileBrowserScreen(p, &window);
            layout->addWidget(screen);
            window.resize(windowWidth, 800);
            window.show();
            screen->showSearch();
            settle();
            // A top-level window grows when its layout's minimum size exceeds it, so a toolbar too
            // wide for its contents would show up here.
            ASSERT_EQ(window.width(), windowWidth) << "the toolbar does not widen the window";
            EXPECT_EQ(screen->isToolbarNarrow(), windowWidth == 900);

            const QLineEdit* edit = screen->searchField()->lineEdit();
            // An empty hint would fit in any field and make the comparison below pass without
            // proving anything.
            ASSERT_FALSE(edit->placeholderText().isEmpty());
            EXPECT_EQ(paintedHint(edit), edit->placeholderText());

            // Every visible toolbar button ends inside the screen.
            const char* trailing = windowWidth == 900 ? "browserMore" : "browserUpload";
            const auto* last = screen->findChild<QWidget*>(QLatin1String(trailing));
            ASSERT_NE(last, nullptr);
            ASSERT_TRUE(last->isVisible());
            // The point at x = width() is the button's exclusive right edge, so it may equal the
            // screen's width but not exceed it.
            EXPECT_LE(last->mapTo(screen, QPoint(last->width(), 0)).x(), screen->width());
            const auto* field = screen->searchField();
            EXPECT_GE(field->mapTo(screen, QPoint(0, 0)).x(), 240) << "right of the sidebar";
        }
    }
}
