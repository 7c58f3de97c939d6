/*
 * Exercises the servers list as a user would see it: first the wording of the last connection
 * time, then the widgets and what clicking them does. The screen gets its clock and its actions as
 * callbacks in Params, so the test fixes the time and writes the actions into one list of events.
 * Servers are handed over with setServers, which switches between the empty state and the cards.
 * Widgets are found by object name, so those names are part of what the tests rely on.
 */
#include "features/servers/views/servers_list_screen.h"

#include "l10n/app_localizations.h"
#include "shared/widgets/qv_card.h"
#include "shared/widgets/qv_empty_state.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// 2026-03-07 12:00:00 local time.
Timestamp at(int days, int seconds = 0)
{
    // Days are added on the calendar before the seconds, so at(-1, 1) is 12:00:01 on the day
    // before.
    const QDateTime base(QDate(2026, 3, 7), QTime(12, 0));
    return *Timestamp::fromQDateTime(base.addDays(days).addSecs(seconds));
}

TEST(ServersListScreen, FormatsTheLastConnectionTime)
{
    const auto& l10n = appLocalizationsEn();
    const Timestamp now = at(0);
    // The rows sit close to the limits between units, and parts of a unit are dropped: 90 seconds
    // is one minute, 3599 seconds are 59 minutes and 3600 are one hour. One second short of a day
    // is still 23 hours. Eight days back the text is a plain date, month first: 7 March minus 8
    // days is 2/27/2026.
    const struct
    {
        Timestamp time;
        QString text;
    } cases[] = {
        {at(0, -59), l10n.time_justNow()},
        {at(0, -90), l10n.time_minuteAgo(1)},
        {at(0, -3599), l10n.time_minuteAgo(59)},
        {at(0, -3600), l10n.time_hourAgo(1)},
        {at(-1, 1), l10n.time_hourAgo(23)},
        {at(-6), l10n.time_dayAgo(6)},
        {at(-8), "2/27/2026"},
        {at(-400), "1/31/2025"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ServersListScreen::formatDate(l10n, c.time, now), c.text);
    }
}

TEST(ServersListScreen, EmptyStateCardsAndCallbacks)
{
    AppLocalizations::setCurrent(appLocalizationsEn());
    QStringList events;
    ServersListScreen::Params p;
    // With now fixed at noon, the time at(0, -90) below must read "1m ago" whenever the test runs.
    p.now = [] { return at(0); };
    p.onAdd = [&] { events << "add"; };
    p.onConnect = [&](const ServerListItem& i) { events << "connect " + i.id; };
    p.onEdit = [&](const ServerListItem& i) { events << "edit " + i.id; };
    p.onDelete = [&](const ServerListItem& i) { events << "delete " + i.id; };
    p.onSettings = [&] { events << "settings"; };
    p.onTransfers = [&] { events << "transfers"; };
    ServersListScreen screen(p);
    screen.resize(1280, 800);
    screen.show();

    // Looked up before any servers are set, so a new screen must start in its empty state.
    auto* empty = screen.findChild<QVEmptyState*>("emptyState");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_TRUE(empty->hasActionButton());

    // The three items cover the status line of a card: this one has a time and no error, the
    // second has both, the third neither.
    ServerListItem connected{"1",  "Production", "prod.example.com",           22,          "sftp", true,
                             true, at(0, -90),   QVConnectionState::connected, std::nullopt};
    ServerListItem failed{"2",
                          "Backup",
                          "backup.example.com",
                          990,
                          "ftps",
                          false,
                          false,
                          at(-8),
                          QVConnectionState::error,
                          QStringLiteral("Connection refused")};
    ServerListItem quiet{"3",         "Legacy",     "ftp.example.org",
                         21,          "ftp",        false,
                         false,       std::nullopt, QVConnectionState::disconnected,
                         std::nullopt};
    screen.setServers({connected, failed, quiet});
    QCoreApplication::processEvents();
    EXPECT_FALSE(empty->isVisible());

    // The card is searched again by id on each call, so no pointer to a card is kept between the
    // checks.
    auto card = [&](const char* id) { return screen.findChild<QVCard*>(QStringLiteral("serverCard_") + id); };
    auto text = [&](const char* id, const char* name) {
        auto* t = card(id)->findChild<QVText*>(QLatin1String(name));
        return t ? t->text() : QStringLiteral("<none>");
    };
    EXPECT_EQ(text("1", "serverAddress"), "prod.example.com:22");
    EXPECT_EQ(text("1", "lastConnected"), appLocalizationsEn().servers_lastConnected("1m ago"));
    EXPECT_TRUE(card("1")->findChild<QWidget*>("favoriteStar"));
    EXPECT_EQ(card("1")->findChild<QVConnectionIndicator*>("connectionIndicator")->state(),
              QVConnectionState::connected);
    // An error wins over the last connection time.
    EXPECT_EQ(text("2", "serverError"), "Connection refused");
    EXPECT_EQ(text("2", "lastConnected"), "<none>");
    EXPECT_EQ(text("3", "lastConnected"), "<none>");
    EXPECT_FALSE(card("3")->findChild<QWidget*>("favoriteStar"));

    // The point lies on the card itself, away from its buttons, and a click there connects.
    QTest::mouseClick(card("2"), Qt::LeftButton, {}, QPoint(200, 10));
    QTest::mouseClick(card("3")->findChild<QVIconButton*>("editButton"), Qt::LeftButton);
    QTest::mouseClick(card("1")->findChild<QVIconButton*>("deleteButton"), Qt::LeftButton);
    for (const char* name : {"addButton", "settingsButton", "transfersButton"})
        QTest::mouseClick(screen.findChild<QVIconButton*>(QLatin1String(name)), Qt::LeftButton);
    // The exact list also shows what did not happen: the edit and delete clicks add no "connect 3"
    // or "connect 1", so a button press does not reach the card below it.
    EXPECT_EQ(events, (QStringList{"connect 2", "edit 3", "delete 1", "add", "settings", "transfers"}));

    // An empty list brings back the same empty state widget that was found at the start.
    screen.setServers({});
    EXPECT_TRUE(empty->isVisible());
}

} // namespace
