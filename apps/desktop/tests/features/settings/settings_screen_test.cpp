/*
 * Clicks, taps and drags a real settings page and checks that what it shows, what the settings
 * notifier holds and what the fake services received agree. The fixture builds the notifier over a
 * box in a temporary folder and hands the page callbacks that record their arguments and answer
 * from fixture fields. A test sets those fields and the account, calls open(), then works a
 * control and compares. Since params() copies the account and the updater flag, they must be set
 * before open(), while the callbacks' answers can be changed on an open page.
 */
#include "features/settings/views/settings_screen.h"

#include "core/layout/circular_progress.h"
#include "core/storage/key_value_box_store.h"
#include "features/settings/models/settings_fields.h"
#include "features/settings/providers/settings_provider.h"
#include "features/settings/widgets/settings_blocks.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include "support/click_centre.h"
#include "support/dialog_window_test.h"
#include "support/run_task.h"
#include "support/touch.h"
#include "support/wait_on_signal.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <QFuture>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvanth;
using quorvanth::testing::clickCentre;
using quorvanth::testing::waitOnSignal;

namespace {

// Hands out what is already posted: the layouts' requests after a show or
// a resize. Nothing signals when they have been handled.
void flushPostedEvents()
{
    // This delivers queued events without running the event loop, so timers do not fire here; a
    // page that moves on timers needs letThePageSettle() instead.
    QCoreApplication::sendPostedEvents();
}

// Lets a page that a finger moved come to rest: it settles on its own
// timers, with no signal when it does.
void letThePageSettle()
{
    // One call returns once nothing is pending, and a timer that expires or a layout request
    // posted after that waits for a later round, hence the repeats.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// In microseconds, the unit of Timestamp and nowMicros here: 60 seconds of 1,000,000 each.
constexpr qint64 kMinute = 60'000'000;

// The settings page in a shown window, over the real settings notifier and
// a temporary "settings" box; the folder picker answers from `picked`.
class SettingsScreenTest : public quorvanth::testing::DialogWindowTest
{
protected:
    // Opening the store reads dir.path(), so dir has to be constructed already; the declaration
    // order of the members ensures that, not the order of this list.
    SettingsScreenTest() : store(dir.path())
    {
        // The shared pointer is built with an empty owner, so it points at the box without owning
        // it and never deletes it. The box belongs to the store, which must therefore outlive any
        // use the notifier makes of it.
        settings = std::make_shared<SettingsNotifier>(
            std::shared_ptr<KeyValueBox>(std::shared_ptr<void>(), &store.openBox("settings")), nullptr,
            [](int) {});
    }

    // Builds a fresh set for one page. Plain values are copied now, so assigning `settings` or
    // `account` later does not reach a page that is already open. The callbacks capture `this` and
    // read the fixture when they are called, so a test can change an answer between two clicks.
    SettingsScreen::Params params()
    {
        SettingsScreen::Params p;
        p.settings = settings;
        p.appVersion = QStringLiteral("1.2.3+4");
        p.account = account;
        p.hasInAppUpdater = hasInAppUpdater;
        // None of these fake coroutines awaits anything, and a QCoro task starts running when it
        // is called, so its answer is ready by the time the call returns. Tests rely on that when
        // they check results straight after a click.
        p.pickFolder = [this](QString title,
                              std::optional<QString> start) -> QCoro::Task<std::optional<QString>> {
            pickerCalls << title + QStringLiteral(" @ ") + start.value_or(QStringLiteral("<none>"));
            // Copies: QCoro moves from what co_return names.
            std::optional<QString> answer = picked;
            co_return answer;
        };
        p.rememberFolder = [this](const QString& path) { remembered << path; };
        p.onDeleteAccount = [this](QString password) -> QCoro::Task<AccountDeletion> {
            // Recorded before the possible throw, so a call that fails still counts as having
            // reached the service.
            deletions << password;
            // An exception thrown inside a coroutine is kept in its task and comes out where the
            // task is awaited, so the page meets it at its await, as it would with a real failure.
            if (deleteThrows)
                throw std::runtime_error("service unreachable");
            co_return deleteAnswer;
        };
        p.confirmDeletion = [this](QWidget*, std::optional<QString> email) -> QCoro::Task<bool> {
            // Recorded whatever the answer is, so a cancelled deletion also shows which account
            // the question named.
            confirmedFor << email.value_or(QStringLiteral("<none>"));
            co_return confirmAnswer;
        };
        p.askDeletionPassword = [this](QWidget*) -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> answer = passwordAnswer;
            co_return answer;
        };
        p.syncNow = [this]() -> QCoro::Task<std::optional<AppError>> {
            std::optional<AppError> answer = syncFailure;
            co_return answer;
        };
        // The clock is a fixed fixture value, which makes texts such as "5 min ago" exact however
        // long the test takes.
        p.nowMicros = [this] { return now; };
        return p;
    }

    // Puts a new page into the window and leaves an earlier one where it is. A test that opens a
    // second page deletes `screen` first, otherwise both would be children of the same window.
    SettingsScreen* open()
    {
        screen = new SettingsScreen(params(), &window);
        // 1280 pixels is well above the 600 at which the page leaves its compact layout, so tests
        // start in the wide one unless they resize.
        screen->resize(1280, 800);
        screen->show();
        // A child widget created later is stacked above its older siblings, so the new page could
        // cover these two; raising them afterwards keeps them on top.
        host->raise();
        bars->raise();
        flushPostedEvents();
        return screen;
    }

    // Must stay above `store`: members are constructed in declaration order and destroyed in
    // reverse, so the folder exists before the store opens and is removed after the store is gone.
    QTemporaryDir dir;
    KeyValueBoxStore store;
    std::shared_ptr<SettingsNotifier> settings;
    AccountView account;
    bool hasInAppUpdater = true;
    std::optional<QString> picked;
    QStringList pickerCalls;
    QStringList remembered;
    QStringList deletions;
    QStringList confirmedFor;
    bool confirmAnswer = true;
    // No value stands for a cancelled password dialog, which is different from an empty password;
    // DeletionFlow tries both.
    std::optional<QString> passwordAnswer = QStringLiteral("pw");
    AccountDeletion deleteAnswer = AccountDeletion::deleted;
    bool deleteThrows = false;
    std::optional<AppError> syncFailure;
    // Large enough that subtracting some minutes for a past sync stays a positive time.
    qint64 now = 1'000'000 * kMinute;
    SettingsScreen* screen = nullptr;
};

} // namespace

