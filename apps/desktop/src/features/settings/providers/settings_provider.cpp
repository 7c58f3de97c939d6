/*
 * Keeps the current SettingsModel as observable state and carries it between the key-value box and
 * the engine's connection timeout. The constructor loads from a box that is already open, or else
 * starts on defaults and opens the box from the event loop. Changes go through update or
 * resetToDefaults, which set the state first and save it afterwards. Storage and engine failures
 * are logged and not passed on, so the settings stay usable in memory. The two providers at the
 * end supply the box, the opener and the timeout sink.
 */
#include "features/settings/providers/settings_provider.h"

#include "core/di/app_providers.h"
#include "core/errors/exception_text.h"
#include "core/storage/key_value_box.h"
#include "core/storage/key_value_box_store.h"
#include "core/utils/log_categories.h"

#include "bridge_generated/engine_lib_api.h"

#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace quorvanth {

SettingsNotifier::SettingsNotifier(std::shared_ptr<KeyValueBox> openBox,
                                   std::function<std::shared_ptr<KeyValueBox>()> openLater,
                                   ConnectionTimeoutSink timeoutSink, QObject* parent)
    : StateNotifier<SettingsModel>(SettingsModel{}, parent), m_box(std::move(openBox)),
      m_timeoutSink(std::move(timeoutSink))
{
    if (m_box) {
        if (auto loaded = loadSettings())
            setState(*loaded);
    } else if (openLater) {
        // A zero timer runs once control returns to the event loop, so construction does not wait
        // for the box. Passing this as context drops the call if the notifier is destroyed first,
        // and openLater is captured by copy because the parameter is gone by then.
        QTimer::singleShot(0, this, [this, openLater] { initBox(openLater); });
    }
    // Also runs when the box opens later: the engine first gets the default of 30 seconds, then
    // initBox sends the stored value.
    applyConnectionTimeout(state());
}

void SettingsNotifier::initBox(const std::function<std::shared_ptr<KeyValueBox>()>& open)
{
    try {
        m_box = open();
        if (auto loaded = loadSettings()) {
            setState(*loaded);
            applyConnectionTimeout(*loaded);
        }
    } catch (...) {
        // Without a box saveSettings returns early, so later changes live in memory only.
        m_box.reset();
        qCWarning(qvSettings).noquote() << QStringLiteral("Failed to open settings box, using defaults: ") +
                                               exceptionText(std::current_exception());
    }
}

// Empty means "keep the current state": no box, a failed read, nothing stored, or a value that
// does not decode. Only the last case fills m_unreadable, since only then is there a value to
// preserve.
std::optional<SettingsModel> SettingsNotifier::loadSettings()
{
    if (!m_box)
        return std::nullopt;
    std::optional<nlohmann::ordered_json> stored;
    try {
        stored = m_box->get(QLatin1String(kSettingsKey));
    } catch (...) {
        // The file could not be read; the value stays where it is.
        qCWarning(qvSettings).noquote()
            << QStringLiteral("Failed to parse saved settings, using defaults: ") +
                   exceptionText(std::current_exception());
        return std::nullopt;
    }
    if (!stored)
        return std::nullopt;
    try {
        return SettingsModel::fromStoredValue(*stored);
    } catch (...) {
        qCWarning(qvSettings).noquote()
            << QStringLiteral("Failed to parse saved settings, using defaults: ") +
                   exceptionText(std::current_exception());
        // The next save overwrites this key, so the raw value is held until saveSettings has put
        // it elsewhere.
        m_unreadable = *stored;
        return std::nullopt;
    }
}

void SettingsNotifier::saveSettings()
{
    if (!m_box)
        return;
    try {
        // Keep what could not be read, once, so a downgrade or a hand edit
        // does not lose every setting silently.
        if (m_unreadable) {
            const QString key = m_box->unusedKey(QLatin1String(kUnreadableKey));
            // Comes before the reset and before the new settings are written: if this put throws,
            // the old value is neither forgotten nor overwritten, and the next save tries again.
            m_box->put(key, *m_unreadable);
            qCWarning(qvSettings).noquote() << QStringLiteral("Kept the unreadable settings under ") + key;
            m_unreadable.reset();
        }
        // The model is stored as JSON text inside a string, the form fromStoredValue expects; a
        // bare object would be refused on load.
        m_box->putString(QLatin1String(kSettingsKey), QString::fromStdString(state().toJson().dump()));
    } catch (...) {
        qCWarning(qvSettings).noquote()
            << QStringLiteral("Failed to save settings: ") + exceptionText(std::current_exception());
    }
}

void SettingsNotifier::applyConnectionTimeout(const SettingsModel& model)
{
    try {
        // Thrown inside the try so that a missing sink and a failing one end in the same warning.
        if (!m_timeoutSink)
            throw std::logic_error("the engine is not loaded");
        m_timeoutSink(model.connectionTimeout);
    } catch (...) {
        qCWarning(qvSettings).noquote()
            << QStringLiteral("Connection timeout not applied: ") + exceptionText(std::current_exception());
    }
}

void SettingsNotifier::update(const std::function<SettingsModel(const SettingsModel&)>& change)
{
    // Clamping comes before setState, so listeners and storage see the same valid numbers: a
    // change to 50 concurrent transfers becomes 10.
    setState(change(state()).withinRanges());
    saveSettings();
}

void SettingsNotifier::resetToDefaults()
{
    // Writes a full set of defaults over the stored value instead of removing the key.
    setState(SettingsModel{});
    saveSettings();
}

const Provider<ConnectionTimeoutSink>
    connectionTimeoutSinkProvider("connectionTimeoutSinkProvider", [](ProviderContainer& c) {
        // The sink can outlive the container; QPointer turns null when the container is destroyed,
        // which the check below relies on.
        QPointer<ProviderContainer> container(&c);
        return std::make_shared<ConnectionTimeoutSink>([container](int seconds) {
            if (!container)
                throw std::logic_error("the app is shutting down");
            // The engine is looked up on each call, not when the sink is built, so a failure to
            // get it lands in the catch of applyConnectionTimeout.
            container->read(engineApiProvider.ref())->setConnectionTimeout(seconds);
        });
    });

const Provider<SettingsNotifier> settingsProvider("settingsProvider", [](ProviderContainer& c) {
    auto store = c.read(boxStoreProvider.ref());
    std::shared_ptr<KeyValueBox> box;
    // The box is read here only if it is already open; otherwise box stays null and the
    // constructor takes the deferred path through openLater.
    if (store->isBoxOpen(QLatin1String(SettingsNotifier::kBoxName)))
        box = c.read(keyValueBoxProvider(QLatin1String(SettingsNotifier::kBoxName)));
    auto sink = c.read(connectionTimeoutSinkProvider.ref());
    QPointer<ProviderContainer> container(&c);
    auto openLater = [container]() -> std::shared_ptr<KeyValueBox> {
        if (!container)
            throw std::logic_error("the app is shutting down");
        return container->read(keyValueBoxProvider(QLatin1String(SettingsNotifier::kBoxName)));
    };
    return std::make_shared<SettingsNotifier>(std::move(box), openLater, *sink);
});

} // namespace quorvanth
