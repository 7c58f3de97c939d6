// The process card and the capability badges as drawn: which parts show,
// in which colours, with which texts.

#include "features/nodejs/widgets/capabilities_badges.h"
#include "features/nodejs/widgets/process_card.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_theme.h"
#include "core/theme/qv_typography.h"
#include "l10n/app_localizations.h"
#include "l10n/lookup_app_localizations.h"
#include "shared/widgets/qv_icon_button.h"

#include <QAction>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLayout>
#include <QMenu>
#include <QSet>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// Null gives an absent version and "" a present but empty one, so the table can put both kinds of
// "nothing found" to the badges.
std::optional<QString> optionalText(const char* s)
{
    return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt;
}

class ProcessWidgetsTest : public ::testing::Test
{
protected:
    // The tests compare drawn texts with English literals, so the language is set before a test
    // body builds its first widget.
    ProcessWidgetsTest() { AppLocalizations::setCurrent(appLocalizationsEn()); }
    // The theme is shared by the whole test program. A test that ends in dark mode would otherwise
    // pass its colours on to the next one.
    ~ProcessWidgetsTest() override { QVTheme::apply(false); }
};

// A process with the three basic metrics filled in and neither a restart count nor PM2 fields set.
// Tests add the one field they are about, so a chip or tag that then appears comes from that
// field.
ProcessInfo process()
{
    ProcessInfo p;
    p.pid = 4242;
    p.name = QStringLiteral("api");
    p.script = QStringLiteral("/srv/api/server.js");
    p.cpu = 1.5;
    p.memory = 52428800;
    p.uptime = 3700;
    return p;
}

} // namespace

TEST_F(ProcessWidgetsTest, BadgesShowWhatWasFound)
{
    struct Case
    {
        const char* node;
        const char* npm;
        const char* pm2;
        bool pm2Available;
        std::array<const char*, 3> captions;
    };
    // The captions column is also where the loop learns whether a tool counts as found: any text
    // other than "Not installed" means found, including "Available" for a PM2 without a version.
    const std::vector<Case> cases{
        {"v20.11.0", "10.2.4", "5.3.1", true, {"v20.11.0", "10.2.4", "5.3.1"}},
        {"v20.11.0", nullptr, nullptr, false, {"v20.11.0", "Not installed", "Not installed"}},
        // PM2 found without a version; an empty Node.js version is no Node.js.
        {"", "", "", true, {"Not installed", "Not installed", "Available"}},
    };
    for (const bool dark : {false, true}) {
        // The theme has to be switched before the colours are read and before the badges are
        // built, or expected and drawn colours could come from different themes.
        QVTheme::apply(dark);
        const QVColorsExtension colors = QVColorsExtension::current();
        for (const Case& c : cases) {
            // std::string cannot be built from a null pointer, so the node column must hold a
            // string in each row; use "" for a missing Node.js here.
            SCOPED_TRACE(std::string(c.node) + (dark ? " dark" : " light"));
            NodeCapabilities caps;
            caps.nodeVersion = optionalText(c.node);
            caps.npmVersion = optionalText(c.npm);
            caps.pm2Version = optionalText(c.pm2);
            caps.pm2Available = c.pm2Available;
            caps.detectionSuccessful = true;
            CapabilitiesBadges badges(caps);
            ASSERT_EQ(badges.badges().size(), 3);
            for (int i = 0; i < 3; ++i) {
                const CapabilityBadgeView* b = badges.badges().at(i);
                const bool found = QString::fromUtf8(c.captions[i]) != QStringLiteral("Not installed");
                EXPECT_EQ(b->caption(), QString::fromUtf8(c.captions[i])) << i;
                EXPECT_EQ(b->showsCheck(), found) << i;
                // A found tool is drawn in its own colour, a missing one in the tertiary text
                // colour whatever the tool is.
                const QColor tool = CapabilityBadgeView::toolColor(b->badge().tool);
                EXPECT_EQ(b->iconColor(), found ? tool : colors.textTertiaryColor()) << i;
                // A found badge has a see-through tint, stronger on dark (0.2) than on light
                // (0.1). The 0.01 of slack covers rounding of the stored alpha; a missing badge
                // has the plain overlay surface, which can be compared exactly.
                if (found)
                    EXPECT_NEAR(b->background().alphaF(), dark ? 0.2 : 0.1, 0.01) << i;
                else
                    EXPECT_EQ(b->background(), colors.surfaceOverlayColor()) << i;
            }
        }
    }
}

