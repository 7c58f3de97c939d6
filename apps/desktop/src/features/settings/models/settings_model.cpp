#include "features/settings/models/settings_model.h"

#include "features/settings/models/settings_fields.h"

#include "core/utils/json_depth.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace quorvanth {
namespace {

using Json = nlohmann::ordered_json;

// Calls f(setting, field) for each of the 43 fields in declaration order.
template <typename Model, typename F> void forEachField(Model& m, F&& f)
{
    settings::forEachSetting([&](const auto& setting) { f(setting, m.*setting.field); });
}

template <typename T> constexpr bool isSettingsEnum = std::is_enum_v<T>;

template <typename T> constexpr bool isOptional = false;
template <typename T> constexpr bool isOptional<std::optional<T>> = true;

// ---- encoding ----

template <typename T> Json encodeValue(const T& value)
{
    if constexpr (isSettingsEnum<T>)
        return enumName(value).toStdString();
    else if constexpr (std::is_same_v<T, QString>)
        return value.toStdString();
    else
        return value; // bool, int, double
}

template <typename T> Json encodeValue(const std::optional<T>& value)
{
    return value ? encodeValue(*value) : Json(nullptr);
}

// ---- decoding ----

// Deeper than any settings value needs; refused before the JSON library
// builds (and would later print) a value that deep.
constexpr int kMaxNesting = 16;
// How much of an untrusted value, or of a parser message quoting one, goes
// into an error.
constexpr std::size_t kMaxShownValue = 80;
constexpr std::size_t kMaxShownMessage = 240;

std::string cut(std::string text, std::size_t limit = kMaxShownValue)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end; // never split a UTF-8 sequence
    text.resize(end);
    return text + "…";
}

// The value as an error message shows it: scalars as written (cut), a list
// or an object only by its kind, never printed whole.
std::string shown(const Json& value)
{
    if (value.is_string())
        return cut(value.get<std::string>());
    if (value.is_array())
        return "[…]";
    if (value.is_object())
        return "{…}";
    return cut(value.dump());
}

[[noreturn]] void wrongType(const char* field, const char* expected, const Json& value)
{
    throw std::invalid_argument(std::string(field) + ": expected " + expected + ", got " + value.type_name());
}

// A JSON number truncated toward zero. A setting with a range takes the
// nearest value in it, so no stored value reaches arithmetic (days turned into
// microseconds, seconds into the engine's unsigned time-out) that its control
// would never let through. For any other setting a value that does not fit an
// int is an error rather than a conversion with undefined behaviour.
int decodeInt(const char* field, const std::optional<IntRange>& range, const Json& value)
{
    if (!value.is_number())
        wrongType(field, "a number", value);
    constexpr auto kIntMin = std::numeric_limits<int>::min();
    constexpr auto kIntMax = std::numeric_limits<int>::max();
    if (value.is_number_integer()) {
        // An unsigned value past int64 is simply too large; it never wraps.
        constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
        const bool huge = value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(kInt64Max);
        const std::int64_t n = huge ? kInt64Max : value.get<std::int64_t>();
        if (range)
            return range->clamp(int(std::clamp<std::int64_t>(n, kIntMin, kIntMax)));
        if (n >= kIntMin && n <= kIntMax)
            return int(n);
    } else {
        const double d = std::trunc(value.get<double>());
        if (range && !std::isnan(d))
            return range->clamp(int(std::clamp(d, double(kIntMin), double(kIntMax))));
        if (std::isfinite(d) && d >= kIntMin && d <= kIntMax)
            return int(d);
    }
    throw std::invalid_argument(std::string(field) + ": " + shown(value) + " is out of range");
}

template <typename E> E decodeEnum(const Json& value)
{
    if (value.is_string()) {
        if (auto decoded = enumFromName<E>(value.get_ref<const std::string&>()))
            return *decoded;
    }
    std::string names;
    for (std::string_view name : SettingsEnumInfo<E>::names) {
        if (!names.empty())
            names += ", ";
        names += name;
    }
    throw std::invalid_argument("`" + shown(value) + "` is not one of the supported values: " + names);
}

template <typename T> T decodeValue(const Setting<T>& setting, const Json& value)
{
    const char* field = setting.key;
    if constexpr (isSettingsEnum<T>) {
        return decodeEnum<T>(value);
    } else if constexpr (std::is_same_v<T, QString>) {
        if (!value.is_string())
            wrongType(field, "a string", value);
        return QString::fromStdString(value.get_ref<const std::string&>());
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean())
            wrongType(field, "a bool", value);
        return value.get<bool>();
    } else if constexpr (std::is_same_v<T, int>) {
        return decodeInt(field, setting.range, value);
    } else {
        static_assert(std::is_same_v<T, double>);
        if (!value.is_number())
            wrongType(field, "a number", value);
        return value.get<double>();
    }
}

