#pragma once

#include "core/di/app_providers.h"
#include "core/storage/key_value_box_store.h"
#include "core/utils/clock.h"
#include "features/servers/repositories/servers_box.h"
#include "shared/services/in_memory_keychain_service.h"
#include "shared/services/keychain_service.h"

#include "fake_engine_api.h"
#include "support/log_capture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>

namespace quorvanth::testing {

// A root container over a temporary box store (the "servers" box open, as
// after start-up), a scripted engine, an in-memory credential store, a manual
// clock and a capture of the log lines.
struct ServersContainer
{
    QTemporaryDir dir;
    std::shared_ptr<KeyValueBoxStore> boxes = std::make_shared<KeyValueBoxStore>(dir.path());
    std::shared_ptr<bridge::FakeEngineApi> engine = std::make_shared<bridge::FakeEngineApi>();
    std::shared_ptr<InMemoryKeychainService> keychain = std::make_shared<InMemoryKeychainService>();
    // 2026-01-02 03:04:05 UTC.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1767323045000000);
    LogCapture logs;
    ProviderContainer container;

    ServersContainer()
    {
        boxes->openBox(QLatin1String(ServersBox::name));
        container.overrideWithValue(boxStoreProvider, boxes);
        container.overrideWithValue<bridge::EngineLibApi>(engineApiProvider, engine);
        container.overrideWithValue<KeychainService>(keychainServiceProvider, keychain);
        container.overrideWithValue<Clock>(clockProvider, clock);
        container.overrideWithValue<TimerSource>(timerSourceProvider, clock);
    }

    KeyValueBox& serversBox() { return boxes->box(QLatin1String(ServersBox::name)); }

    // Lets queued deliveries (connection events, fake engine answers) run,
    // and what was handed to a worker (a listing being read) end and answer.
    static void drainEvents()
    {
        for (int i = 0; i < 5; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
};

} // namespace quorvanth::testing
