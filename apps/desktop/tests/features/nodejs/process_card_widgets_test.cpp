// The process card and the capability badges as drawn: which parts show,
// in which colours, with which texts.

#include "features/nodejs/widgets/capabilities_badges.h"
#include "features/nodejs/widgets/process_card.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_theme.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_icon_button.h"

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

std::optional<QString> v(const char* s)
{
    return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt;
}

class ProcessWidgetsTest : public ::testing::Test
{
protected:
    ProcessWidgetsTest() { AppLocalizations::setCurrent(appLocalizationsEn()); }
    ~ProcessWidgetsTest() override { QVTheme::apply(false); }
};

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
    const std::vector<Case> cases{
        {"v20.11.0", "10.2.4", "5.3.1", true, {"v20.11.0", "10.2.4", "5.3.1"}},
        {"v20.11.0", nullptr, nullptr, false, {"v20.11.0", "Not installed", "Not installed"}},
        // PM2 found without a version; an empty Node.js version is no Node.js.
        {"", "", "", true, {"Not installed", "Not installed", "Available"}},
    };
    for (const bool dark : {false, true}) {
        QVTheme::apply(dark);
        const QVColorsExtension colors = QVColorsExtension::current();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.node) + (dark ? " dark" : " light"));
            NodeCapabilities caps;
            caps.nodeVersion = v(c.node);
            caps.npmVersion = v(c.npm);
            caps.pm2Version = v(c.pm2);
            caps.pm2Available = c.pm2Available;
            caps.detectionSuccessful = true;
            CapabilitiesBadges badges(caps);
            ASSERT_EQ(badges.badges().size(), 3);
            for (int i = 0; i < 3; ++i) {
                const CapabilityBadgeView* b = badges.badges().at(i);
                const bool found = QString::fromUtf8(c.captions[i]) != QStringLiteral("Not installed");
                EXPECT_EQ(b->caption(), QString::fromUtf8(c.captions[i])) << i;
                EXPECT_EQ(b->showsCheck(), found) << i;
                const QColor tool = CapabilityBadgeView::toolColor(b->badge().tool);
                EXPECT_EQ(b->iconColor(), found ? tool : colors.textTertiaryColor()) << i;
                if (found)
                    EXPECT_NEAR(b->background().alphaF(), dark ? 0.2 : 0.1, 0.01) << i;
                else
                    EXPECT_EQ(b->background(), colors.surfaceOverlayColor()) << i;
            }
        }
    }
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
    const std::vector<Case> cases{
        {std::nullopt, false, false}, {0, false, false}, {5, true, false}, {6, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restarts.value_or(-1));
        ProcessInfo p = process();
        p.restarts = c.restarts;
        ProcessCard card(p, {});
        ASSERT_EQ(card.restartsChip() != nullptr, c.shown);
        EXPECT_EQ(card.metricChips().size(), c.shown ? 4 : 3);
        if (!c.shown)
            continue;
        EXPECT_EQ(card.restartsChip()->value(), QString::number(*c.restarts));
        EXPECT_EQ(card.restartsChip()->toolTip(), "Restarts");
        EXPECT_EQ(card.restartsChip()->foreground(),
                  c.highlighted ? colors.warningColor() : colors.textSecondaryColor());

        // A later refresh with another count updates the chip in place.
        p.restarts = 0;
        card.setProcess(p);
        EXPECT_EQ(card.restartsChip(), nullptr);
    }
}

TEST_F(ProcessWidgetsTest, StatusDotColours)
{
    const QVColorsExtension colors = QVColorsExtension::current();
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
    actions.viewLogs = [&](const ProcessInfo& x) { calls.emplace_back("logs", x.pid); };
    actions.stop = [&](const ProcessInfo& x) { calls.emplace_back("stop", x.pid); };
    ProcessCard card(p, actions);
    EXPECT_EQ(card.shownName(), "api<U+202E>gpj.exe");
    EXPECT_EQ(card.shownScript(), QStringLiteral("/srv/a\u240Ab.js"));
    EXPECT_EQ(card.shownPid(), "PID: 4242");
    EXPECT_TRUE(card.showsPm2Tag());
    EXPECT_EQ(card.restartButton(), nullptr) << "no restart action given";
    EXPECT_EQ(card.viewLogsButton()->toolTip(), "View Logs");
    EXPECT_EQ(card.stopButton()->toolTip(), "Stop");
    card.viewLogsButton()->click();
    card.stopButton()->click();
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

    actions.restart = [&](const ProcessInfo& x) { calls.emplace_back("restart", x.pid); };
    ProcessCard restartable(p, actions);
    ASSERT_NE(restartable.restartButton(), nullptr);
    EXPECT_EQ(restartable.restartButton()->toolTip(), "Restart");
    restartable.restartButton()->click();
    EXPECT_EQ(calls.back(), (std::pair<QString, qint64>{"restart", 4242}));
}
