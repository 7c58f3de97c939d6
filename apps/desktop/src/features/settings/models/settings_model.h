#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvanth {

enum class AppThemeMode
{
    system,
    light,
    dark
};
enum class BrowserViewMode
{
    list,
    grid
};
enum class DoubleClickAction
{
    open,
    edit,
    download
};
enum class DateFormatPreference
{
    relative,
    absolute,
    iso
};
enum class BandwidthLimit
{
    unlimited,
    kb512,
    mb1,
    mb2,
    mb5,
    mb10,
    mb20,
    custom
};

// Names of the settings enumerations; a value's index is its position in `names`.
template <typename E> struct SettingsEnumInfo;

template <> struct SettingsEnumInfo<AppThemeMode>
{
    static constexpr std::string_view typeName = "AppThemeMode";
    static constexpr std::array<std::string_view, 3> names{"system", "light", "dark"};
};
template <> struct SettingsEnumInfo<BrowserViewMode>
{
    static constexpr std::string_view typeName = "BrowserViewMode";
    static constexpr std::array<std::string_view, 2> names{"list", "grid"};
};
template <> struct SettingsEnumInfo<DoubleClickAction>
{
    static constexpr std::string_view typeName = "DoubleClickAction";
    static constexpr std::array<std::string_view, 3> names{"open", "edit", "download"};
};
template <> struct SettingsEnumInfo<DateFormatPreference>
{
    static constexpr std::string_view typeName = "DateFormatPreference";
    static constexpr std::array<std::string_view, 3> names{"relative", "absolute", "iso"};
};
template <> struct SettingsEnumInfo<BandwidthLimit>
{
    static constexpr std::string_view typeName = "BandwidthLimit";
    static constexpr std::array<std::string_view, 8> names{"unlimited", "kb512", "mb1",  "mb2",
                                                           "mb5",       "mb10",  "mb20", "custom"};
};

// The value's own name, as written in JSON: "system".
template <typename E> QString enumName(E value)
{
    const std::string_view name = SettingsEnumInfo<E>::names.at(static_cast<std::size_t>(value));
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// The text form: "AppThemeMode.system".
template <typename E> QString enumText(E value)
{
    const std::string_view type = SettingsEnumInfo<E>::typeName;
    return QString::fromLatin1(type.data(), qsizetype(type.size())) + QLatin1Char('.') + enumName(value);
}

// The value of that exact name (case-sensitive), or nothing.
template <typename E> std::optional<E> enumFromName(std::string_view name)
{
    const auto& names = SettingsEnumInfo<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return static_cast<E>(i);
    }
    return std::nullopt;
}

// Every user setting, as one value. Copy it and assign fields to change it;
// the optional fields are empty when they hold nothing. Each field's key,
// default and range are declared in settings_fields.h.
struct SettingsModel
{
    // Every field at its default (settings_fields.h).
    SettingsModel();

    AppThemeMode themeMode;
    std::optional<QString> locale; // a language code; empty follows the system language
    double uiScale;
    bool showSidebarLabels;
    bool animationsEnabled;
    BrowserViewMode browserViewMode;
    bool showHiddenFiles;
    bool showFileExtensions;
    DoubleClickAction doubleClickAction;
    DateFormatPreference dateFormat;
    bool confirmDelete;
    bool confirmOverwrite;
    int maxConcurrentTransfers;
    bool autoRetryFailedTransfers;
    int maxRetryAttempts;
    bool preserveTimestamps;
    bool resumeInterruptedTransfers;
    bool showTransferNotifications;
    bool playTransferSounds;
    BandwidthLimit bandwidthLimit;
    std::optional<int> customBandwidthLimit;
    int connectionTimeout; // seconds
    bool autoReconnect;
    int keepAliveInterval;
    QString defaultEditor;
    bool openInExternalEditor;
    std::optional<QString> defaultDownloadPath;
    bool askDownloadLocation;
    bool rememberWindowPosition;
    bool minimizeToTray;
    bool closeToTray;
    bool startMinimized;
    bool startOnLogin;
    bool rememberPasswords;
    int clearHistoryAfterDays;
    bool sendAnonymousUsage;
    bool debugMode;
    QString logLevel;
    bool checkForUpdates;
    QString updateChannel;
    bool autoSyncOnStartup;
    bool autoSyncOnServerChange;
    int syncIntervalMinutes;

    // All 43 keys in declaration order; empty optional fields are written as null.
    nlohmann::ordered_json toJson() const;
    // Throws std::invalid_argument, and nothing else, when the object does
    // not decode; never gives a partial model. Messages show at most a short
    // piece of a stored value.
    static SettingsModel fromJson(const nlohmann::ordered_json& json);
    // The model of a value stored under "app_settings": a JSON text holding
    // the object. Throws like fromJson, also when it is no text, no JSON, or
    // nested deeper than a settings object ever is (checked before parsing).
    static SettingsModel fromStoredValue(const nlohmann::ordered_json& stored);

    // This model with every number that has a range moved to the nearest
    // value in it.
    SettingsModel withinRanges() const;

    // "SettingsModel(themeMode: AppThemeMode.system, locale: null, ...)".
    QString toString() const;
    std::size_t hash() const;

    bool operator==(const SettingsModel&) const = default;
};

size_t qHash(const SettingsModel& model, size_t seed = 0);

} // namespace quorvanth

template <> struct std::hash<quorvanth::SettingsModel>
{
    std::size_t operator()(const quorvanth::SettingsModel& model) const { return model.hash(); }
};