// A missing key and a null value alike leave the field as it is: its default,
// or nothing for an optional field.
struct Decoder
{
    const Json& json;

    template <typename T> void operator()(const Setting<T>& setting, T& field) const
    {
        const auto it = json.find(setting.key);
        if (it == json.end() || it->is_null())
            return;
        if constexpr (isOptional<T>) {
            using Inner = typename T::value_type;
            const Setting<Inner> inner{
                .key = setting.key, .field = nullptr, .defaultValue = {}, .range = setting.range};
            field = decodeValue<Inner>(inner, *it);
        } else {
            field = decodeValue<T>(setting, *it);
        }
    }
};

// ---- text form ----

template <typename T> QString textOf(const T& value)
{
    if constexpr (isSettingsEnum<T>)
        return enumText(value);
    else if constexpr (std::is_same_v<T, QString>)
        return value;
    else if constexpr (std::is_same_v<T, bool>)
        return value ? QStringLiteral("true") : QStringLiteral("false");
    else if constexpr (std::is_same_v<T, int>)
        return QString::number(value);
    else
        return QString::fromStdString(Json(value).dump()); // keeps the ".0" of whole numbers
}

template <typename T> QString textOf(const std::optional<T>& value)
{
    return value ? textOf(*value) : QStringLiteral("null");
}

template <typename T> size_t hashOf(const T& value, size_t seed)
{
    using ::qHash; // the model's own qHash would hide Qt's overloads
    if constexpr (isSettingsEnum<T>)
        return qHash(static_cast<int>(value), seed);
    else
        return qHash(value, seed);
}

template <typename T> size_t hashOf(const std::optional<T>& value, size_t seed)
{
    using ::qHash;
    return value ? hashOf(*value, seed) : qHash(nullptr, seed);
}

} // namespace

Json SettingsModel::toJson() const
{
    Json json = Json::object();
    forEachField(*this,
                 [&json](const auto& setting, const auto& field) { json[setting.key] = encodeValue(field); });
    return json;
}

SettingsModel::SettingsModel()
{
    settings::forEachSetting([this](const auto& setting) { this->*setting.field = setting.defaultValue; });
}

SettingsModel SettingsModel::withinRanges() const
{
    SettingsModel model = *this;
    forEachField(model, [](const auto& setting, auto& field) {
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, int>) {
            if (setting.range)
                field = setting.range->clamp(field);
        }
    });
    return model;
}

SettingsModel SettingsModel::fromStoredValue(const Json& stored)
{
    if (!stored.is_string())
        throw std::invalid_argument("settings: the stored value is not a text");
    const std::string& text = stored.get_ref<const std::string&>();
    if (jsonNestingDepth(text, kMaxNesting) > kMaxNesting)
        throw std::invalid_argument("settings: nested deeper than " + std::to_string(kMaxNesting) +
                                    " levels");
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::exception& e) {
        // Every parser failure (syntax, a number out of range...) is the one
        // documented error; its message quotes input, so it is cut.
        throw std::invalid_argument("settings: " + cut(e.what(), kMaxShownMessage));
    }
    return fromJson(json);
}

SettingsModel SettingsModel::fromJson(const Json& json)
{
    if (!json.is_object())
        throw std::invalid_argument(std::string("settings: expected an object, got ") + json.type_name());
    SettingsModel model;
    try {
        forEachField(model, Decoder{json});
    } catch (const Json::exception& e) {
        throw std::invalid_argument("settings: " + cut(e.what(), kMaxShownMessage));
    }
    return model;
}

QString SettingsModel::toString() const
{
    QString text = QStringLiteral("SettingsModel(");
    bool first = true;
    forEachField(*this, [&](const auto& setting, const auto& field) {
        if (!first)
            text += QStringLiteral(", ");
        first = false;
        text += QLatin1String(setting.key) + QStringLiteral(": ") + textOf(field);
    });
    return text + QLatin1Char(')');
}

std::size_t SettingsModel::hash() const
{
    QtPrivate::QHashCombine combine;
    size_t seed = ::qHash(QLatin1String("SettingsModel"));
    forEachField(*this, [&](const auto&, const auto& field) { seed = combine(seed, hashOf(field, 0)); });
    return seed;
}

size_t qHash(const SettingsModel& model, size_t seed)
{
    return seed ^ model.hash();
}

} // namespace quorvanth
