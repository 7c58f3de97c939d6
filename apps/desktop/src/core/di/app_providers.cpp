/*
 * Defines the factories behind the application-wide providers; a ProviderContainer runs one when
 * its provider is first read. An override registered beforehand replaces the factory. The named
 * boxes are built on the store provider, so they come from whichever store the container holds.
 */
#include "core/di/app_providers.h"

#include "core/platform/platform_directories.h"
#include "core/storage/key_value_box_store.h"
#include "core/utils/clock.h"

#include "bridge_generated/engine_lib_api.h"

#include <stdexcept>

namespace quorvanth {

const Provider<bridge::EngineLibApi>
    engineApiProvider("engineApiProvider", [](ProviderContainer&) -> std::shared_ptr<bridge::EngineLibApi> {
        // Under the default retry policy the container keeps this exception, so an override added
        // after a failed read has no effect until the provider is invalidated.
        throw std::logic_error("no engine was given to this provider container");
    });

const Provider<bool> engineAvailableProvider("engineAvailableProvider",
                                             [](ProviderContainer&) { return std::make_shared<bool>(true); });

const Provider<KeyValueBoxStore> boxStoreProvider("boxStoreProvider", [](ProviderContainer&) {
    return std::make_shared<KeyValueBoxStore>(PlatformDirectories::boxDirectory());
});

const FamilyProvider<KeyValueBox, QString> keyValueBoxProvider(
    "keyValueBoxProvider",
    [](ProviderContainer& c, const QString& name) {
        // Reading through the container lets an overriding store supply the box.
        std::shared_ptr<KeyValueBoxStore> store = c.read(boxStoreProvider.ref());
        KeyValueBox& box = store->openBox(name);
        // The member shares ownership of the store; the box lives as long as it.
        return std::shared_ptr<KeyValueBox>(store, &box);
    },
    [](const QString& name) { return name; });

const Provider<Clock> clockProvider("clockProvider",
                                    [](ProviderContainer&) { return std::make_shared<SystemClock>(); });

const Provider<TimerSource> timerSourceProvider("timerSourceProvider", [](ProviderContainer&) {
    return std::make_shared<SystemTimerSource>();
});

} // namespace quorvanth
