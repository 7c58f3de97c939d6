#pragma once

#include <QLatin1String>
#include <QString>

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

namespace quorvanth {

class AppLocalizations;
struct SettingsModel;

// A text of the message catalogue, named by its key.
using SettingMessage = QString (AppLocalizations::*)() const;

// The whole numbers a setting holds: what its selector offers, and what a
// stored or changed value is moved into.
struct IntRange
{
    int min;
    int max;
    int step = 1; // one press of the selector
    // A value below `min` that stands for "off" and is kept as it is, as is
    // anything lower ("no periodic sync"); the selector does not offer it.
    std::optional<int> off = std::nullopt;

    constexpr int lowest() const { return off ? *off : min; }
    constexpr int clamp(int value) const
    {
        if (off && value <= *off)
            return *off;
        return std::clamp(value, min, max);
    }
};

// One value a text setting is given by its control, and how the control
// shows it: a catalogue text, else a name no language changes (a language's
// own name), else the value itself.
struct SettingChoice
{
    std::string_view value = {};
    SettingMessage label = nullptr;
    std::string_view ownName = {};
};

// What a default is written as: texts as Latin-1 literals, optional values
// as nothing.
template <typename T> struct SettingDefault
{
    using type = T;
};
template <> struct SettingDefault<QString>
{
    using type = QLatin1String;
};
template <typename T> struct SettingDefault<std::optional<T>>
{
    using type = std::nullopt_t;
};

// One user setting, declared once: its JSON key, the model's field, its
// default, the numbers or values it may take, and the texts of its row on the
// settings page. The model's encoding and decoding, the store's clamping and
// the page's controls all read it (settings_fields.h holds every one).
template <typename T> struct Setting
{
    const char* key;
    T SettingsModel::*field;
    typename SettingDefault<T>::type defaultValue;
    // The row's title and description; none for a setting the page does not show.
    SettingMessage title = nullptr;
    SettingMessage description = nullptr;
    // Whole-number settings only; none takes any int.
    std::optional<IntRange> range = std::nullopt;
    // The values the control offers, in its order. For an enumeration the
    // labels of its values, in the enumeration's order. The model takes any
    // text of a text setting; only numbers are moved into their range.
    std::span<const SettingChoice> choices = {};
};

} // namespace quorvanth
