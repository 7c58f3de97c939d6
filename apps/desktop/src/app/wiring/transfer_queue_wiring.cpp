/*
 * Builds the transfer queue from the container's services and keeps it in step with the settings.
 * The dependencies are collected first, then the service is created with its own deleter and given
 * the current settings, and last come the subscriptions that pass on later changes. The order
 * matters, since the subscriptions need the finished service as their target.
 */
#include "app/wiring/saved_server_credentials.h"
#include "core/di/app_providers.h"
#include "core/di/notifier.h"
#include "core/platform/app_notifications.h"
#include "core/platform/transfer_keep_alive.h"
#include "core/storage/key_value_box_store.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/settings/providers/settings_provider.h"
#include "features/transfers/repositories/transfers_box.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "shared/services/keychain_service.h"

namespace quorvanth {

const Provider<TransferQueueService>
    transferQueueServiceProvider("transferQueueServiceProvider", [](ProviderContainer& c) {
        auto settings = c.read(settingsProvider.ref());
        const SettingsModel& initial = settings->state();

        TransferQueueDependencies deps;
        // The queue gets a lookup and not the logins themselves, so passwords are read from the
        // keychain when it asks for them.
        deps.servers = std::make_shared<SavedServerCredentials>(c.read(serversRepositoryProvider.ref()),
                                                                c.read(keychainServiceProvider.ref()));
        deps.engine = c.read(engineApiProvider.ref());
        deps.clock = c.read(clockProvider.ref());
        deps.timers = c.read(timerSourceProvider.ref());
        deps.notifications = c.read(appNotificationsProvider.ref());
        deps.keepAlive = c.read(transferKeepAliveProvider.ref());
        // Only a box that start-up opened: without it the queue keeps its
        // transfers in memory.
        auto store = c.read(boxStoreProvider.ref());
        // If the box is not open, deps.box stays null. Otherwise it points at the box and shares
        // ownership of the store, which keeps the store alive for the queue.
        const QString boxName = QLatin1String(TransfersBox::name);
        if (store->isBoxOpen(boxName))
            deps.box = std::shared_ptr<KeyValueBox>(store, &store->box(boxName));

        // Created with new because make_shared cannot take a deleter.
        auto service = std::shared_ptr<TransferQueueService>(
            new TransferQueueService(std::move(deps), initial.clearHistoryAfterDays),
            [](TransferQueueService* s) {
                // Runs when the last holder lets go. The updater's flushPendingSaves also calls
                // dispose on this service, so dispose has to stand a second call.
                s->dispose();
                delete s;
            });
        // Brings the queue to the current settings before it leaves this factory.
        service->setMaxConcurrent(initial.maxConcurrentTransfers);
        service->setAutoRetry(initial.autoRetryFailedTransfers);
        service->setMaxRetryAttempts(initial.maxRetryAttempts);
        service->setShowNotifications(initial.showTransferNotifications);
        service->setLocale(initial.locale);

        // The service outlives none of these connections: they die with it.
        TransferQueueService* s = service.get();
        // The callback takes the plain pointer, as a shared one would let the subscription keep
        // the service alive.
        followSelection(
            settings.get(), s, [](const SettingsModel& m) { return m.maxConcurrentTransfers; },
            [s](int v) { s->setMaxConcurrent(v); });
        followSelection(
            settings.get(), s, [](const SettingsModel& m) { return m.autoRetryFailedTransfers; },
            [s](bool v) { s->setAutoRetry(v); });
        followSelection(
            settings.get(), s, [](const SettingsModel& m) { return m.maxRetryAttempts; },
            [s](int v) { s->setMaxRetryAttempts(v); });
        followSelection(
            settings.get(), s, [](const SettingsModel& m) { return m.showTransferNotifications; },
            [s](bool v) { s->setShowNotifications(v); });
        // The locale is optional, and an absent value is passed on as such.
        followSelection(
            settings.get(), s, [](const SettingsModel& m) { return m.locale; },
            [s](const std::optional<QString>& v) { s->setLocale(v); });
        return service;
    });

} // namespace quorvanth