TEST_F(ProcessWidgetsTest, EveryBadgeShowsItsWholeCaptionInEveryLanguage)
{
    // Two sets of captions are needed: with nothing set the badges show the translated "Not
    // installed", and with PM2 flagged but without a version they show the translated "Available"
    // beside two long version numbers.
    NodeCapabilities none;
    none.detectionSuccessful = true;
    NodeCapabilities some;
    some.nodeVersion = QStringLiteral("v20.20.2");
    some.npmVersion = QStringLiteral("11.19.1");
    some.pm2Available = true;
    some.detectionSuccessful = true;
    for (const char* tag : {"en", "es", "fr", "it", "ja", "nl", "pt", "zh"}) {
        // Set before the badges are constructed, so that they are built with the texts of this
        // language.
        AppLocalizations::setCurrent(lookupAppLocalizations(QString::fromLatin1(tag)));
        for (const NodeCapabilities& caps : {none, some}) {
            SCOPED_TRACE(tag);
            QWidget window;
            auto* column = new QVBoxLayout(&window);
            auto* badges = new CapabilitiesBadges(caps);
            column->addWidget(badges);
            window.resize(1280, 400);
            // Text is cut according to the width a badge really gets, so the window must be shown
            // and its layout events handled before the shown texts mean anything.
            window.show();
            QCoreApplication::processEvents();
            // The shown text differs from the full one once it has been shortened to fit, so
            // equality proves that nothing was cut.
            for (const CapabilityBadgeView* b : badges->badges()) {
                EXPECT_EQ(b->shownCaption(), b->caption());
                EXPECT_EQ(b->shownName(), b->badge().name);
            }
        }
    }
    AppLocalizations::setCurrent(appLocalizationsEn());
}

TEST_F(ProcessWidgetsTest, RestartsChipByCount)
{
    const QVColorsExtension colors = QVColorsExtension::current();
    struct Case
    {
        std::optional<qint64> restarts;
        bool shown;
        bool highlighted;
    };
    // The two sides of both limits that matter: 0 hides the chip and 5 shows it plain, while 6 is
    // the first count drawn in the warning colour.
    const std::vector<Case> cases{
        {std::nullopt, false, false}, {0, false, false}, {5, true, false}, {6, true, true}};
    for (const Case& c : cases) {
        // An absent count is traced as -1, which keeps it apart from the row with a real 0.
        SCOPED_TRACE(c.restarts.value_or(-1));
        ProcessInfo p = process();
        p.restarts = c.restarts;
        ProcessCard card(p, {});
        ASSERT_EQ(card.restartsChip() != nullptr, c.shown);
        // Three chips are there without a restart count, and the restarts chip is the fourth.
        EXPECT_EQ(card.metricChips().size(), c.shown ? 4 : 3);
        // With the chip hidden restartsChip() is null, so the checks that dereference it must be
        // skipped.
        if (!c.shown)
            continue;
        EXPECT_EQ(card.restartsChip()->value(), QString::number(*c.restarts));
        EXPECT_EQ(card.restartsChip()->toolTip(), "Restarts");
        EXPECT_EQ(card.restartsChip()->foreground(),
                  c.highlighted ? colors.warningColor() : colors.textSecondaryColor());

        // A later refresh with another count updates the chip in place.
        p.restarts = 0;
        // Going from 5 or 6 to 0 crosses back into the hidden case, so the accessor must return
        // null again instead of a chip that reads 0.
        card.setProcess(p);
        EXPECT_EQ(card.restartsChip(), nullptr);
    }
}

