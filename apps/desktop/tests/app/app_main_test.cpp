#include "app/app_main.h"

#include "app/quorvanth_app.h"
#include "app/router/app_router_provider.h"
#include "app/router/splash_screen.h"
#include "app/screen_wrappers/welcome_screen_wrapper.h"
#include "core/layout/engine_unavailable_banner.h"
#include "core/layout/frameless_window.h"
#include "core/layout/snack_bar_host.h"
#include "core/layout/title_bar.h"
#include "core/router/router.h"
#include "core/router/router_view.h"
#include "core/storage/key_value_box_store.h"
#include "core/theme/qv_theme.h"
#include "core/theme/system_color_scheme.h"
#include "core/utils/byte_format.h"
#include "features/auth/providers/auth_provider.h"
#include "features/settings/models/settings_fields.h"
#include "features/settings/providers/settings_provider.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "features/updater/widgets/update_banner.h"
#include "l10n/app_localizations.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include "fake_engine_api.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <stdexcept>

using namespace quorvanth;
using quorvanth::testing::LogCapture;
using quorvanth::testing::runTask;

namespace {

// An engine candidate whose loading fails with the given text. The co_return is not reached, but
// it makes the lambda a coroutine, so the error comes out when the task is awaited and not from
// the call itself.
EngineCandidate failing(QString error)
{
    return {error, [error]() -> QCoro::Task<void> {
                throw std::runtime_error(error.toStdString());
                co_return;
            }};
}

// An engine candidate that loads at once, without touching a library.
EngineCandidate loading()
{
    return {"loads", []() -> QCoro::Task<void> { co_return; }};
}

// Counts the events of one type that reach a widget.
class EventCounter : public QObject
{
public:
    // The counter keeps a bare pointer, so the int must outlive it.
    EventCounter(QObject* watched, QEvent::Type type, int* count) : m_type(type), m_count(count)
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            ++*m_count;
        // Returning false lets the event go on to the widget; the counter only watches.
        return false;
    }

private:
    QEvent::Type m_type;
    int* m_count;
};

// Starts the application and waits until the saved sign-in has been
// checked: start-up leaves that work running, and a test that ended first
// would leave it suspended for good. Pages change at once meanwhile, as the
// tests expect.
AppSession started(StartupOptions options)
{
    AppSession session = runTask(startApplication(std::move(options)));
    if (session.root)
        session.root->routerView()->setTransitionDuration(std::chrono::milliseconds(0));
    if (session.container)
        runTask([](QFuture<void> f) -> QCoro::Task<void> {
            // The future comes in as a parameter and so lives in the coroutine's own frame for as
            // long as it is suspended.
            co_await f;
        }(session.container->read(authProvider.ref())->initialized()));
    return session;
}

// Gives each test its own empty data folder and the helpers to start in it. The folder is shared
// by all starts within one test, so a test that needs a clean one makes its own QTemporaryDir.
class StartupTest : public ::testing::Test
{
protected:
    // Start-up sets the process's language and byte format from the
    // settings; the next test finds English again.
    ~StartupTest() override
    {
        AppLocalizations::setCurrent(appLocalizationsEn());
        ByteFormat::setLocaleCode(QStringLiteral("en"));
    }

    // Starts in the fixture's folder. Given settings are first written the way the application
    // stores them, as JSON text under "app_settings", and the seeding store is gone before
    // start-up opens the same folder.
    AppSession start(std::vector<EngineCandidate> candidates, const SettingsModel* settings = nullptr)
    {
        if (settings) {
            KeyValueBoxStore seed(dir.path());
            seed.openBox("settings")
                .putString("app_settings", QString::fromStdString(settings->toJson().dump()));
        }
        StartupOptions options;
        options.engineCandidates = std::move(candidates);
        options.boxDirectory = dir.path();
        return started(std::move(options));
    }

    static void settle()
    {
        // Handling one event can post another, so a single round might leave work behind.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
};

} // namespace

// Both candidates fail, yet one message is logged, and it carries the second error. "bad hash"
// from the first must not appear.
TEST_F(StartupTest, NoEngineShowsTheBannerAndLogsOnceWithTheLastError)
{
    LogCapture log;
    AppSession session = start({failing("bad hash"), failing("cannot open libpelarim.so")});
    EXPECT_FALSE(session.engineAvailable);
    EXPECT_EQ(log.messages("qv.engine"), QStringList{"engine failed to load: cannot open libpelarim.so"});
    ASSERT_NE(session.root, nullptr);
    EXPECT_NE(session.root->findChild<EngineUnavailableBanner*>(), nullptr);

    // The shell: the 28-pixel strip first, then the banner, then the update banner, then the page.
    auto* titleBar = session.root->findChild<TitleBar*>();
    ASSERT_NE(titleBar, nullptr);
    EXPECT_EQ(titleBar->height(), 28);
    EXPECT_FALSE(session.root->findChild<UpdateBanner*>()->isVisible());
    // The data boxes are opened even when no engine is available.
    for (const char* box : {"servers", "settings", "transfers"})
        EXPECT_TRUE(session.boxes->isBoxOpen(box)) << box;
}

