#pragma once

#include <string_view>

namespace quorvanth {

// How deep the arrays and objects of JSON text nest, counted by scanning the
// text (brackets inside strings ignored) without building a tree, so a value
// too deep for the recursive JSON operations is found before any of them runs.
// Stops at the first bracket past `limit` and returns limit + 1 then. Text that
// is not JSON gets a number too; parsing it is what tells it is not JSON.
int jsonNestingDepth(std::string_view text, int limit);

} // namespace quorvanth