TEST_F(ProcessWidgetsTest, StatusDotColours)
{
    const QVColorsExtension colors = QVColorsExtension::current();
    // Status, dot colour, and whether the dot glows. The glow belongs to online alone; launching
    // and stopping share the warning colour because both are passing states.
    const std::vector<std::tuple<ProcessStatus, QColor, bool>> cases{
        {ProcessStatus::online, colors.successColor(), true},
        {ProcessStatus::stopped, colors.textTertiaryColor(), false},
        {ProcessStatus::errored, colors.errorColor(), false},
        {ProcessStatus::launching, colors.warningColor(), false},
        {ProcessStatus::stopping, colors.warningColor(), false},
    };
    for (const auto& [status, color, glows] : cases) {
        SCOPED_TRACE(nameOf(status).toStdString());
        ProcessInfo p = process();
        p.status = status;
        ProcessCard card(p, {});
        EXPECT_EQ(card.statusDot()->color(), color);
        EXPECT_EQ(card.statusDot()->glows(), glows);
    }
}

TEST_F(ProcessWidgetsTest, TextsTagAndActions)
{
    ProcessInfo p = process();
    // Server text: a name that would reverse what follows it, a script with a line break.
    p.pm2Name = QStringLiteral("api") + QChar(0x202E) + QStringLiteral("gpj.exe");
    p.script = QStringLiteral("/srv/a\nb.js");
    std::vector<std::pair<QString, qint64>> calls;
    ProcessCard::Actions actions;
    // The callbacks hold a reference to calls, which is declared before the card and therefore
    // outlives it.
    actions.viewLogs = [&](const ProcessInfo& x) { calls.emplace_back("logs", x.pid); };
    actions.stop = [&](const ProcessInfo& x) { calls.emplace_back("stop", x.pid); };
    ProcessCard card(p, actions);
    // The PM2 name is shown in place of the plain name "api". U+202E would turn the reading
    // direction of "gpj.exe" around, so it must come out as visible text and not act on what
    // follows.
    EXPECT_EQ(card.shownName(), "api<U+202E>gpj.exe");
    // The line break becomes the single symbol U+240A, so the script cannot start a new line of
    // its own on the card.
    EXPECT_EQ(card.shownScript(), QStringLiteral("/srv/a\u240Ab.js"));
    EXPECT_EQ(card.shownPid(), "PID: 4242");
    EXPECT_TRUE(card.showsPm2Tag());
    // The PM2 name by itself would allow a restart, as offersRestart() has it; the button also
    // needs a callback to run.
    EXPECT_EQ(card.restartButton(), nullptr) << "no restart action given";
    EXPECT_EQ(card.viewLogsButton()->toolTip(), "View Logs");
    EXPECT_EQ(card.stopButton()->toolTip(), "Stop");
    card.viewLogsButton()->click();
    card.stopButton()->click();
    // Both the order and the pid are compared, which shows that each button ran its own callback
    // once and passed on the card's process.
    EXPECT_EQ(calls, (std::vector<std::pair<QString, qint64>>{{"logs", 4242}, {"stop", 4242}}));

    // The PM2 tag: by id or by name; a plain process has none.
    const std::vector<std::tuple<std::optional<QString>, std::optional<QString>, bool>> tags{
        {std::nullopt, std::nullopt, false},
        {QStringLiteral("3"), std::nullopt, true},
        {std::nullopt, QStringLiteral("web"), true},
    };
    for (const auto& [id, name, tagged] : tags) {
        ProcessInfo q = process();
        q.pm2Id = id;
        q.pm2Name = name;
        ProcessCard tagCard(q, {});
        EXPECT_EQ(tagCard.showsPm2Tag(), tagged);
    }

    // The same process with the missing callback added, given to a new card: now both conditions
    // for the restart button hold.
    actions.restart = [&](const ProcessInfo& x) { calls.emplace_back("restart", x.pid); };
    ProcessCard restartable(p, actions);
    ASSERT_NE(restartable.restartButton(), nullptr);
    EXPECT_EQ(restartable.restartButton()->toolTip(), "Restart");
    restartable.restartButton()->click();
    EXPECT_EQ(calls.back(), (std::pair<QString, qint64>{"restart", 4242}));
}

