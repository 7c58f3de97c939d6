#pragma once

#include <functional>

namespace quorvanth::TransferFiles {

// Replaces link(2) for tests that need a file system without hard links;
// an empty function restores the real call.
void setLinkForTesting(std::function<int(const char*, const char*)> link);

} // namespace quorvanth::TransferFiles
