#pragma once

// The "settings" box and its keys; only the settings code and the window
// bounds name them.
namespace quorvanth::SettingsBox {
inline constexpr auto name = "settings";
inline constexpr auto appSettingsKey = "app_settings";
inline constexpr auto windowBoundsKey = "window_bounds";
inline constexpr auto downloadFolderBookmarkKey = "download_folder_bookmark";
} // namespace quorvanth::SettingsBox