// The command line at the card's width: whole when it fits, else its lines
// with the last one cut by an ellipsis that still fits, never more lines, and
// nothing before the cut lost or changed.
TEST_F(ProcessWidgetsTest, ScriptIsClampedToItsLinesWithAnEllipsisThatFits)
{
    struct Case
    {
        const char* what;
        QString script;
        bool cut;
    };
    // "words" can break at spaces, while the 600 letters have no place to break, so the clamp must
    // also be able to split inside a word.
    const std::vector<Case> cases{
        {"short", QStringLiteral("node /srv/a.js"), false},
        {"words", QStringLiteral("node /srv/app/server.js --port 3000 ").repeated(20), true},
        {"one long word", QString(600, QLatin1Char('x')), true},
    };
    // Measures with the style the test takes the script to be drawn in. If the card changes its
    // script font, this has to follow or the width check below loses its meaning.
    const QFontMetricsF metrics(QVTypography::bodySmall().font());
    const QString ellipsis(QChar(0x2026));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessInfo p = process();
        p.script = c.script;
        ProcessCard card(p, {});
        // The card's height depends on its width through wrapping, so it is asked for at the same
        // 420 pixels that it is then given.
        card.resize(420, card.heightForWidth(420));
        card.show();
        // Applies the layout now, without waiting for an event, so that the script widget has its
        // final width before its lines are read.
        card.layout()->activate();
        const QWidget* script = card.findChild<QWidget*>(QStringLiteral("processScript"));
        ASSERT_NE(script, nullptr);
        ASSERT_GT(script->width(), 0);
        const QStringList lines = card.shownScriptLines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_LE(lines.size(), card.scriptMaxLines());
        EXPECT_EQ(lines.constLast().endsWith(ellipsis), c.cut);
        // Joined without a separator, the lines must give back the script's own characters. A
        // space dropped at a line break would therefore fail the comparison below.
        QString shown = lines.join(QString());
        if (c.cut) {
            EXPECT_EQ(lines.size(), card.scriptMaxLines());
            // The ellipsis is one QChar, so chopping one leaves the text before the cut, which
            // must be an unchanged beginning of the script.
            shown.chop(1);
            EXPECT_TRUE(c.script.startsWith(shown)) << shown.toStdString();
            // A lower bound that grows with the width: a script widget 380 pixels wide must show
            // more than 19 characters, so an almost empty line with an ellipsis does not pass.
            EXPECT_GT(shown.size(), script->width() / 20) << "a cut line still shows text";
        } else {
            EXPECT_EQ(shown, c.script);
        }
        // A line may keep the space it was broken at, and that space is invisible at the edge, so
        // the line is measured trimmed.
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), script->width()) << line.toStdString();
    }
}