// A failed candidate is no error as long as a later one loads: the first failure here must leave
// neither a log entry nor a banner.
TEST_F(StartupTest, EngineThatLoadsLeavesNoBannerAndNoLog)
{
    LogCapture log;
    AppSession session = start({failing("bad hash"), loading()});
    EXPECT_TRUE(session.engineAvailable);
    EXPECT_TRUE(log.messages("qv.engine").isEmpty());
    EXPECT_EQ(session.root->findChild<EngineUnavailableBanner*>(), nullptr);
}

// With nothing saved the status becomes signed out, and the router must have moved from the splash
// screen to the welcome page at "/".
TEST_F(StartupTest, RouterLeavesTheSplashOnceTheSignedOutStatusIsKnown)
{
    StartupOptions options;
    options.engineCandidates = {loading()};
    options.boxDirectory = dir.path();
    AppSession session = runTask(startApplication(std::move(options)));
    session.root->routerView()->setTransitionDuration(std::chrono::milliseconds(0));
    // The saved session is checked in the secure store first.
    const QFuture<void> restored = session.container->read(authProvider.ref())->initialized();
    // Without this wait the splash could still be showing when the location is read.
    runTask([](QFuture<void> f) -> QCoro::Task<void> { co_await f; }(restored));
    settle();
    auto router = session.container->read(appRouterProvider.ref());
    EXPECT_EQ(router->currentLocation().toString(), "/");
    EXPECT_EQ(session.root->routerView()->findChild<SplashScreen*>(), nullptr);
    EXPECT_NE(qobject_cast<WelcomeScreenWrapper*>(session.root->routerView()->currentPage()), nullptr);
}

// Each case saves a locale, starts the application and expects the widget tree, the byte format
// and the translations to agree on one language. "de" is expected to fall back to "en", while "ja"
// and "pt" are used as saved.
TEST_F(StartupTest, LanguageAndByteFormatFollowTheSettings)
{
    struct Case
    {
        std::optional<QString> locale;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("ja"), "ja"}, {QStringLiteral("de"), "en"}, {QStringLiteral("pt"), "pt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.value_or(QStringLiteral("(system)")).toStdString());
        // A new folder for each case, so no settings carry over from the case before.
        QTemporaryDir fresh;
        SettingsModel settings;
        settings.locale = c.locale;
        {
            KeyValueBoxStore seed(fresh.path());
            seed.openBox("settings")
                .putString("app_settings", QString::fromStdString(settings.toJson().dump()));
        }
        StartupOptions options;
        options.engineCandidates = {loading()};
        options.boxDirectory = fresh.path();
        AppSession session = started(std::move(options));
        EXPECT_EQ(session.root->languageCode(), c.expected);
        EXPECT_EQ(ByteFormat::localeCode(), c.expected);
        EXPECT_EQ(AppLocalizations::current()->localeName(), c.expected);
    }
}

// Walks through the modes in turn: system mode with a desktop that prefers dark, forced light,
// then system mode again once the desktop gives no answer. Each step builds on the one before, so
// they can't be reordered.
TEST_F(StartupTest, ThemeFollowsOnlyTheThemeMode)
{
    SystemColorScheme::setInstanceReader(
        [] { return std::optional<quint32>(1); }); // the desktop prefers dark
    // Replacing the reader is followed by a refresh, so that the new answer is in use before
    // start-up picks the theme.
    SystemColorScheme::instance().refresh();
    AppSession session = start({loading()});
    auto settings = session.container->read(settingsProvider.ref());
    EXPECT_TRUE(session.root->isDarkTheme()) << "system mode follows the desktop";
    settings->set(settings::themeMode, AppThemeMode::light);
    SystemColorScheme::setInstanceReader([] { return std::optional<quint32>(); });
    SystemColorScheme::instance().refresh();
    EXPECT_FALSE(session.root->isDarkTheme()) << "a forced mode ignores the desktop";
    settings->set(settings::themeMode, AppThemeMode::system);
    EXPECT_FALSE(session.root->isDarkTheme()) << "no portal answer: light";
    settings->set(settings::themeMode, AppThemeMode::light);
}

