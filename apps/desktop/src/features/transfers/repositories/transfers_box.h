#pragma once

// The "transfers" box, which start-up opens for the transfer queue.
namespace quorvanth::TransfersBox {
inline constexpr auto name = "transfers";
} // namespace quorvanth::TransfersBox
