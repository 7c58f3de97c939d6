#include "core/platform/app_notifications.h"
#include "core/platform/transfer_keep_alive.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/settings/models/settings_fields.h"
#include "features/settings/providers/settings_provider.h"
#include "features/settings/repositories/settings_box.h"
#include "features/transfers/repositories/transfers_box.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "features/transfers/transfer_queue_fixture.h"
#include "l10n/app_localizations.h"
#include "l10n/interface_language.h"
#include "l10n/lookup_app_localizations.h"
#include "support/run_task.h"
#include "support/servers_container.h"

#include <gtest/gtest.h>

namespace quorvanth {
namespace {

// Container shared by the tests. It opens the settings box but leaves the transfers box closed, so
// each test decides whether the queue finds a place to save.
struct ProviderEnv : testing::ServersContainer
{
    std::shared_ptr<testing::RecordingKeepAlive> keepAlive = std::make_shared<testing::RecordingKeepAlive>();
    std::shared_ptr<testing::RecordingNotificationBackend> notices =
        std::make_shared<testing::RecordingNotificationBackend>();
    ProviderEnv()
    {
        boxes->openBox(QLatin1String(SettingsBox::name));
        // The overrides are in place before a test can read the queue provider, so the queue is
        // created with the recording versions and posts nothing to the desktop.
        container.overrideWithValue(appNotificationsProvider, std::make_shared<AppNotifications>(notices));
        container.overrideWithValue<TransferKeepAlive>(transferKeepAliveProvider, keepAlive);
    }
};

TEST(TransferQueueProviderTest, AppliesTheSettingsAndFollowsTheirChanges)
{
    ProviderEnv env;
    env.boxes->openBox(QLatin1String(TransfersBox::name));
    auto settings = env.container.read(settingsProvider.ref());
    // Set before the queue provider is first read: these values have to be picked up when the
    // queue is created, the ones further down while it already exists.
    settings->set(settings::maxConcurrentTransfers, 5);
    settings->update([](SettingsModel m) {
        m.maxRetryAttempts = 7;
        m.locale = QStringLiteral("fr");
        return m;
    });
    auto queue = env.container.read(transferQueueServiceProvider.ref());
    EXPECT_EQ(queue->maxConcurrent(), 5);
    EXPECT_EQ(queue->maxRetryAttempts(), 7);
    EXPECT_EQ(queue->locale(), QStringLiteral("fr"));
    EXPECT_TRUE(queue->autoRetry());

    settings->set(settings::maxConcurrentTransfers, 8);
    settings->set(settings::autoRetryFailedTransfers, false);
    settings->set(settings::showTransferNotifications, false);
    // Checked right after the setters, with no event processing in between, so a change has to
    // reach the queue before set() returns.
    EXPECT_EQ(queue->maxConcurrent(), 8);
    EXPECT_FALSE(queue->autoRetry());
    EXPECT_FALSE(queue->showNotifications());
    // The same pointer shows that the changed settings were applied to the existing queue. A
    // rebuilt one would have lost the transfers it was running.
    EXPECT_EQ(env.container.read(transferQueueServiceProvider.ref()), queue) << "one queue per process";
}

// Retry counts from a settings file that no selector offers reach the queue
// as the nearest count the selector offers; a retry count of 0 would turn
// retrying off behind an "on" switch.
TEST(TransferQueueProviderTest, StoredRetryCountsOutsideTheSettingsRangeReachTheQueueClamped)
{
    // The range is 1 to 10: -1 and 0 are raised to 1, 70000 is lowered to 10, and 4 passes
    // unchanged.
    const std::pair<const char*, int> cases[] = {
        {R"({"maxRetryAttempts":-1})", 1},
        {R"({"maxRetryAttempts":0})", 1},
        {R"({"maxRetryAttempts":70000})", 10},
        {R"({"maxRetryAttempts":4})", 4},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        ProviderEnv env;
        // Written to the box as raw text before any provider reads it, so the value arrives as
        // from an edited settings file and not through a setter.
        env.boxes->box(QLatin1String(SettingsBox::name))
            .putString(QLatin1String(SettingsBox::appSettingsKey), QString::fromLatin1(stored));
        auto queue = env.container.read(transferQueueServiceProvider.ref());
        EXPECT_EQ(queue->maxRetryAttempts(), expected);
        EXPECT_TRUE(queue->autoRetry());
    }
}

// A notice is in the language the pages show, from the moment the language
// is changed in the settings; following the system's language, it is the
// language the root view installs for the pages.
TEST(TransferQueueProviderTest, NoticesFollowALiveChangeOfTheInterfaceLanguage)
{
    ProviderEnv env;
    env.boxes->openBox(QLatin1String(TransfersBox::name));
    ServerModel server;
    server.id = QStringLiteral("s1");
    server.name = server.id;
    server.host = QStringLiteral("h-s1");
    server.port = 22;
    server.username = QStringLiteral("u");
    testing::runTask(env.container.read(serversRepositoryProvider.ref())
                         ->saveServerWithPassword(server, QStringLiteral("pw"), std::nullopt));
    testing::answerDownloadsInFull(*env.engine);
    auto settings = env.container.read(settingsProvider.ref());
    auto queue = env.container.read(transferQueueServiceProvider.ref());

    // The expected language is worked out from the machine's own list, so the case without a
    // chosen language holds on any system.
    const AppLocalizations& pagesFollowingTheSystem =
        lookupAppLocalizations(resolveInterfaceLanguage(QString(), QLocale::system().uiLanguages()));
    // The empty locale stands between two explicit ones, so the step back to the system's language
    // is checked as a live change and not just as the starting state.
    const std::pair<std::optional<QString>, const AppLocalizations*> cases[] = {
        {QStringLiteral("fr"), &lookupAppLocalizations(QStringLiteral("fr"))},
        {QStringLiteral("es"), &lookupAppLocalizations(QStringLiteral("es"))},
        {std::nullopt, &pagesFollowingTheSystem},
        {QStringLiteral("ja"), &lookupAppLocalizations(QStringLiteral("ja"))},
    };
    for (const auto& [locale, texts] : cases) {
        SCOPED_TRACE(locale.value_or(QStringLiteral("system")).toStdString());
        settings->set(settings::locale, locale);
        // Each round downloads under a name of its own, which keeps the files apart and ties the
        // body of the notice to this round.
        const QString name = QStringLiteral("file-") + locale.value_or(QStringLiteral("system"));
        queue->enqueue(TransferModel::download(*env.clock, name, env.dir.filePath(name),
                                               QStringLiteral("/r/") + name, server.id, 100));
        // The notice goes out as the transfer completes, which the queue publishes.
        ASSERT_TRUE(testing::waitOnSignal(queue.get(), &TransferQueueService::transferUpdates,
                                          [&] { return !env.notices->posted.isEmpty(); }));
        ASSERT_FALSE(env.notices->posted.isEmpty());
        // takeLast also removes the notice. The list is then empty again, and the wait in the next
        // round cannot be satisfied by a notice from this one.
        EXPECT_EQ(env.notices->posted.takeLast(), texts->transfers_notify_completedTitle() +
                                                      QLatin1Char('|') +
                                                      texts->transfers_notify_completedBody(name));
    }
    queue->dispose();
    env.drainEvents();
}

// With the box closed the queue must still accept transfers, but it may not open the box itself.
// With the box open, dispose() has to write the list at once, since no delay is waited for here.
TEST(TransferQueueProviderTest, SavesOnlyIntoABoxThatStartUpOpened)
{
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open);
        ProviderEnv env;
        env.engine->setManualCompletion(true);
        if (open)
            env.boxes->openBox(QLatin1String(TransfersBox::name));
        {
            auto queue = env.container.read(transferQueueServiceProvider.ref());
            queue->enqueue(TransferModel::download(*env.clock, "a", "/nowhere/a", "/r/a", "s", 1));
            queue->dispose();
        }
        EXPECT_EQ(env.boxes->isBoxOpen(QLatin1String(TransfersBox::name)), open);
        if (open) {
            EXPECT_TRUE(
                env.boxes->box(QLatin1String(TransfersBox::name)).containsKey(QStringLiteral("transfers")));
        }
        env.drainEvents();
    }
}

} // namespace
} // namespace quorvanth
