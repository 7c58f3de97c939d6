#pragma once

#include <string_view>

namespace quorvanth {

// How deep the arrays and objects of a JSON text nest (0 for a scalar),
// found by scanning its brackets outside strings, without building a tree:
// callers refuse a text too deep before a parser (or a recursive copy or dump
// of its tree) can run out of stack on it. Stops counting once `stopAbove` is
// passed, so a hostile text costs no more than one scan. The text need not be
// valid JSON; the parser still judges that.
int jsonNestingDepth(std::string_view text, int stopAbove);

// True when the text nests deeper than `limit`.
inline bool jsonNestsDeeperThan(std::string_view text, int limit)
{
    return jsonNestingDepth(text, limit) > limit;
}

} // namespace quorvanth