// Guards against settings listeners that react to any change. Unrelated fields are changed first
// and must cause no theme or language event; then the language and the theme mode are changed and
// must take effect.
TEST_F(StartupTest, OtherSettingsLeaveTheThemeAndLanguageAlone)
{
    SettingsModel saved;
    saved.themeMode = AppThemeMode::dark;
    saved.locale = QStringLiteral("ja");
    AppSession session = start({loading()}, &saved);
    auto settings = session.container->read(settingsProvider.ref());
    // The checks further down show that nothing changed, which means something only if the saved
    // values were applied to begin with.
    ASSERT_TRUE(session.root->isDarkTheme());
    ASSERT_EQ(session.root->languageCode(), "ja");
    settle(); // what start-up posted is delivered before counting

    // A language put in place again reaches every widget as a LanguageChange;
    // a theme put in place again is a QVTheme change.
    int languageChanges = 0;
    EventCounter counter(session.root, QEvent::LanguageChange, &languageChanges);
    QSignalSpy themeChanges(QVTheme::instance(), &QVTheme::changed);
    settings->set(settings::showHiddenFiles, false);
    settings->set(settings::logLevel, QStringLiteral("DEBUG"));
    // Changes a field through update(), which takes the whole model and returns a new one, as well
    // as through set() above.
    settings->update([](const SettingsModel& m) {
        auto next = m;
        next.maxRetryAttempts = 0;
        return next;
    });
    // Without this a change still waiting in the event queue would be missed, and the zero counts
    // below would prove nothing.
    settle();
    EXPECT_TRUE(session.root->isDarkTheme());
    EXPECT_EQ(themeChanges.count(), 0);
    EXPECT_EQ(session.root->languageCode(), "ja");
    EXPECT_EQ(AppLocalizations::current()->localeName(), "ja");
    EXPECT_EQ(languageChanges, 0);

    // The language follows its own field (which also shows the counter counts).
    settings->update([](const SettingsModel& m) {
        auto next = m;
        next.locale = QStringLiteral("fr");
        return next;
    });
    settle();
    EXPECT_EQ(session.root->languageCode(), "fr");
    EXPECT_EQ(AppLocalizations::current()->localeName(), "fr");
    // How many such events arrive is left open; one is enough to show that the zero above came
    // from a working counter.
    EXPECT_GT(languageChanges, 0);
    settings->set(settings::themeMode, AppThemeMode::light);
    EXPECT_FALSE(session.root->isDarkTheme());
}

// Start-up must not go on without its data. A plain file takes the folder's name, so the folder
// can't be created, and the error has to name that path in words a user can read.
TEST_F(StartupTest, ABoxThatCannotBeOpenedFailsStartUpWithItsPath)
{
    // A file where the box directory should be.
    QFile blocker(dir.path() + "/boxes");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    StartupOptions options;
    options.engineCandidates = {loading()};
    options.boxDirectory = dir.path() + "/boxes";
    try {
        runTask(startApplication(std::move(options)));
        // Reached when start-up did not throw; FAIL() records that and leaves the test.
        FAIL() << "start-up must fail";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(dir.path() + "/boxes")) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Could not create the data folder"))
            << "plain words";
    }
}

