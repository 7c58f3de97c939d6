#pragma once

// The "servers" box and its key; only ServersRepository reads or writes it.
namespace quorvanth::ServersBox {
inline constexpr auto name = "servers";
inline constexpr auto listKey = "servers_list";
} // namespace quorvanth::ServersBox
