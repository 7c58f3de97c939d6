/*
 * Binds each SettingsModel field to its JSON key and default in a compile-time constant, with the
 * texts, range and choices a settings row needs. forEachSetting hands these constants one by one
 * to a callable, and the model's constructor, toJson, fromJson, withinRanges, toString and hash
 * are built on that walk. A new setting therefore needs a field in SettingsModel, a constant here
 * and a call in forEachSetting. A key is also the name in the stored JSON: after a rename the old
 * entry is no longer found and the field keeps its default.
 */
#pragma once

#include "features/settings/models/setting.h"
#include "features/settings/models/settings_model.h"
#include "l10n/app_localizations.h"

#include <iterator>

// Every user setting, declared once, in the model's order. Each declaration
// reads: key, field, default; then, for a setting the settings page shows, the
// title and description of its row; then its range {min, max, step, off} and
// the choices its control offers (setting.h).
namespace quorvanth::settings {

using M = SettingsModel;
using L = AppLocalizations;

// These entries carry no value, so position is what ties a label to its AppThemeMode: 0 is system,
// 1 light, 2 dark. Keep the order of the enumeration when adding or moving one.
inline constexpr SettingChoice kThemeModeLabels[] = {
    {.label = &L::settings_theme_system},
    {.label = &L::settings_theme_light},
    {.label = &L::settings_theme_dark},
};
// Compares counts, not order: a fourth theme mode without a label stops the build, but two swapped
// labels still compile.
static_assert(std::size(kThemeModeLabels) == SettingsEnumInfo<AppThemeMode>::names.size());

// The interface languages by code; "System" (no code) comes first in the list.
inline constexpr SettingChoice kLanguages[] = {
    {.value = "en", .ownName = "English"},    {.value = "fr", .ownName = "Français"},
    {.value = "de", .ownName = "Deutsch"},    {.value = "es", .ownName = "Español"},
    {.value = "it", .ownName = "Italiano"},   {.value = "pt", .ownName = "Português"},
    {.value = "nl", .ownName = "Nederlands"}, {.value = "ja", .ownName = "日本語"},
    {.value = "zh", .ownName = "中文"},
};

// With no label there is nothing to translate. The table limits what the control offers, not what
// is decoded: logLevel is a plain string, so a stored "TRACE" would load unchanged.
inline constexpr SettingChoice kLogLevels[] = {
    {.value = "DEBUG"},
    {.value = "INFO"},
    {.value = "WARNING"},
    {.value = "ERROR"},
};

// The value is what gets stored, the label what the user reads. A label is a pointer to a member
// of AppLocalizations, so the table holds no translated text and serves whichever language is
// active.
inline constexpr SettingChoice kUpdateChannels[] = {
    {.value = "stable", .label = &L::settings_updates_channel_stable},
    {.value = "beta", .label = &L::settings_updates_channel_beta},
    {.value = "dev", .label = &L::settings_updates_channel_dev},
};

// clang-format off
inline constexpr Setting<AppThemeMode> themeMode{"themeMode", &M::themeMode, AppThemeMode::system,
    &L::settings_appearance_theme, &L::settings_appearance_themeDesc, std::nullopt, kThemeModeLabels};
// Empty is written as null, and null or a missing key reads back as empty, so "follow the system"
// survives a save and a load.
inline constexpr Setting<std::optional<QString>> locale{"locale", &M::locale, std::nullopt,
    &L::settings_appearance_language, &L::settings_appearance_languageDesc, std::nullopt, kLanguages};
// Has no range, and withinRanges touches int fields alone, so code that uses the scale gets
// whatever number was stored. A JSON 1 is accepted and becomes 1.0.
inline constexpr Setting<double> uiScale{"uiScale", &M::uiScale, 1.0};
// Without a title and description the setting has no row on the page, but it is still saved,
// loaded, compared and hashed like the others.
inline constexpr Setting<bool> showSidebarLabels{"showSidebarLabels", &M::showSidebarLabels, true};
inline constexpr Setting<bool> animationsEnabled{"animationsEnabled", &M::animationsEnabled, true};
// Stored by name, "list" or "grid", not by number. Renaming an entry in SettingsEnumInfo makes
// older stored text fail, and one failing field makes fromJson reject the whole object.
inline constexpr Setting<BrowserViewMode> browserViewMode{"browserViewMode", &M::browserViewMode,
    BrowserViewMode::list};
// Decoding a bool takes JSON true or false and nothing else; a stored 1 or "true" throws instead
// of being converted.
inline constexpr Setting<bool> showHiddenFiles{"showHiddenFiles", &M::showHiddenFiles, true,
    &L::settings_fileBrowser_showHidden, &L::settings_fileBrowser_showHiddenDesc};
inline constexpr Setting<bool> showFileExtensions{"showFileExtensions", &M::showFileExtensions, true};
// The stored name must match exactly, including case: "open" decodes, "Open" throws.
inline constexpr Setting<DoubleClickAction> doubleClickAction{"doubleClickAction", &M::doubleClickAction,
    DoubleClickAction::open};
inline constexpr Setting<DateFormatPreference> dateFormat{"dateFormat", &M::dateFormat,
    DateFormatPreference::relative};
inline constexpr Setting<bool> confirmDelete{"confirmDelete", &M::confirmDelete, true,
    &L::settings_fileBrowser_confirmDelete, &L::settings_fileBrowser_confirmDeleteDesc};
inline constexpr Setting<bool> confirmOverwrite{"confirmOverwrite", &M::confirmOverwrite, true,
    &L::settings_fileBrowser_confirmOverwrite, &L::settings_fileBrowser_confirmOverwriteDesc};
// The range is enforced twice: decodeInt applies it to stored values and withinRanges to changed
// ones. A stored 50 becomes 10, and 7.9 is first cut to 7, which is kept.
inline constexpr Setting<int> maxConcurrentTransfers{"maxConcurrentTransfers", &M::maxConcurrentTransfers, 3,
    &L::settings_transfers_maxConcurrent, &L::settings_transfers_maxConcurrentDesc, IntRange{1, 10}};
inline constexpr Setting<bool> autoRetryFailedTransfers{"autoRetryFailedTransfers",
    &M::autoRetryFailedTransfers, true, &L::settings_transfers_autoRetry,
    &L::settings_transfers_autoRetryDesc};
// Stored and clamped on its own, so the number chosen here is kept while autoRetryFailedTransfers
// is false.
inline constexpr Setting<int> maxRetryAttempts{"maxRetryAttempts", &M::maxRetryAttempts, 3,
    &L::settings_transfers_maxRetries, &L::settings_transfers_maxRetriesDesc, IntRange{1, 10}};
inline constexpr Setting<bool> preserveTimestamps{"preserveTimestamps", &M::preserveTimestamps, true};
inline constexpr Setting<bool> resumeInterruptedTransfers{"resumeInterruptedTransfers",
    &M::resumeInterruptedTransfers, true};
inline constexpr Setting<bool> showTransferNotifications{"showTransferNotifications",
    &M::showTransferNotifications, true, &L::settings_notifications_desktop,
    &L::settings_notifications_desktopDesc};
inline constexpr Setting<bool> playTransferSounds{"playTransferSounds", &M::playTransferSounds, true};
// Decoded independently of customBandwidthLimit, so a reader that meets BandwidthLimit::custom
// must still handle an empty custom value.
inline constexpr Setting<BandwidthLimit> bandwidthLimit{"bandwidthLimit", &M::bandwidthLimit,
    BandwidthLimit::unlimited};
// Empty and zero are different values: null leaves the field empty, while a stored 0 gives a
// present 0.
inline constexpr Setting<std::optional<int>> customBandwidthLimit{"customBandwidthLimit",
    &M::customBandwidthLimit, std::nullopt};
// Seconds; the engine takes no more than 600. No control: only a stored value
// reaches it.
inline constexpr Setting<int> connectionTimeout{"connectionTimeout", &M::connectionTimeout, 30, nullptr,
    nullptr, IntRange{1, 600}};
inline constexpr Setting<bool> autoReconnect{"autoReconnect", &M::autoReconnect, true};
// Without a range nothing is clamped: zero and negative numbers load as they are, while a number
// too big for an int, such as 3000000000, throws. The same number in connectionTimeout would
// become 600.
inline constexpr Setting<int> keepAliveInterval{"keepAliveInterval", &M::keepAliveInterval, 60};
// A QString cannot be part of a constexpr object, so the default is given as a QLatin1String and
// turns into a QString when the model's constructor assigns it.
inline constexpr Setting<QString> defaultEditor{"defaultEditor", &M::defaultEditor, QLatin1String("code")};
inline constexpr Setting<bool> openInExternalEditor{"openInExternalEditor", &M::openInExternalEditor, false};
// An empty optional is saved as null and an empty string as "", so "no folder chosen" and "an
// empty path" stay distinct after loading.
inline constexpr Setting<std::optional<QString>> defaultDownloadPath{"defaultDownloadPath",
    &M::defaultDownloadPath, std::nullopt, &L::settings_downloads_defaultFolder,
    &L::settings_downloads_defaultFolderDesc};
inline constexpr Setting<bool> askDownloadLocation{"askDownloadLocation", &M::askDownloadLocation, false,
    &L::settings_downloads_askLocation, &L::settings_downloads_askLocationDesc};
inline constexpr Setting<bool> rememberWindowPosition{"rememberWindowPosition", &M::rememberWindowPosition,
    true, &L::settings_window_rememberPosition, &L::settings_window_rememberPositionDesc};
inline constexpr Setting<bool> minimizeToTray{"minimizeToTray", &M::minimizeToTray, true};
inline constexpr Setting<bool> closeToTray{"closeToTray", &M::closeToTray, true};
inline constexpr Setting<bool> startMinimized{"startMinimized", &M::startMinimized, false};
inline constexpr Setting<bool> startOnLogin{"startOnLogin", &M::startOnLogin, true};
inline constexpr Setting<bool> rememberPasswords{"rememberPasswords", &M::rememberPasswords, true};
// Days; 0 keeps every finished transfer.
inline constexpr Setting<int> clearHistoryAfterDays{"clearHistoryAfterDays", &M::clearHistoryAfterDays, 30,
    &L::settings_privacy_clearHistory, &L::settings_privacy_clearHistoryDesc, IntRange{0, 365, 7}};
inline constexpr Setting<bool> sendAnonymousUsage{"sendAnonymousUsage", &M::sendAnonymousUsage, true};
inline constexpr Setting<bool> debugMode{"debugMode", &M::debugMode, false, &L::settings_advanced_debugMode,
    &L::settings_advanced_debugModeDesc};
// The members are filled by position and the choices follow the range, so std::nullopt holds the
// range's place here.
inline constexpr Setting<QString> logLevel{"logLevel", &M::logLevel, QLatin1String("INFO"),
    &L::settings_advanced_logLevel, &L::settings_advanced_logLevelDesc, std::nullopt, kLogLevels};
inline constexpr Setting<bool> checkForUpdates{"checkForUpdates", &M::checkForUpdates, true,
    &L::settings_updates_checkAuto, &L::settings_updates_checkAutoDesc};
inline constexpr Setting<QString> updateChannel{"updateChannel", &M::updateChannel, QLatin1String("stable"),
    &L::settings_updates_channel, &L::settings_updates_channelDesc, std::nullopt, kUpdateChannels};
inline constexpr Setting<bool> autoSyncOnStartup{"autoSyncOnStartup", &M::autoSyncOnStartup, true,
    &L::settings_sync_autoOnStartup, &L::settings_sync_autoOnStartupDesc};
inline constexpr Setting<bool> autoSyncOnServerChange{"autoSyncOnServerChange", &M::autoSyncOnServerChange,
    true};
// Minutes; 0 (or less, as stored) means no periodic sync: kept, not offered.
inline constexpr Setting<int> syncIntervalMinutes{"syncIntervalMinutes", &M::syncIntervalMinutes, 5,
    &L::settings_sync_interval, &L::settings_sync_intervalDesc, IntRange{1, 60, 1, 0}};
// clang-format on

// Calls f(setting) for each of the 43 settings in the model's order; the one
// list that encoding, decoding, the defaults, the text form and the hash share.
template <typename F> constexpr void forEachSetting(F&& f)
{
    // The order of these calls sets the order of the JSON keys and of the text form, and it
    // changes the hash, which combines fields in sequence. Decoding looks keys up by name and does
    // not depend on it. A constant declared above but not called here still compiles, yet its
    // field would get no default and would not be saved or loaded.
    f(themeMode);
    // The constants have different types, here Setting<std::optional<QString>> after
    // Setting<AppThemeMode>, so f must be a generic callable; it is instantiated for each type it
    // meets.
    f(locale);
    f(uiScale);
    f(showSidebarLabels);
    f(animationsEnabled);
    f(browserViewMode);
    f(showHiddenFiles);
    f(showFileExtensions);
    f(doubleClickAction);
    f(dateFormat);
    f(confirmDelete);
    f(confirmOverwrite);
    f(maxConcurrentTransfers);
    f(autoRetryFailedTransfers);
    f(maxRetryAttempts);
    f(preserveTimestamps);
    f(resumeInterruptedTransfers);
    f(showTransferNotifications);
    f(playTransferSounds);
    f(bandwidthLimit);
    f(customBandwidthLimit);
    f(connectionTimeout);
    f(autoReconnect);
    f(keepAliveInterval);
    f(defaultEditor);
    f(openInExternalEditor);
    f(defaultDownloadPath);
    f(askDownloadLocation);
    f(rememberWindowPosition);
    f(minimizeToTray);
    f(closeToTray);
    f(startMinimized);
    f(startOnLogin);
    f(rememberPasswords);
    f(clearHistoryAfterDays);
    f(sendAnonymousUsage);
    f(debugMode);
    f(logLevel);
    f(checkForUpdates);
    f(updateChannel);
    f(autoSyncOnStartup);
    f(autoSyncOnServerChange);
    // The walk has no early exit other than an exception from f. fromJson relies on that: it fills
    // a local model, so a throw halfway discards it and the caller sees no half-decoded settings.
    f(syncIntervalMinutes);
}

} // namespace quorvanth::settings
