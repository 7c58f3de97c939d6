/*
 * Picks the data directory from the environment and creates it for its owner alone.
 */
#include "data_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>

namespace quorvanth::account {

std::filesystem::path defaultDataDir()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // An empty or relative value falls through to HOME.
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "quorvanth-account";
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        throw std::runtime_error("neither XDG_DATA_HOME nor HOME is set; give --data-dir");
    return std::filesystem::path(home) / ".local" / "share" / "quorvanth-account";
}

void prepareDataDir(const std::filesystem::path& dir)
{
    std::filesystem::create_directories(dir);
    // Applied to a directory that already existed too, whose mode create_directories leaves as it
    // was.
    if (::chmod(dir.c_str(), 0700) != 0)
        throw std::runtime_error("cannot restrict " + dir.string() + " to its owner");
}

} // namespace quorvanth::account
