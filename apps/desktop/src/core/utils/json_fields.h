/*
 * Reads typed fields out of a JSON record and writes optional ones back. The reader's methods look
 * a key up, check its type and either return a Qt or Timestamp value or throw through fail(), so a
 * caller gets a usable value or an exception naming the field. The free functions cover the other
 * direction: they store a missing value as an explicit null, which the optional readers take as
 * none again.
 */
#pragma once

#include "core/utils/timestamp.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace quorvanth {

// Reads the fields of one kind of stored JSON record. Every refusal throws
// Error with "<record>: "<key>" <what>", so a broken record names its field.
template <class Error> class JsonFieldReader
{
public:
    using Json = nlohmann::ordered_json;

    // The pointer is kept, not the text, so `record` must outlive the reader; a string literal
    // does.
    explicit constexpr JsonFieldReader(const char* record) : m_record(record) {}

    [[noreturn]] void fail(const char* key, const char* what) const
    {
        // With record "Server" and key "name" this gives: Server: "name" is missing or not a text.
        throw Error(std::string(m_record) + ": \"" + key + "\" " + what);
    }

    QString requiredText(const Json& json, const char* key) const
    {
        const auto it = json.find(key);
        // A null value is refused here as well, since it is not a string. An empty string passes.
        if (it == json.end() || !it->is_string())
            fail(key, "is missing or not a text");
        return QString::fromStdString(it->template get<std::string>());
    }

    // Absent and null both read as none.
    std::optional<QString> optionalText(const Json& json, const char* key) const
    {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null())
            return std::nullopt;
        if (!it->is_string())
            fail(key, "is not a text");
        return QString::fromStdString(it->template get<std::string>());
    }

    // The fallback covers an absent or null field; a value of the wrong type, such as "true" in
    // quotes or 1, throws instead.
    bool boolOr(const Json& json, const char* key, bool fallback) const
    {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null())
            return fallback;
        if (!it->is_boolean())
            fail(key, "is not a boolean");
        return it->template get<bool>();
    }

    std::optional<Timestamp> optionalTime(const Json& json, const char* key) const
    {
        // A value that is not a string already throws in here, so an empty result means absent or
        // null.
        const auto text = optionalText(json, key);
        if (!text)
            return std::nullopt;
        const auto time = Timestamp::parse(*text);
        if (!time)
            fail(key, "is not an ISO-8601 time");
        return time;
    }

private:
    const char* m_record;
};

// Writing optional fields, and showing them in a record's debug text.
namespace json_fields {

inline nlohmann::ordered_json textOrNull(const std::optional<QString>& text)
{
    return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json(nullptr);
}

inline nlohmann::ordered_json timeOrNull(const std::optional<Timestamp>& time)
{
    return time ? nlohmann::ordered_json(time->toIso8601String().toStdString())
                : nlohmann::ordered_json(nullptr);
}

// For reading by people only: a missing value and the text "null" look the same.
inline QString show(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("null");
}

inline QString show(const std::optional<Timestamp>& time)
{
    return time ? time->toIso8601String() : QStringLiteral("null");
}

inline QString show(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace json_fields

} // namespace quorvanth
