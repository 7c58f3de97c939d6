// The sockets of connections in use, so shutdown can cut them: a worker
// blocked on the network then returns at once instead of running on while
// the process ends.
#pragma once

namespace pelarim::live_sockets {

void add(int fd);
void remove(int fd);
// Shuts down every registered socket (both directions).
void cutAll();

}  // namespace pelarim::live_sockets
