/*
 * Tests the settings notifier against a real box store in a temporary folder, with a recorder in
 * place of the engine's time-out callback. Most tests put text in the box, build a notifier, which
 * loads it while being constructed, and then compare its state, the recorded time-outs and the
 * text in the box after a change. The order matters: text has to be in the box, and a log capture
 * in place, before the notifier is made. The last test covers a box that is opened later or cannot
 * be opened.
 */
#include "features/settings/models/settings_fields.h"
#include "features/settings/providers/settings_provider.h"

#include "core/storage/key_value_box_store.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::LogCapture;

namespace quorvanth {
// Failures name the settings rather than dump bytes.
void PrintTo(const SettingsModel& model, std::ostream* os)
{
    *os << model.toString().toStdString();
}
} // namespace quorvanth

namespace {

// The framework builds a new fixture for each test, so no settings or recorded time-outs pass from
// one test to the next.
class SettingsNotifierTest : public ::testing::Test
{
protected:
    SettingsNotifierTest() : store(dir.path()) {}

    // The pointer shares ownership with an empty shared_ptr, so it deletes nothing and keeps
    // nothing alive: the box still belongs to the store. Notifiers made from it must therefore be
    // gone before the store, as locals of a test body are.
    std::shared_ptr<KeyValueBox> box()
    {
        return std::shared_ptr<KeyValueBox>(std::shared_ptr<void>(), &store.openBox("settings"));
    }

    // The second argument is the function that opens a box later, not needed here because the box
    // is passed directly. The callback holds this, so the notifier must not outlive the fixture.
    std::unique_ptr<SettingsNotifier> make()
    {
        return std::make_unique<SettingsNotifier>(box(), nullptr, [this](int s) { timeouts.push_back(s); });
    }

    // Reads the box rather than the notifier, so it shows what was really saved. It goes through
    // the decoder, which applies its defaults and ranges, and it needs text to be present: value()
    // throws when there is none.
    SettingsModel stored()
    {
        const auto text = store.openBox("settings").getString("app_settings");
        return SettingsModel::fromJson(nlohmann::ordered_json::parse(text.value().toStdString()));
    }

    // Declared before the store because the store's constructor uses its path. Members are
    // destroyed in reverse order, so the store goes before the folder is removed.
    QTemporaryDir dir;
    KeyValueBoxStore store;
    // Every value handed to the callback, in order, so that tests can check how often it was
    // called as well as with what.
    std::vector<int> timeouts;
};

} // namespace

TEST_F(SettingsNotifierTest, LoadsStoredSettingsAndPassesTheTimeoutOnce)
{
    SettingsModel saved;
    saved.themeMode = AppThemeMode::dark;
    saved.connectionTimeout = 60;
    store.openBox("settings").putString("app_settings", QString::fromStdString(saved.toJson().dump()));

    auto notifier = make();
    EXPECT_EQ(notifier->state(), saved);
    EXPECT_EQ(timeouts, std::vector<int>{60});

    // The time-out in the state goes from 60 back to the default 30, yet the recorded list must
    // not grow.
    notifier->resetToDefaults();
    EXPECT_EQ(notifier->state(), SettingsModel{});
    EXPECT_EQ(stored(), SettingsModel{});
    EXPECT_EQ(timeouts, std::vector<int>{60}) << "a reset does not reach the engine";
}

TEST_F(SettingsNotifierTest, NothingStoredMeansDefaultsAndNoWrite)
{
    auto notifier = make();
    EXPECT_EQ(notifier->state(), SettingsModel{});
    // Loading alone must leave the box untouched; only a change writes to it.
    EXPECT_FALSE(store.openBox("settings").containsKey("app_settings"));
}

