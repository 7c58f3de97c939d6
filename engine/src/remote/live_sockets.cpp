#include "remote/live_sockets.hpp"

#include <mutex>
#include <set>
#include <sys/socket.h>

namespace pelarim::live_sockets {

namespace {
std::mutex g_mutex;
bool g_cut = false;
std::set<int>& sockets()
{
    static auto* s = new std::set<int>();
    return *s;
}
} // namespace

void add(int fd)
{
    if (fd < 0)
        return;
    std::lock_guard lock(g_mutex);
    sockets().insert(fd);
    // A connection made after everything was cut (the engine is ending) is cut
    // as it appears, so that no worker waits on it.
    if (g_cut)
        ::shutdown(fd, SHUT_RDWR);
}

void remove(int fd)
{
    std::lock_guard lock(g_mutex);
    sockets().erase(fd);
}

void cutAll()
{
    std::lock_guard lock(g_mutex);
    g_cut = true;
    for (int fd : sockets())
        ::shutdown(fd, SHUT_RDWR);
}

} // namespace pelarim::live_sockets