TEST_F(ProcessWidgetsTest, CompactCardOffersItsActionsInAMenuAndGivesTheScriptFourLines)
{
    ProcessInfo p = process();
    p.pm2Name = QStringLiteral("api");
    p.restarts = 7;
    p.script = QStringLiteral("/srv/apps/api/dist/server/index.js --port 3000 --workers 4 --log-level info "
                              "--config /etc/api/production.json --cache-dir /var/cache/api/responses "
                              "--trace-warnings --enable-source-maps --max-old-space-size 4096 --inspect");
    // Three copies of the command line, so that it fills the four lines of a compact card even at
    // 599 pixels, where the height is checked.
    p.script += QLatin1Char(' ') + p.script + QLatin1Char(' ') + p.script;
    std::vector<QString> calls;
    ProcessCard::Actions all;
    all.viewLogs = [&](const ProcessInfo&) { calls.emplace_back("logs"); };
    all.restart = [&](const ProcessInfo&) { calls.emplace_back("restart"); };
    all.stop = [&](const ProcessInfo&) { calls.emplace_back("stop"); };
    ProcessCard::Actions plain = all;
    // Clearing the callback is how a card is told that it has no such action; the menu must then
    // leave the entry out and not show a dead one.
    plain.restart = nullptr;

    // Actions given, expected menu entries in order.
    const std::vector<std::pair<ProcessCard::Actions, QStringList>> cases{
        {all, {"View Logs", "Restart", "Stop"}},
        {plain, {"View Logs", "Stop"}},
    };
    for (const auto& [actions, entries] : cases) {
        SCOPED_TRACE(entries.join(QLatin1Char(',')).toStdString());
        QWidget window;
        window.resize(1000, 800);
        auto* card = new ProcessCard(p, actions);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(card);
        column->addStretch(1);
        window.show();
        QCoreApplication::processEvents();
        const int lineHeight = QVTypography::bodySmall().lineHeight();
        // Found by object name because the height of the widget, and not its text, shows how many
        // lines it has room for.
        auto* script = card->findChild<QWidget*>(QStringLiteral("processScript"));

        // Width, compact; the script is cut after 4 lines on a compact card, 2 on a wide one.
        const std::pair<int, bool> widths[] = {{599, true}, {600, false}, {390, true}};
        for (const auto& [width, compact] : widths) {
            SCOPED_TRACE(width);
            window.resize(width, 800);
            // The resize reaches the card through layout events, so these must run before
            // visibility and heights are read.
            QCoreApplication::processEvents();
            EXPECT_EQ(card->isCompact(), compact);
            EXPECT_EQ(card->actionsButton()->isVisible(), compact);
            EXPECT_EQ(card->viewLogsButton()->isVisible(), !compact);
            EXPECT_EQ(card->stopButton()->isVisible(), !compact);
            // The second case gives no restart callback, so there is no button to ask.
            if (card->restartButton()) {
                EXPECT_EQ(card->restartButton()->isVisible(), !compact);
            }
            EXPECT_EQ(card->scriptMaxLines(), compact ? 4 : 2);
            EXPECT_EQ(script->height(), (compact ? 4 : 2) * lineHeight);
        }
        EXPECT_EQ(card->actionsButton()->toolTip(), "Actions");

        // The menu is built when it opens; each entry runs its action.
        calls.clear();
        // The test asks for the menu directly and deletes it itself, because opening it as a popup
        // is not needed to trigger its entries.
        QMenu* menu = card->createActionsMenu();
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << action->text();
            action->trigger();
        }
        delete menu;
        EXPECT_EQ(texts, entries);
        std::vector<QString> expected;
        // Entries map to the recorded words by lower-casing, "Restart" to "restart"; "View Logs"
        // is the exception, recorded as "logs".
        for (const QString& text : entries)
            expected.push_back(text == "View Logs" ? "logs" : text.toLower());
        EXPECT_EQ(calls, expected);
    }
}

TEST_F(ProcessWidgetsTest, MetricChipsWrapOnlyOnACompactCardAndBadgesWrapWhenTheWidthRunsOut)
{
    ProcessInfo p = process();
    p.restarts = 7;
    QWidget window;
    window.resize(1000, 800);
    auto* card = new ProcessCard(p, {});
    // The card stays 200 pixels wide while the window changes, which shows that compactness
    // follows the window and not the width of the card.
    card->setFixedWidth(200);
    NodeCapabilities caps;
    caps.nodeVersion = QStringLiteral("v20.11.0");
    caps.npmVersion = QStringLiteral("10.2.4");
    caps.pm2Version = QStringLiteral("5.3.1");
    caps.pm2Available = true;
    auto* badges = new CapabilitiesBadges(caps);
    auto* column = new QVBoxLayout(&window);
    column->addWidget(card);
    column->addWidget(badges);
    column->addStretch(1);
    window.show();
    QCoreApplication::processEvents();
    // Four chips do not fit in 200 pixels: a wide card keeps one row.
    ASSERT_EQ(card->metricChips().size(), 4);
    EXPECT_EQ(card->metricLines(), 1);
    // Counts rows as the number of different y positions. This works for widgets with the same
    // parent, whose tops line up within a row.
    const auto rows = [](const auto& widgets) {
        QSet<int> ys;
        for (const QWidget* w : widgets)
            ys.insert(w->y());
        return ys.size();
    };
    EXPECT_EQ(rows(badges->badges()), 1);

    window.resize(390, 800);
    QCoreApplication::processEvents();
    EXPECT_GT(card->metricLines(), 1);
    // The card's own line count must agree with where the chips really are, so a wrong
    // metricLines() cannot hide behind the check above.
    EXPECT_EQ(rows(card->metricChips()), card->metricLines());
    for (const QWidget* chip : card->metricChips())
        EXPECT_LE(chip->geometry().right(), card->width()) << chip->toolTip().toStdString();
    EXPECT_GT(rows(badges->badges()), 1);
    // More rows alone would not prove a good wrap; no badge may reach past the right edge either.
    for (const QWidget* badge : badges->badges())
        EXPECT_LE(badge->geometry().right(), badges->width());
}
