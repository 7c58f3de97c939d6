#pragma once

#include "core/di/notifier.h"
#include "core/di/provider_container.h"
#include "features/settings/models/setting.h"
#include "features/settings/models/settings_model.h"
#include "features/settings/repositories/settings_box.h"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace quorvanth {

class KeyValueBox;

// Hands the connection time-out (seconds) to the engine; throws when the
// engine cannot take it.
using ConnectionTimeoutSink = std::function<void(int seconds)>;

// The one place where the settings live while the app runs. Every change is
// published at once and the whole model is written back to the "settings" box.
class SettingsNotifier : public StateNotifier<SettingsModel>
{
    Q_OBJECT
public:
    static constexpr auto kBoxName = SettingsBox::name;
    static constexpr auto kSettingsKey = SettingsBox::appSettingsKey;
    // Where a stored text that could not be read is kept before it is replaced
    // (".2", ".3"... when something is kept there already).
    static constexpr auto kUnreadableKey = "app_settings.unreadable";

    // `openBox` is the "settings" box when it is already open, else null: then
    // `openLater` opens it once the current work has run.
    SettingsNotifier(std::shared_ptr<KeyValueBox> openBox,
                     std::function<std::shared_ptr<KeyValueBox>()> openLater,
                     ConnectionTimeoutSink timeoutSink, QObject* parent = nullptr);

    // Writes one setting (settings_fields.h) through `update`.
    template <typename T> void set(const Setting<T>& setting, std::type_identity_t<T> value)
    {
        update([&setting, &value](const SettingsModel& current) {
            SettingsModel next = current;
            next.*setting.field = std::move(value);
            return next;
        });
    }
    // Every write of the settings ends here, one setting or several at once:
    // the state becomes `change` of it, each number kept within its range,
    // and the whole model is saved.
    void update(const std::function<SettingsModel(const SettingsModel&)>& change);
    void resetToDefaults();

    bool hasBox() const { return bool(m_box); }

private:
    void initBox(const std::function<std::shared_ptr<KeyValueBox>()>& open);
    std::optional<SettingsModel> loadSettings();
    void saveSettings();
    void applyConnectionTimeout(const SettingsModel& model);

    std::shared_ptr<KeyValueBox> m_box;
    ConnectionTimeoutSink m_timeoutSink;
    // The stored text that could not be read, kept aside before the first save.
    std::optional<nlohmann::ordered_json> m_unreadable;
};

// The sink the settings use to reach the engine: by default the container's
// engine API, whose failure (no engine loaded) the settings log.
extern const Provider<ConnectionTimeoutSink> connectionTimeoutSinkProvider;
extern const Provider<SettingsNotifier> settingsProvider;

} // namespace quorvanth