TEST_F(SettingsScreenTest, NumberSelectorsMoveByTheirStepWithinTheirBounds)
{
    open();
    struct Case
    {
        const char* name;
        NumberSelector* selector;
        // A function rather than a value, because the setting has to be read anew after each
        // press.
        std::function<int()> stored;
        int start;
        bool plus;
        // The last step is cut short at the bound: history goes 9, 2, then 0 because 2 - 7 would
        // be below it, and 352, 359, then 365 because 359 + 7 = 366 would be above it.
        QList<int> expected; // the stored value after each press, until the button is disabled
    };
    auto model = [this] { return settings->state(); };
    const Case cases[] = {
        {"history down from 30",
         screen->clearHistorySelector(),
         [&] { return model().clearHistoryAfterDays; },
         30,
         false,
         {23, 16, 9, 2, 0}},
        {"history up from 345",
         screen->clearHistorySelector(),
         [&] { return model().clearHistoryAfterDays; },
         345,
         true,
         {352, 359, 365}},
        {"concurrent down from 3",
         screen->maxConcurrentSelector(),
         [&] { return model().maxConcurrentTransfers; },
         3,
         false,
         {2, 1}},
        {"concurrent up from 8",
         screen->maxConcurrentSelector(),
         [&] { return model().maxConcurrentTransfers; },
         8,
         true,
         {9, 10}},
        {"retries down from 2",
         screen->maxRetriesSelector(),
         [&] { return model().maxRetryAttempts; },
         2,
         false,
         {1}},
        {"retries up from 9",
         screen->maxRetriesSelector(),
         [&] { return model().maxRetryAttempts; },
         9,
         true,
         {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start value goes into all three numbers, so the table needs no setter for each case;
        // just the number that `stored` reads is compared.
        settings->update([&c](const SettingsModel& m) {
            SettingsModel next = m;
            next.clearHistoryAfterDays = c.start;
            next.maxConcurrentTransfers = c.start;
            next.maxRetryAttempts = c.start;
            return next;
        });
        QVIconButton* button = c.plus ? c.selector->plusButton() : c.selector->minusButton();
        QList<int> seen;
        // The loop ends when the button turns itself off. The limit of 60 keeps a button that
        // never does so from hanging the test; the longest case here takes five presses.
        for (int i = 0; i < 60 && button->isEnabled(); ++i) {
            clickCentre(button);
            seen << c.stored();
        }
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(c.selector->shownText(), QString::number(c.expected.last()));
        EXPECT_FALSE(button->isEnabled()) << "the button stops at the bound";
        // The opposite button must still work at the bound, or the user could not get back from
        // it.
        QVIconButton* other = c.plus ? c.selector->minusButton() : c.selector->plusButton();
        EXPECT_TRUE(other->isEnabled());
    }
}

// A settings file with numbers no selector offers: each selector shows the
// value the settings hold, which is within the selector's bounds (the
// button towards the crossed bound is off).
TEST_F(SettingsScreenTest, StoredValuesOutsideTheSelectorsShowAsTheSettingsHoldThem)
{
    struct Case
    {
        const char* stored;
        // Looked up through a function because every case opens a new page; a pointer taken while
        // building the table would belong to no page yet.
        std::function<NumberSelector*()> selector;
        std::function<int(const SettingsModel&)> field;
        const char* shown;
        bool atMinimum; // else at the maximum
    };
    const Case cases[] = {
        {R"({"maxRetryAttempts":-1})", [this] { return screen->maxRetriesSelector(); },
         [](const SettingsModel& m) { return m.maxRetryAttempts; }, "1", true},
        {R"({"maxRetryAttempts":0})", [this] { return screen->maxRetriesSelector(); },
         [](const SettingsModel& m) { return m.maxRetryAttempts; }, "1", true},
        {R"({"maxRetryAttempts":70000})", [this] { return screen->maxRetriesSelector(); },
         [](const SettingsModel& m) { return m.maxRetryAttempts; }, "10", false},
        {R"({"maxConcurrentTransfers":0})", [this] { return screen->maxConcurrentSelector(); },
         [](const SettingsModel& m) { return m.maxConcurrentTransfers; }, "1", true},
        {R"({"clearHistoryAfterDays":70000})", [this] { return screen->clearHistorySelector(); },
         [](const SettingsModel& m) { return m.clearHistoryAfterDays; }, "365", false},
        {R"({"syncIntervalMinutes":61})", [this] { return screen->syncSection()->interval(); },
         [](const SettingsModel& m) { return m.syncIntervalMinutes; }, "60", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        store.openBox("settings").putString("app_settings", QString::fromLatin1(c.stored));
        // The notifier is made again after the write so that it starts from the stored text; the
        // one from the fixture's constructor was built before this text was in the box.
        settings = std::make_shared<SettingsNotifier>(
            std::shared_ptr<KeyValueBox>(std::shared_ptr<void>(), &store.openBox("settings")), nullptr,
            [](int) {});
        // On the first round this is a null pointer and does nothing; later it removes the page
        // that still shows the previous notifier.
        delete screen;
        open();
        NumberSelector* selector = c.selector();
        // Both checks are needed. A selector that merely limited its own display would show "10"
        // for a stored 70000 and pass the second one, while the settings went on holding another
        // number.
        EXPECT_EQ(selector->shownText(), QString::number(c.field(settings->state())));
        EXPECT_EQ(selector->shownText(), QLatin1String(c.shown));
        // At the minimum minus is off and plus on, at the maximum the reverse: a stored 61 minutes
        // shows 60 with plus off.
        EXPECT_EQ(selector->minusButton()->isEnabled(), !c.atMinimum);
        EXPECT_EQ(selector->plusButton()->isEnabled(), c.atMinimum);
    }
}

TEST_F(SettingsScreenTest, ResetShowsEveryDefaultAtOnceWithoutAsking)
{
    // Each value should differ from its default: a field left at the default here would pass even
    // if Reset skipped it. A new setting needs a line in this list.
    SettingsModel changed;
    changed.themeMode = AppThemeMode::dark;
    changed.locale = QStringLiteral("ja");
    changed.showHiddenFiles = false;
    changed.confirmDelete = false;
    changed.confirmOverwrite = false;
    changed.maxConcurrentTransfers = 7;
    changed.autoRetryFailedTransfers = false;
    changed.maxRetryAttempts = 9;
    changed.defaultDownloadPath = QStringLiteral("/tmp/somewhere");
    changed.askDownloadLocation = true;
    changed.showTransferNotifications = false;
    changed.rememberWindowPosition = false;
    changed.clearHistoryAfterDays = 100;
    changed.checkForUpdates = false;
    changed.updateChannel = QStringLiteral("beta");
    changed.debugMode = true;
    changed.logLevel = QStringLiteral("ERROR");
    changed.autoSyncOnStartup = false;
    changed.syncIntervalMinutes = 42;
    // Applied before the page opens; the two assertions after open() make sure it really started
    // from changed values, so the checks after Reset mean something.
    settings->update([&](const SettingsModel&) { return changed; });
    open();
    ASSERT_EQ(screen->themeSelector()->value(), AppThemeMode::dark);
    ASSERT_EQ(screen->downloadPathText()->text(), QStringLiteral("/tmp/somewhere"));

    clickCentre(screen->resetButton());
    // Comparing the whole model also covers fields that the checks below do not look at through a
    // control.
    EXPECT_EQ(settings->state(), SettingsModel{});
    EXPECT_EQ(screen->themeSelector()->value(), AppThemeMode::system);
    EXPECT_EQ(screen->themeSelector()->segment(AppThemeMode::system)->variant(), QVButtonVariant::primary);
    EXPECT_EQ(screen->languageSelector()->comboBox()->currentText(), QStringLiteral("System"));
    // The outer toggle() finds the row for a setting and the inner one its switch; the key in the
    // failure message tells which setting of the loop was wrong.
    for (const Setting<bool>* on :
         {&settings::showHiddenFiles, &settings::confirmDelete, &settings::confirmOverwrite,
          &settings::autoRetryFailedTransfers, &settings::showTransferNotifications,
          &settings::rememberWindowPosition, &settings::checkForUpdates})
        EXPECT_TRUE(screen->toggle(*on)->toggle()->isChecked()) << on->key;
    for (const Setting<bool>* off : {&settings::askDownloadLocation, &settings::debugMode})
        EXPECT_FALSE(screen->toggle(*off)->toggle()->isChecked()) << off->key;
    EXPECT_EQ(screen->maxConcurrentSelector()->shownText(), QStringLiteral("3"));
    EXPECT_EQ(screen->maxRetriesSelector()->shownText(), QStringLiteral("3"));
    EXPECT_EQ(screen->clearHistorySelector()->shownText(), QStringLiteral("30"));
    EXPECT_EQ(screen->downloadPathText()->text(), QStringLiteral("Not set"));
    EXPECT_EQ(screen->channelSelector()->comboBox()->currentText(), QStringLiteral("Stable"));
    EXPECT_EQ(screen->logLevelSelector()->comboBox()->currentText(), QStringLiteral("INFO"));
    EXPECT_TRUE(screen->syncSection()->autoOnStartup()->toggle()->isChecked());
    EXPECT_EQ(screen->syncSection()->interval()->shownText(), QStringLiteral("5"));
    EXPECT_TRUE(screen->isVisible()) << "Reset does not leave the page";
}

TEST_F(SettingsScreenTest, LanguageListStoresTheChosenCode)
{
    open();
    QComboBox* combo = screen->languageSelector()->comboBox();
    const QStringList names{QStringLiteral("System"),    QStringLiteral("English"),
                            QStringLiteral("Français"),  QStringLiteral("Deutsch"),
                            QStringLiteral("Español"),   QStringLiteral("Italiano"),
                            QStringLiteral("Português"), QStringLiteral("Nederlands"),
                            QStringLiteral("日本語"),    QStringLiteral("中文")};
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    // The order matters as well as the names, because the cases below choose by index: 3 is
    // Deutsch and 8 is 日本語.
    EXPECT_EQ(shown, names);

    struct Case
    {
        int index;
        std::optional<QString> stored;
    };
    // German has no catalogue, yet its code is stored; System stores none.
    const Case cases[] = {
        {3, QStringLiteral("de")}, {8, QStringLiteral("ja")}, {0, std::nullopt}, {1, QStringLiteral("en")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Setting the index from code does not emit activated(), which Qt keeps for a choice by
        // the user, so the signal is emitted by hand to play that part.
        combo->setCurrentIndex(c.index);
        Q_EMIT combo->activated(c.index);
        EXPECT_EQ(settings->state().locale, c.stored);
        EXPECT_EQ(combo->currentIndex(), c.index);
    }
    // The current localizations are shared by the whole process, so English is put back for tests
    // that compare English texts.
    AppLocalizations::setCurrent(appLocalizationsEn());
}

TEST_F(SettingsScreenTest, SectionsFollowTheUpdaterAndTheSignIn)
{
    struct Case
    {
        bool updater;
        bool signedIn;
        QStringList titles;
    };
    const QStringList base{
        QStringLiteral("Account"),   QStringLiteral("Appearance"), QStringLiteral("File Browser"),
        QStringLiteral("Transfers"), QStringLiteral("Downloads"),  QStringLiteral("Notifications"),
        QStringLiteral("Window"),    QStringLiteral("Sync"),       QStringLiteral("Privacy")};
    const QStringList tail{QStringLiteral("Advanced"), QStringLiteral("Legal")};
    // Updates sits between Privacy and Advanced and depends on the updater alone; Account
    // Management comes last and depends on the sign-in alone. The four rows are all combinations
    // of the two flags.
    const Case cases[] = {
        {true, true,
         base + QStringList{QStringLiteral("Updates")} + tail +
             QStringList{QStringLiteral("Account Management")}},
        {true, false, base + QStringList{QStringLiteral("Updates")} + tail},
        {false, true, base + tail + QStringList{QStringLiteral("Account Management")}},
        {false, false, base + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("updater %1 signed in %2").arg(c.updater).arg(c.signedIn).toStdString());
        hasInAppUpdater = c.updater;
        account = AccountView{};
        account.isLoggedIn = c.signedIn;
        open();
        EXPECT_EQ(screen->sectionTitles(), c.titles);
        // Without the updater the button does not exist at all, so code that uses it has to check
        // for null.
        EXPECT_EQ(screen->checkNowButton() != nullptr, c.updater);
        // Removes the page before the next round opens another in the same window; `screen`
        // dangles until open() assigns it again.
        delete screen;
    }
}

TEST_F(SettingsScreenTest, CurrentVersionNamesTheGivenVersion)
{
    open();
    ASSERT_NE(screen->currentVersionText(), nullptr);
    EXPECT_EQ(screen->currentVersionText()->text(), QStringLiteral("Current version: 1.2.3+4"));
}

TEST_F(SettingsScreenTest, FolderPickerCancelChangesNothingAndAChoiceIsStoredAndRemembered)
{
    open();
    // No value is what the picker gives on cancel. The start folder in the recorded call is also
    // missing, since no default folder has been stored yet.
    picked.reset();
    quorvanth::testing::runTask(screen->pickDefaultFolder());
    EXPECT_EQ(pickerCalls, QStringList{QStringLiteral("Select default download folder @ <none>")});
    EXPECT_EQ(settings->state().defaultDownloadPath, std::nullopt);
    EXPECT_TRUE(remembered.isEmpty());
    EXPECT_EQ(screen->downloadPathText()->text(), QStringLiteral("Not set"));

    picked = QStringLiteral("/home/u/Downloads");
    quorvanth::testing::runTask(screen->pickDefaultFolder());
    EXPECT_EQ(settings->state().defaultDownloadPath, picked);
    // Exactly one entry: the cancelled pick before it added none.
    EXPECT_EQ(remembered, QStringList{*picked});
    EXPECT_EQ(screen->downloadPathText()->text(), *picked);

    // The next pick starts where the last one ended.
    picked.reset();
    quorvanth::testing::runTask(screen->pickDefaultFolder());
    EXPECT_EQ(pickerCalls.last(), QStringLiteral("Select default download folder @ /home/u/Downloads"));
}

TEST_F(SettingsScreenTest, AnEmptyStoredFolderShowsNotSet)
{
    settings->update([](const SettingsModel& m) {
        SettingsModel next = m;
        // An optional that holds an empty string, not an empty optional: the page has to show both
        // in the same way.
        next.defaultDownloadPath = QString();
        return next;
    });
    open();
    EXPECT_EQ(screen->downloadPathText()->text(), QStringLiteral("Not set"));
}

TEST(SettingsTexts, FormatLastSync)
{
    AppLocalizations::setCurrent(appLocalizationsEn());
    const AppLocalizations& l10n = AppLocalizations::of(nullptr);
    const qint64 now = 2'000'000 * kMinute;
    struct Case
    {
        // No value means that there was no sync; a negative one puts the last sync after `now`.
        std::optional<qint64> agoMicros;
        const char* expected;
    };
    // Units round down. 59,000,000 microseconds are 59 seconds, short of a minute; 23 * 60 + 59 =
    // 1439 minutes are still 23 hours, and 3 * 24 * 60 + 5 = 4325 minutes are 3 days.
    const Case cases[] = {
        {std::nullopt, "Never"},
        {59'000'000, "Just now"},
        {-5 * kMinute, "Just now"}, // a clock set back
        {kMinute, "1 min ago"},
        {59 * kMinute, "59 min ago"},
        {60 * kMinute, "1 hours ago"},
        {(23 * 60 + 59) * kMinute, "23 hours ago"},
        {24 * 60 * kMinute, "1 days ago"},
        {(3 * 24 * 60 + 5) * kMinute, "3 days ago"},
    };
    for (const Case& c : cases) {
        std::optional<Timestamp> last;
        if (c.agoMicros)
            last = Timestamp::fromMicrosecondsSinceEpoch(now - *c.agoMicros);
        EXPECT_EQ(formatLastSync(l10n, last, now), QString::fromUtf8(c.expected)) << c.expected;
    }
}

TEST_F(SettingsScreenTest, AccountAndSyncSectionsSignedOutAndIn)
{
    open();
    AccountSection* accountSection = screen->accountSection();
    SyncSection* sync = screen->syncSection();
    EXPECT_FALSE(accountSection->showsSignedIn());
    EXPECT_FALSE(sync->syncButton()->isEnabled()) << "signed out, Sync is disabled";
    // isVisibleTo(screen) asks whether the widget would show when the page does, so the result
    // does not depend on the window. The section exists while signed out and is merely hidden,
    // which lets setAccount() bring it back.
    EXPECT_FALSE(screen->accountManagementSection()->isVisibleTo(screen));
    EXPECT_EQ(sync->lastSyncText()->text(), QStringLiteral("Last sync: Never"));
    EXPECT_FALSE(sync->pendingBadge()->isVisibleTo(screen));

    AccountView in;
    in.isLoggedIn = true;
    in.email = QStringLiteral("ann@example.com");
    in.lastSyncAt = Timestamp::fromMicrosecondsSinceEpoch(now - 5 * kMinute);
    in.pendingOperations = 3;
    // The open page is updated in place: the section pointers taken above are used again
    // afterwards, so setAccount() must not rebuild those sections.
    screen->setAccount(in);
    EXPECT_TRUE(accountSection->showsSignedIn());
    EXPECT_EQ(accountSection->emailText()->text(), QStringLiteral("ann@example.com"));
    EXPECT_TRUE(sync->syncButton()->isEnabled());
    EXPECT_EQ(sync->lastSyncText()->text(), QStringLiteral("Last sync: 5 min ago"));
    EXPECT_TRUE(sync->pendingBadge()->isVisibleTo(screen));
    EXPECT_EQ(sync->pendingBadge()->text(), QStringLiteral("3 pending"));
    EXPECT_TRUE(screen->accountManagementSection()->isVisibleTo(screen));

    in.email.reset();
    in.isSyncing = true;
    in.pendingOperations = 0;
    // Three changes are checked at once: a missing email falls back to "User", a running sync
    // swaps the button for the spinner, and zero pending operations hide the badge.
    screen->setAccount(in);
    EXPECT_EQ(accountSection->emailText()->text(), QStringLiteral("User"));
    EXPECT_FALSE(sync->syncButton()->isVisibleTo(screen)) << "a spinner while syncing";
    EXPECT_TRUE(sync->spinner()->isVisibleTo(screen));
    EXPECT_FALSE(sync->pendingBadge()->isVisibleTo(screen));
}

TEST_F(SettingsScreenTest, AFailedSyncIsReportedAndASuccessfulOneIsNot)
{
    // Needed before open(), because the Sync button is disabled while signed out and a click on it
    // would do nothing.
    account.isLoggedIn = true;
    open();
    // The answers are ready: a sync has ended when its click returns.
    clickCentre(screen->syncSection()->syncButton());
    EXPECT_FALSE(bars->isShowing());

    // The bar's text comes from the error code; the words given to the error itself must not
    // appear, as the comparison below shows.
    syncFailure = AppError(ErrorCode::syncRunning, {}, QStringLiteral("ignored"));
    clickCentre(screen->syncSection()->syncButton());
    ASSERT_TRUE(waitOnSignal(bars, &SnackBarHost::barChanged, [&] { return bars->isShowing(); }));
    EXPECT_EQ(bars->currentMessage(), QStringLiteral("A sync is already running"));
}

TEST_F(SettingsScreenTest, DeletionFlow)
{
    struct Case
    {
        const char* name;
        bool confirm;
        std::optional<QString> password;
        AccountDeletion answer;
        bool throws;
        // The passwords that should reach the service. An empty list means that the flow stopped
        // before calling it, as it does when either dialog is cancelled or the password is empty.
        QStringList deletions;
        // Empty means that no bar may appear.
        QString bar;
    };
    // In the "failed" case the exception comes before the answer is returned, so `refused` plays
    // no part and the bar shows "Error: " followed by the exception's text.
    const Case cases[] = {
        {"cancelled", false, QStringLiteral("pw"), AccountDeletion::deleted, false, {}, {}},
        {"password dialog cancelled", true, std::nullopt, AccountDeletion::deleted, false, {}, {}},
        {"empty password", true, QString(), AccountDeletion::deleted, false, {}, {}},
        {"deleted",
         true,
         QStringLiteral("pw"),
         AccountDeletion::deleted,
         false,
         {QStringLiteral("pw")},
         QStringLiteral("Account deleted successfully")},
        {"refused",
         true,
         QStringLiteral("pw"),
         AccountDeletion::refused,
         false,
         {QStringLiteral("pw")},
         QStringLiteral("Failed to delete account. Please try again or contact support.")},
        {"wrong password",
         true,
         QStringLiteral("pw"),
         AccountDeletion::wrongPassword,
         false,
         {QStringLiteral("pw")},
         QStringLiteral("The password is incorrect. Your account was not deleted.")},
        {"failed",
         true,
         QStringLiteral("pw"),
         AccountDeletion::refused,
         true,
         {QStringLiteral("pw")},
         QStringLiteral("Error: service unreachable")},
    };
    account.isLoggedIn = true;
    account.email = QStringLiteral("ann@example.com");
    // One page serves all the cases, as the callbacks read the fixture on each click. Each case
    // after the first therefore also shows that the row can be used again after the previous
    // outcome.
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bar and the recorded passwords are cleared so that leftovers of the previous case
        // cannot satisfy this one. `confirmedFor` keeps growing, which is why just its last entry
        // is compared.
        bars->clear();
        deletions.clear();
        confirmAnswer = c.confirm;
        passwordAnswer = c.password;
        deleteAnswer = c.answer;
        deleteThrows = c.throws;
        // The answers are ready: the deletion has ended when the click
        // returns, and says how on the bar.
        clickCentre(screen->deleteAccountRow()->deleteButton());
        // Waiting makes sense just where a bar is expected; for the other cases the comparison
        // below checks that none is showing.
        if (!c.bar.isEmpty()) {
            ASSERT_TRUE(waitOnSignal(bars, &SnackBarHost::barChanged, [&] { return bars->isShowing(); }));
        }
        EXPECT_EQ(confirmedFor.last(), QStringLiteral("ann@example.com"));
        EXPECT_EQ(deletions, c.deletions);
        EXPECT_EQ(bars->isShowing() ? bars->currentMessage() : QString(), c.bar);
        EXPECT_FALSE(screen->deleteAccountRow()->isDeleting());
        EXPECT_TRUE(screen->deleteAccountRow()->deleteButton()->isVisibleTo(screen));
    }
}

TEST_F(SettingsScreenTest, DeletionShowsASpinnerWhileItRunsAndStartsOnlyOnce)
{
    account.isLoggedIn = true;
    open();
    auto gate = std::make_shared<QPromise<bool>>();
    // A promise has to be started before it takes a result. It stays unfinished until the test
    // says so, which holds the deletion in its running state.
    gate->start();
    int calls = 0;
    // open() builds its own parameters, so the page it made is replaced below by one whose
    // deletion waits on the gate.
    auto p = params();
    p.onDeleteAccount = [gate, &calls](QString) -> QCoro::Task<AccountDeletion> {
        ++calls;
        // The future is a local of the coroutine, so it lives on in the coroutine's frame while
        // the deletion is suspended.
        QFuture<bool> answer = gate->future();
        const bool deleted = co_await answer;
        co_return deleted ? AccountDeletion::deleted : AccountDeletion::refused;
    };
    delete screen;
    screen = new SettingsScreen(std::move(p), &window);
    screen->show();
    // Confirmation and password are ready; the deletion itself waits on the gate.
    clickCentre(screen->deleteAccountRow()->deleteButton());
    EXPECT_TRUE(screen->deleteAccountRow()->isDeleting());
    EXPECT_FALSE(screen->deleteAccountRow()->deleteButton()->isVisibleTo(screen));
    // The button is hidden by now, so the second start is made by calling run() directly; it has
    // to return without reaching the service again.
    screen->deleteAccountRow()->run();
    EXPECT_EQ(calls, 1);
    // finish() is what completes the awaited future. The coroutine goes on from the event loop,
    // with `false` becoming a refusal, so the outcome has to be waited for.
    gate->addResult(false);
    gate->finish();
    // The refusal shows on the bar, and the row leaves its spinner in the
    // same turn.
    ASSERT_TRUE(waitOnSignal(bars, &SnackBarHost::barChanged, [&] { return bars->isShowing(); }));
    EXPECT_FALSE(screen->deleteAccountRow()->isDeleting());
}

TEST_F(SettingsScreenTest, DeletionConfirmationNamesTheAccountOnlyWhenThereIsOne)
{
    for (const std::optional<QString>& email :
         {std::optional<QString>(QStringLiteral("ann@example.com")), std::optional<QString>()}) {
        bool answered = false;
        // Starts as true so that the final check for false proves that the dialog's answer
        // arrived; `answered` separately shows that the coroutine ran to its end.
        bool confirmed = true;
        // The lambda has a name because its captures live in the lambda object, not in the
        // coroutine's frame: it must outlive the task, which is still suspended while the dialog
        // is open.
        auto asking = [&]() -> QCoro::Task<void> {
            confirmed = co_await confirmAccountDeletion(&window, email);
            answered = true;
        };
        // The dialog opens before the task first waits.
        auto task = asking();
        auto* dialog = window.findChild<QVDialog*>();
        ASSERT_NE(dialog, nullptr);
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("deleteAccountLabel"));
        if (email) {
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QStringLiteral("Account: ann@example.com"));
            // Plain text keeps Qt from reading characters of an address as markup.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        } else {
            EXPECT_EQ(label, nullptr);
        }
        dialog->finish(false);
        quorvanth::testing::runTask(std::move(task));
        EXPECT_TRUE(answered);
        EXPECT_FALSE(confirmed);
        // deleteLater() posts an event that needs an event loop to act on it; sending that event
        // type explicitly deletes the dialog now. Otherwise the next round's findChild() could
        // find this dialog instead of its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(window.findChild<QVDialog*>(), nullptr);
    }
}

TEST_F(SettingsScreenTest, TogglesWriteAtOnce)
{
    open();
    for (const Setting<bool>* setting :
         {&settings::showHiddenFiles, &settings::confirmDelete, &settings::askDownloadLocation,
          &settings::debugMode, &settings::checkForUpdates}) {
        SCOPED_TRACE(setting->key);
        SettingsSwitch* control = screen->toggle(*setting)->toggle();
        // `->` binds tighter than `.*`, so this reads the member of the state that setting->field
        // points to. Comparing with the value before the click keeps the test independent of the
        // defaults.
        const bool before = settings->state().*setting->field;
        clickCentre(control);
        EXPECT_EQ(settings->state().*setting->field, !before);
        EXPECT_EQ(control->isChecked(), !before);
    }
    clickCentre(screen->themeSelector()->segment(AppThemeMode::dark));
    EXPECT_EQ(settings->state().themeMode, AppThemeMode::dark);
    // Reads the box itself rather than the notifier, right after the click, so a write that was
    // put off would fail here. The stored text is passed on as one JSON string, without being
    // parsed first.
    EXPECT_EQ(
        SettingsModel::fromStoredValue(
            nlohmann::ordered_json(store.openBox("settings").getString("app_settings").value().toStdString()))
            .themeMode,
        AppThemeMode::dark)
        << "written to the box at once";
}

TEST_F(SettingsScreenTest, CompactLayoutPutsControlsUnderTheirTextsAt600PixelsAndKeepsTheValues)
{
    open();
    // Three settings are moved off their starting values first, so that a layout change which
    // reset a control would be noticed.
    clickCentre(screen->maxConcurrentSelector()->plusButton());
    clickCentre(screen->toggle(settings::debugMode)->toggle());
    clickCentre(screen->themeSelector()->segment(AppThemeMode::dark));
    const SettingsModel chosen = settings->state();

    // Climbs the parents until it meets a row, since a control can sit several widgets deep. It
    // gives null when there is no row around it, which the loop below asserts against.
    const auto rowOf = [](QWidget* control) {
        QWidget* w = control;
        while (w && !qobject_cast<SettingsRow*>(w))
            w = w->parentWidget();
        return qobject_cast<SettingsRow*>(w);
    };
    // The control's row: under the texts in the compact layout unless the
    // control stays inline (switches and the two legal buttons).
    const struct
    {
        const char* name;
        QWidget* control;
        bool inlineControl;
    } rows[] = {
        {"theme", screen->themeSelector(), false},
        {"language", screen->languageSelector(), false},
        {"max concurrent", screen->maxConcurrentSelector(), false},
        {"folder", screen->downloadPathText(), false},
        {"channel", screen->channelSelector(), false},
        {"log level", screen->logLevelSelector(), false},
        {"manage", screen->manageTrustedButton(), false},
        {"check now", screen->checkNowButton(), false},
        {"debug switch", screen->toggle(settings::debugMode)->toggle(), true},
    };
    // 599 and 600 pin the boundary: 600 is already wide. The steps alternate between the layouts,
    // so the page has to change over in both directions and more than once.
    const std::pair<int, bool> steps[] = {{599, true}, {600, false}, {390, true}, {1280, false}};
    for (const auto& [width, compact] : steps) {
        SCOPED_TRACE(width);
        window.resize(width, 800);
        screen->resize(width, 800);
        // The new sizes reach the rows through posted layout requests; without this the geometry
        // read below would be that of the previous width.
        flushPostedEvents();
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            SettingsRow* settingsRow = rowOf(row.control);
            ASSERT_TRUE(settingsRow);
            EXPECT_EQ(settingsRow->controlBelow(), compact && !row.inlineControl);
        }
        // Check Now spans the row in the compact layout only.
        QVButton* checkNow = screen->checkNowButton();
        // The 32 pixels are taken off the row's contents width before comparing: with 350 pixels
        // of contents the button counts as spanning the row from 318 on.
        const int rowWidth = rowOf(checkNow)->contentsRect().width() - 32;
        EXPECT_EQ(checkNow->width() >= rowWidth, compact) << checkNow->width() << " of " << rowWidth;
        // Values as chosen, and the controls show them.
        EXPECT_EQ(settings->state(), chosen);
        EXPECT_EQ(screen->maxConcurrentSelector()->value(), chosen.maxConcurrentTransfers);
        EXPECT_EQ(screen->themeSelector()->value(), AppThemeMode::dark);
        EXPECT_TRUE(screen->toggle(settings::debugMode)->toggle()->isChecked());
    }
}