// Every way into the state keeps a setting within its range: `set` and
// `update` alike, so what is stored reads back as it was written.
TEST_F(SettingsNotifierTest, ChangesAreClampedToTheSettingsRanges)
{
    struct Case
    {
        const char* name;
        std::function<void(SettingsNotifier&)> change;
        // Applied to both the state in memory and the saved settings, which must agree.
        std::function<int(const SettingsModel&)> field;
        int expected;
    };
    // Builds a change from a pointer to a member, so one helper serves several fields. Both
    // lambdas capture by value because field and value are gone by the time the change runs.
    auto updateTo = [](int SettingsModel::*field, int value) {
        return [field, value](SettingsNotifier& n) {
            n.update([field, value](const SettingsModel& m) {
                auto next = m;
                next.*field = value;
                return next;
            });
        };
    };
    const Case cases[] = {
        {"set(maxConcurrentTransfers, 0)", [](auto& n) { n.set(settings::maxConcurrentTransfers, 0); },
         [](auto& m) { return m.maxConcurrentTransfers; }, 1},
        {"set(maxConcurrentTransfers, 25)", [](auto& n) { n.set(settings::maxConcurrentTransfers, 25); },
         [](auto& m) { return m.maxConcurrentTransfers; }, 10},
        {"set(clearHistoryAfterDays, -3)", [](auto& n) { n.set(settings::clearHistoryAfterDays, -3); },
         [](auto& m) { return m.clearHistoryAfterDays; }, 0},
        {"set(clearHistoryAfterDays, 400)", [](auto& n) { n.set(settings::clearHistoryAfterDays, 400); },
         [](auto& m) { return m.clearHistoryAfterDays; }, 365},
        {"update() with maxRetryAttempts 0", updateTo(&SettingsModel::maxRetryAttempts, 0),
         [](auto& m) { return m.maxRetryAttempts; }, 1},
        {"update() with maxRetryAttempts 70000", updateTo(&SettingsModel::maxRetryAttempts, 70000),
         [](auto& m) { return m.maxRetryAttempts; }, 10},
        {"update() with maxRetryAttempts 7", updateTo(&SettingsModel::maxRetryAttempts, 7),
         [](auto& m) { return m.maxRetryAttempts; }, 7},
        {"update() with connectionTimeout -1", updateTo(&SettingsModel::connectionTimeout, -1),
         [](auto& m) { return m.connectionTimeout; }, 1},
        {"update() with syncIntervalMinutes 0", updateTo(&SettingsModel::syncIntervalMinutes, 0),
         [](auto& m) { return m.syncIntervalMinutes; }, 0},
        {"update() with keepAliveInterval -1", updateTo(&SettingsModel::keepAliveInterval, -1),
         [](auto& m) { return m.keepAliveInterval; }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The notifier is new but the box is not, so each case starts from what the previous one
        // saved. That does no harm, since only the field being changed is compared.
        auto notifier = make();
        c.change(*notifier);
        EXPECT_EQ(c.field(notifier->state()), c.expected);
        EXPECT_EQ(c.field(stored()), c.expected);
    }
}

// A settings file holding values that no control offers (edited by hand, or
// written by an older build) loads as values the controls offer: a number
// outside its setting's range as the nearest bound, the engine's time-out
// included; a value of the wrong type leaves the whole text unread, so every
// setting is at its default.
TEST_F(SettingsNotifierTest, StoredValuesOutsideTheirRangesLoadAsTheNearestBound)
{
    struct Case
    {
        const char* stored;
        std::function<void(SettingsModel&)> expect; // changes from the default
    };
    // In the rows with a wrong type the expectation is the plain default, even where the text also
    // holds a valid "dark" theme: nothing is taken from a text that fails to decode. The engine is
    // then given the default 30, not the 90 that was stored as a string.
    const Case cases[] = {
        {R"({"maxRetryAttempts":-1})", [](SettingsModel& m) { m.maxRetryAttempts = 1; }},
        {R"({"maxRetryAttempts":0})", [](SettingsModel& m) { m.maxRetryAttempts = 1; }},
        {R"({"maxRetryAttempts":70000})", [](SettingsModel& m) { m.maxRetryAttempts = 10; }},
        {R"({"maxRetryAttempts":4.9})", [](SettingsModel& m) { m.maxRetryAttempts = 4; }},
        {R"({"maxConcurrentTransfers":0,"clearHistoryAfterDays":-3})",
         [](SettingsModel& m) {
             m.maxConcurrentTransfers = 1;
             m.clearHistoryAfterDays = 0;
         }},
        {R"({"maxConcurrentTransfers":70000,"clearHistoryAfterDays":70000})",
         [](SettingsModel& m) {
             m.maxConcurrentTransfers = 10;
             m.clearHistoryAfterDays = 365;
         }},
        {R"({"connectionTimeout":-1})", [](SettingsModel& m) { m.connectionTimeout = 1; }},
        {R"({"connectionTimeout":0})", [](SettingsModel& m) { m.connectionTimeout = 1; }},
        {R"({"connectionTimeout":70000})", [](SettingsModel& m) { m.connectionTimeout = 600; }},
        {R"({"connectionTimeout":-1e300})", [](SettingsModel& m) { m.connectionTimeout = 1; }},
        {R"({"connectionTimeout":90})", [](SettingsModel& m) { m.connectionTimeout = 90; }},
        // 0 is the interval's "no periodic sync", kept as stored.
        {R"({"syncIntervalMinutes":0})", [](SettingsModel& m) { m.syncIntervalMinutes = 0; }},
        {R"({"syncIntervalMinutes":-5})", [](SettingsModel& m) { m.syncIntervalMinutes = 0; }},
        {R"({"syncIntervalMinutes":61})", [](SettingsModel& m) { m.syncIntervalMinutes = 60; }},
        {R"({"maxRetryAttempts":null,"connectionTimeout":null})", [](SettingsModel&) {}},
        {R"({"maxRetryAttempts":"3"})", [](SettingsModel&) {}},
        {R"({"themeMode":"dark","connectionTimeout":"90"})", [](SettingsModel&) {}},
        {R"({"themeMode":"dark","syncIntervalMinutes":true})", [](SettingsModel&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        store.openBox("settings").putString("app_settings", QString::fromLatin1(c.stored));
        // The fixture lives through the whole loop, so the value recorded for the previous row has
        // to go.
        timeouts.clear();
        // Takes the messages that the undecodable rows log, and so has to exist before the
        // notifier loads.
        LogCapture quiet;
        auto notifier = make();
        SettingsModel expected;
        c.expect(expected);
        EXPECT_EQ(notifier->state(), expected);
        EXPECT_EQ(timeouts, std::vector<int>{expected.connectionTimeout}) << "what the engine is given";
    }
}

// The text that this build writes, with every setting away from its default,
// reads back as the same model and is written back byte for byte.
TEST_F(SettingsNotifierTest, ASettingsFileAsWrittenTodayLoadsUnchanged)
{
    // The numbers all lie within their ranges and the keys follow the order in which the model
    // writes them. A clamped value or a moved key would make the saved text differ from this one.
    const QString file = QStringLiteral(
        R"({"themeMode":"dark","locale":"pt","uiScale":1.25,"showSidebarLabels":false,"animationsEnabled":false,)"
        R"("browserViewMode":"grid","showHiddenFiles":false,"showFileExtensions":false,"doubleClickAction":"download",)"
        R"("dateFormat":"iso","confirmDelete":false,"confirmOverwrite":false,"maxConcurrentTransfers":7,)"
        R"("autoRetryFailedTransfers":false,"maxRetryAttempts":9,"preserveTimestamps":false,)"
        R"("resumeInterruptedTransfers":false,"showTransferNotifications":false,"playTransferSounds":false,)"
        R"("bandwidthLimit":"custom","customBandwidthLimit":2048,"connectionTimeout":45,"autoReconnect":false,)"
        R"("keepAliveInterval":15,"defaultEditor":"vim","openInExternalEditor":true,)"
        R"("defaultDownloadPath":"/home/u/Téléchargements","askDownloadLocation":true,)"
        R"("rememberWindowPosition":false,"minimizeToTray":false,"closeToTray":false,"startMinimized":true,)"
        R"("startOnLogin":false,"rememberPasswords":false,"clearHistoryAfterDays":14,"sendAnonymousUsage":false,)"
        R"("debugMode":true,"logLevel":"WARNING","checkForUpdates":false,"updateChannel":"beta",)"
        R"("autoSyncOnStartup":false,"autoSyncOnServerChange":false,"syncIntervalMinutes":12})");
    store.openBox("settings").putString("app_settings", file);

    auto notifier = make();
    const SettingsModel& s = notifier->state();
    EXPECT_EQ(s.themeMode, AppThemeMode::dark);
    EXPECT_EQ(s.locale, QStringLiteral("pt"));
    EXPECT_EQ(s.uiScale, 1.25);
    EXPECT_EQ(s.bandwidthLimit, BandwidthLimit::custom);
    EXPECT_EQ(s.customBandwidthLimit, 2048);
    EXPECT_EQ(s.maxConcurrentTransfers, 7);
    EXPECT_EQ(s.maxRetryAttempts, 9);
    EXPECT_EQ(s.connectionTimeout, 45);
    EXPECT_EQ(s.keepAliveInterval, 15);
    EXPECT_EQ(s.defaultDownloadPath, QStringLiteral("/home/u/Téléchargements"));
    EXPECT_EQ(s.clearHistoryAfterDays, 14);
    EXPECT_EQ(s.logLevel, QStringLiteral("WARNING"));
    EXPECT_EQ(s.updateChannel, QStringLiteral("beta"));
    EXPECT_EQ(s.syncIntervalMinutes, 12);
    EXPECT_FALSE(s.autoSyncOnServerChange);
    // 45 is already in range, so it reaches the engine unchanged, and only once.
    EXPECT_EQ(timeouts, std::vector<int>{45});

    // A change and its undoing write the file as it was.
    notifier->set(settings::debugMode, false);
    // Works on a copy because replace changes the string it is called on, and the original is
    // needed for the last comparison. Everything but this one value has to stay as it was.
    EXPECT_EQ(
        store.openBox("settings").getString("app_settings"),
        QString(file).replace(QStringLiteral("\"debugMode\":true"), QStringLiteral("\"debugMode\":false")));
    notifier->set(settings::debugMode, true);
    EXPECT_EQ(store.openBox("settings").getString("app_settings"), file);
}

TEST_F(SettingsNotifierTest, TwoChangesInARowBothReachTheBox)
{
    auto notifier = make();
    int changes = 0;
    // The lambda is called directly within each set, so the count is up to date without running
    // the event loop.
    QObject::connect(notifier.get(), &NotifierBase::changed, [&] { ++changes; });
    notifier->set(settings::themeMode, AppThemeMode::light);
    notifier->set(settings::defaultDownloadPath, QStringLiteral("/home/u/Downloads"));
    EXPECT_EQ(changes, 2);
    // Checked after the second change, to show that it was built on the first and did not write
    // the older settings back.
    EXPECT_EQ(stored().themeMode, AppThemeMode::light);
    EXPECT_EQ(stored().defaultDownloadPath, QStringLiteral("/home/u/Downloads"));

    notifier->set(settings::defaultDownloadPath, std::nullopt);
    // Looks at the raw text because the decoder treats null and a missing key alike, so a decoded
    // model could not tell them apart.
    const auto text = store.openBox("settings").getString("app_settings").value();
    EXPECT_TRUE(text.contains("\"defaultDownloadPath\":null")) << text.toStdString();
}

TEST_F(SettingsNotifierTest, UnreadableTextIsKeptAsideBeforeTheFirstSave)
{
    // Valid JSON, but enum names are matched by exact case, so "Dark" makes the decoding fail.
    const QString bad = R"({"themeMode":"Dark"})";
    store.openBox("settings").putString("app_settings", bad);
    LogCapture log;
    auto notifier = make();
    EXPECT_EQ(notifier->state(), SettingsModel{});
    // Stops the test here if nothing was logged, since the next line reads the first entry.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("Failed to parse saved settings, using defaults: "));
    EXPECT_EQ(store.openBox("settings").getString("app_settings"), bad) << "left unchanged until a change";

    // The first change has two effects: the old text moves to a key of its own, and the new
    // settings take its place.
    notifier->set(settings::confirmDelete, false);
    // The saved settings are the defaults plus this one change, as nothing could be taken from the
    // unreadable text.
    SettingsModel expected;
    expected.confirmDelete = false;
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(store.openBox("settings").getString("app_settings.unreadable"), bad);

    // Text kept earlier stays; the next unreadable text goes beside it.
    const QString worse = R"({"themeMode":"Darker"})";
    store.openBox("settings").putString("app_settings", worse);
    // Loading happens on construction, so a new notifier is needed to meet the new text.
    // Confirming deletion is already on by default, yet setting it still saves and keeps the text
    // aside. The notifier is destroyed at the end of this statement, so the save cannot wait for a
    // later event.
    make()->set(settings::confirmDelete, true);
    EXPECT_EQ(store.openBox("settings").getString("app_settings.unreadable"), bad);
    EXPECT_EQ(store.openBox("settings").getString("app_settings.unreadable.2"), worse);
}

TEST_F(SettingsNotifierTest, EngineUnavailableIsLoggedAndEverythingElseWorks)
{
    LogCapture log;
    // The callback throws while the notifier is being constructed; the exception must end in the
    // log and not leave the constructor.
    SettingsNotifier notifier(box(), nullptr,
                              [](int) { throw std::logic_error("the engine binding is not initialised"); });
    EXPECT_EQ(log.lines(),
              QStringList{"Connection timeout not applied: the engine binding is not initialised"});
    notifier.set(settings::showHiddenFiles, false);
    EXPECT_FALSE(stored().showHiddenFiles);
}

TEST_F(SettingsNotifierTest, BoxOpenedLaterLoadsAfterTheCurrentWork)
{
    SettingsModel saved;
    saved.locale = QStringLiteral("ja");
    store.openBox("settings").putString("app_settings", QString::fromStdString(saved.toJson().dump()));

    // Without a box, the notifier starts from the defaults and calls the opening function from the
    // event loop, which is why the stored locale shows only after the events have run.
    SettingsNotifier notifier(
        nullptr, [this] { return box(); }, [this](int s) { timeouts.push_back(s); });
    EXPECT_EQ(notifier.state(), SettingsModel{});
    QCoreApplication::processEvents();
    EXPECT_EQ(notifier.state().locale, QStringLiteral("ja"));
    // The callback is called twice, and both values are 30 because the stored settings change only
    // the locale.
    EXPECT_EQ(timeouts, (std::vector<int>{30, 30}));

    LogCapture log;
    // The lambda's return type is spelled out because a body that only throws would be deduced as
    // void. The missing time-out callback is accepted as well.
    SettingsNotifier broken(
        nullptr, []() -> std::shared_ptr<KeyValueBox> { throw std::runtime_error("disk full"); }, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.lines().contains("Failed to open settings box, using defaults: disk full"));
    // With no box to write to, the change can only be seen in the state.
    broken.set(settings::themeMode, AppThemeMode::dark);
    EXPECT_EQ(broken.state().themeMode, AppThemeMode::dark) << "changes stay in memory";
}
