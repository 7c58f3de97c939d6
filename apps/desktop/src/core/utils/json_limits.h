#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvanth {

// Bounds on the shape of a JSON text from outside. A parser that keeps
// member order looks each new member up among those before it, so one
// object of n members costs n² to build; bounding members per object (and
// the rest) before any tree is built keeps every parse linear in the size.
// Qt-free: the account service checks its request bodies with it too.
struct JsonLimits
{
    int maxDepth = 32;
    std::size_t maxMembers = 256;         // per object
    std::size_t maxElements = 100'000;    // per array
    std::size_t maxStringBytes = 1 << 20; // per string or member name
};

enum class JsonShapeFault
{
    malformed,
    tooDeep,
    tooManyMembers,
    tooManyElements,
    stringTooLong
};

// One pass over the text without building a tree (the scan keeps its own
// stack, so hostile nesting cannot exhaust the thread's); it stops at the
// first bound passed. Nothing when the text is JSON within the limits.
std::optional<JsonShapeFault> jsonShapeFault(std::string_view text, const JsonLimits& limits);

// "nests too deeply", "has an object with too many members", ... for messages.
const char* describeJsonShapeFault(JsonShapeFault fault);

struct BoundedJson
{
    nlohmann::json value; // discarded when refused
    std::optional<JsonShapeFault> fault;
};

// The text parsed into a tree whose objects find members in logarithmic time,
// after the shape check. Member order is not kept: for a caller that needs
// nlohmann::ordered_json, converting this tree copies each object's members
// in key order, in linear time.
BoundedJson parseJsonWithin(std::string_view text, const JsonLimits& limits);

} // namespace quorvanth