// On a phone's page a finger flicks the settings up and back; a drag that
// starts on a control scrolls the page and leaves the control and its
// setting as they were. A tap on it still works.
TEST_F(SettingsScreenTest, OnACompactPageAFingerScrollsAndADragPressesNoControl)
{
    using namespace quorvanth::testing;
    // Within the offscreen screen's 800 pixels: a touch below it finds no window.
    window.resize(390, 780);
    open();
    // open() made the page 1280 pixels wide; this brings it down to the window's 390, which
    // selects the compact layout.
    screen->resize(window.size());
    letThePageSettle();
    auto* scroll = screen->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QWidget* viewport = scroll->viewport();
    // The scroll bar's maximum is the part of the page beyond the viewport, so this asks for more
    // than two viewports of content, which leaves room for the flicks and drags.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), viewport->height())
        << "the page is taller than the window";

    // The page starts at its top, so the upward flick has to come first: it gives the downward one
    // something to scroll back over.
    for (const Finger finger : {Finger::up, Finger::down}) {
        SCOPED_TRACE(int(finger));
        const QPoint moved = fingerScroll(scroll, finger);
        // The product is positive just when the page moved along the expected direction; no
        // distance is demanded, as that depends on timing.
        EXPECT_GT(QPoint::dotProduct(moved, against(finger)), 0) << "moved by " << moved.y();
    }

    const auto model = [this] { return settings->state(); };
    const struct
    {
        const char* what;
        std::function<QAbstractButton*()> control;
        Finger finger;
        // Applied to a copy of the settings from before the drag, which gives the whole model
        // expected after the tap.
        std::function<void(SettingsModel&)> tap; // what a tap on it changes
    } drags[] = {
        {"a switch", [&] { return screen->toggle(settings::debugMode)->toggle(); }, Finger::down,
         [](SettingsModel& m) { m.debugMode = !m.debugMode; }},
        {"a number's plus", [&] { return screen->maxConcurrentSelector()->plusButton(); }, Finger::down,
         [](SettingsModel& m) { m.maxConcurrentTransfers += 1; }},
        {"a theme", [&] { return screen->themeSelector()->segment(AppThemeMode::dark); }, Finger::up,
         [](SettingsModel& m) { m.themeMode = AppThemeMode::dark; }},
    };
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.what);
        QAbstractButton* control = drag.control();
        ASSERT_TRUE(control);
        // The control in the middle of the page, room to scroll either way.
        scroll->ensureWidgetVisible(control, 0, viewport->height() / 2 - control->height());
        // The margin passed above centres the control: in a viewport of 780 with a control 40 high
        // it is 390 - 40 = 350 pixels to be kept free above and below.
        letThePageSettle();
        const SettingsModel before = model();
        // Worked out on each call, because the control moves with the page and a point kept from
        // before the drag would miss it.
        const auto centre = [&] { return control->mapTo(viewport, control->rect().center()); };
        const QPoint from = centre();
        ASSERT_TRUE(viewport->rect().contains(from));
        // The finger drags the page by more than the control's height and
        // lifts; the page follows once the drag has started.
        const QPoint to = from - against(drag.finger) * (control->height() + 120);
        // The distance grows with the control, for example 40 + 120 = 160 pixels for one 40 high,
        // so the finger ends well outside it.
        const QPoint moved = fingerScroll(scroll, from, to);
        letThePageSettle();
        EXPECT_GT(QPoint::dotProduct(moved, against(drag.finger)), 0) << "moved by " << moved.y();
        EXPECT_EQ(model(), before) << "the drag pressed the control";
        EXPECT_FALSE(control->isDown()) << "the control is left pressed";

        // How far the page went depends on how far the scroller had followed
        // the finger when it lifted (on a loaded machine the control can end
        // above the viewport): the tap is aimed at the control brought back
        // into view.
        scroll->ensureWidgetVisible(control, 0, viewport->height() / 2 - control->height());
        letThePageSettle();
        ASSERT_TRUE(viewport->rect().contains(centre()));
        touchTap(viewport, centre());
        letThePageSettle();
        // Starts from the settings before the drag, so the tap must account for the entire
        // difference: for the plus button the concurrent transfers go from 3 to 4 and nothing else
        // changes.
        SettingsModel tapped = before;
        drag.tap(tapped);
        EXPECT_EQ(model(), tapped) << "a tap works the control";
    }
}