// Damages the stored settings in two ways and starts twice in the same folder. The first start
// must fall back to default settings, keep the damaged data under another name and tell the user
// where; the second must find nothing new to report.
TEST_F(StartupTest, UnreadableDataIsKeptAsideAndTheUserIsToldOnce)
{
    struct Case
    {
        const char* name;
        std::function<void(const QString& settingsFile)> damage;
        QString keptAs; // the kept file's name starts with it, or the key the value moved to
    };
    const Case cases[] = {
        {"settings file replaced by text",
         [](const QString& file) {
             QFile f(file);
             // An ASSERT inside the lambda returns from the lambda alone, so the test would carry
             // on with the two starts.
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("{\"themeMode\":\"dark\"}\n");
         },
         "settings.sqlite.damaged-"},
        {"settings value that is not JSON",
         [](const QString& file) {
             // Opening the box once creates the database file and its table, which the INSERT
             // below needs.
             KeyValueBoxStore(QFileInfo(file).path()).openBox("settings");
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
             // The cast stores the key as a blob, since SQLite does not treat a text and a blob as
             // equal even when their bytes match. EXPECT is used so that the database is still
             // closed if the statement fails.
             EXPECT_EQ(sqlite3_exec(db, "INSERT INTO entries VALUES (CAST('app_settings' AS BLOB), 'oops')",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
             sqlite3_close(db);
         },
         "app_settings.unreadable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir fresh;
        // Must be the file that the "settings" box uses, or the damage would go unnoticed by
        // start-up.
        const QString settingsFile = fresh.path() + "/settings.sqlite";
        c.damage(settingsFile);
        // Both starts use one folder, so the second one meets whatever the first left behind.
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start);
            StartupOptions options;
            options.engineCandidates = {loading()};
            options.boxDirectory = fresh.path();
            AppSession session = started(std::move(options));
            // Holds for both starts: the damaged content is not applied, not even the dark theme
            // mode written as text in the first case.
            EXPECT_EQ(session.container->read(settingsProvider.ref())->state(), SettingsModel{});
            auto* snackBars = session.window->findChild<SnackBarHost*>();
            ASSERT_NE(snackBars, nullptr);
            if (start == 2) {
                EXPECT_FALSE(snackBars->isShowing()) << "told once";
                continue;
            }
            ASSERT_EQ(session.boxes->keptAside().size(), 1u);
            const KeptAside& kept = session.boxes->keptAside().front();
            EXPECT_TRUE(kept.keptAs.contains(c.keptAs)) << kept.keptAs.toStdString();
            EXPECT_TRUE(snackBars->currentMessage().contains(kept.keptAs))
                << snackBars->currentMessage().toStdString();
            // When a whole file was set aside the message names the new file; when just one value
            // was, it names the file that still holds it.
            EXPECT_TRUE(snackBars->currentMessage().contains(kept.wholeFile ? kept.keptAs : kept.filePath));
        }
    }
}

// Checks two starts with the same fake engine. The first must hand over the saved hosts in full;
// in the second the engine refuses, which must cost one log message and not the start itself.
TEST_F(StartupTest, TheTrustedHostsReachTheEngineAndAFailureOnlyLogs)
{
    {
        KeyValueBoxStore seed(dir.path());
        seed.openBox("known_hosts")
            .put("ssh:example.org:22",
                 nlohmann::ordered_json::parse(R"({"host":"Example.org","port":22,"kind":"ssh",
                                             "fingerprint":"SHA256:f","acceptedAt":"2026-01-01T00:00:00.000","label":null})"));
    }
    auto engine = std::make_shared<bridge::FakeEngineApi>();
    engine->answer("loadTrustedHosts", quint32(1));
    StartupOptions options;
    options.engineCandidates = {loading()};
    options.boxDirectory = dir.path();
    options.engineApi = [engine](ProviderContainer&) { return engine; };
    AppSession session = started(std::move(options));
    const auto sent =
        engine->callsOf("loadTrustedHosts").at(0).args["hosts"].value<QList<bridge::TrustedHost>>();
    // The host keeps its capital letter, so it comes from the saved record and not from the
    // lower-case key. The acceptedAt and label fields are not among the values compared.
    EXPECT_EQ(sent, (QList<bridge::TrustedHost>{{"Example.org", 22, "ssh", "SHA256:f"}}));
    // The settings hand the engine the connection time-out through the same API.
    EXPECT_EQ(engine->callsOf("setConnectionTimeout").size(), 1);

    QTemporaryDir other;
    // Created after the first start, so messages from that one are not counted.
    LogCapture log;
    // From here the fake behaves like an engine that was not initialised, although the candidate
    // itself still loads.
    engine->setUninitialised(true);
    StartupOptions failing;
    failing.engineCandidates = {loading()};
    failing.boxDirectory = other.path();
    failing.engineApi = [engine](ProviderContainer&) { return engine; };
    AppSession second = started(std::move(failing));
    EXPECT_EQ(log.messages("qv.servers").size(), 1);
    EXPECT_TRUE(log.messages("qv.servers").value(0).startsWith("Could not load the known hosts: "));
    // The failure was logged and the window content was still built.
    EXPECT_NE(second.root, nullptr);
}

// The transfer is saved as "transferring", as if the application had closed in the middle of it.
// It must come back with its id, as paused, and no download may be asked of the engine.
TEST_F(StartupTest, TheSavedTransfersComeBackPausedAtStartUpAndNothingStarts)
{
    {
        KeyValueBoxStore seed(dir.path());
        seed.openBox("transfers")
            .putString(
                "transfers",
                QStringLiteral(
                    R"([{"id":"7","serverId":"s","direction":"download","localPath":"/nowhere/a",)"
                    R"("remotePath":"/r/a","fileName":"a","totalBytes":10,"status":"transferring"}])"));
    }
    auto engine = std::make_shared<bridge::FakeEngineApi>();
    StartupOptions options;
    options.engineCandidates = {loading()};
    options.boxDirectory = dir.path();
    options.engineApi = [engine](ProviderContainer&) { return engine; };
    AppSession session = runTask(startApplication(std::move(options)));
    // Has to come before the read below: reading a provider can create its service, and the point
    // is that start-up has already done so.
    ASSERT_TRUE(session.container->exists(transferQueueServiceProvider.ref()));
    const auto paused = session.container->read(transferQueueServiceProvider.ref())->pausedTransfers();
    ASSERT_EQ(paused.size(), 1);
    EXPECT_EQ(paused[0].id, QStringLiteral("7"));
    EXPECT_EQ(paused[0].status, TransferStatus::paused);
    // Gives a download that was merely queued the chance to reach the engine, so that the empty
    // call list means something.
    settle();
    EXPECT_TRUE(engine->callsOf("downloadFileTracked").isEmpty());
}
