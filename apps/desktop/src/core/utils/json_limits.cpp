/*
 * Checks JSON text against shape limits before a tree is built from it. The parser reports each
 * piece to ShapeCheck, which keeps a stack of open containers with a count for each, and returning
 * false from a handler ends the scan. parseJsonWithin() runs this scan first and builds the tree
 * in a second pass only if no fault was found.
 */
#include "json_limits.h"

#include <string>
#include <vector>

namespace quorvanth {
namespace {

// Counts as it goes and refuses (returns false, which ends the parse) at the
// first bound passed.
class ShapeCheck : public nlohmann::json_sax<nlohmann::json>
{
public:
    explicit ShapeCheck(const JsonLimits& limits) : m_limits(limits) {}

    std::optional<JsonShapeFault> fault;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t& text) override { return fits(text) && value(); }
    bool binary(binary_t&) override { return value(); }

    // The new container is counted in its parent before it is pushed; the other way round, an
    // array would count itself as its own first element.
    bool start_object(std::size_t) override { return value() && open(false); }
    bool key(string_t& name) override
    {
        if (!fits(name))
            return false;
        // Counts keys as they appear, so a repeated name counts twice. With maxMembers at 256, the
        // 257th key is refused.
        if (++m_open.back().count > m_limits.maxMembers)
            return refuse(JsonShapeFault::tooManyMembers);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return value() && open(true); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        // A fault recorded earlier is more exact than "malformed" and is kept.
        if (!fault)
            fault = JsonShapeFault::malformed;
        return false;
    }

private:
    struct Open
    {
        bool array;
        std::size_t count;
    };

    bool refuse(JsonShapeFault why)
    {
        fault = why;
        return false;
    }
    // Every value in an array is one of its elements.
    bool value()
    {
        // Object members are counted in key() and a top-level value has no container, so both pass
        // here uncounted.
        if (!m_open.empty() && m_open.back().array && ++m_open.back().count > m_limits.maxElements)
            return refuse(JsonShapeFault::tooManyElements);
        return true;
    }
    bool fits(const string_t& text)
    {
        // The size is that of the decoded text in bytes, not characters: "é" counts as 2 even when
        // written as an escape.
        return text.size() <= m_limits.maxStringBytes || refuse(JsonShapeFault::stringTooLong);
    }
    bool open(bool array)
    {
        // Checked before the push: with maxDepth at 32, the 33rd open container is refused.
        if (m_open.size() >= std::size_t(m_limits.maxDepth))
            return refuse(JsonShapeFault::tooDeep);
        m_open.push_back({array, 0});
        return true;
    }
    bool close()
    {
        // The parser reports an end only for a container it has opened, so the stack is not empty
        // here.
        m_open.pop_back();
        return true;
    }

    // A reference, so the limits must outlive the check.
    const JsonLimits& m_limits;
    std::vector<Open> m_open;
};

} // namespace

std::optional<JsonShapeFault> jsonShapeFault(std::string_view text, const JsonLimits& limits)
{
    ShapeCheck check(limits);
    // Text left over after the first value also fails the parse.
    if (nlohmann::json::sax_parse(text.begin(), text.end(), &check))
        return std::nullopt;
    return check.fault ? check.fault : JsonShapeFault::malformed;
}

const char* describeJsonShapeFault(JsonShapeFault fault)
{
    switch (fault) {
    case JsonShapeFault::malformed:
        return "is not valid JSON";
    case JsonShapeFault::tooDeep:
        return "nests too deeply";
    case JsonShapeFault::tooManyMembers:
        return "has an object with too many members";
    case JsonShapeFault::tooManyElements:
        return "has an array with too many elements";
    case JsonShapeFault::stringTooLong:
        return "has a text that is too long";
    }
    // Reached for a number that is no enumerator; leaving out a default lets the compiler warn
    // about an unhandled one.
    return "is refused";
}

BoundedJson parseJsonWithin(std::string_view text, const JsonLimits& limits)
{
    // The value starts as discarded and stays so when a fault is found, so callers should look at
    // `fault` before using it.
    BoundedJson result{nlohmann::json(nlohmann::json::value_t::discarded), jsonShapeFault(text, limits)};
    if (!result.fault)
        result.value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    return result;
}

} // namespace quorvanth
