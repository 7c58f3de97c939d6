#pragma once

#include <QString>

#include <stdexcept>

namespace quorvanth {

class PlatformDirectoryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The standard directories of the application on Linux (XDG base directories).
// Every function throws PlatformDirectoryError when the directory cannot be
// determined or made usable; the message names the path.
class PlatformDirectories
{
public:
    // The user's documents directory of the app: $XDG_DATA_HOME (~/.local/share).
    static QString documentsDirectory();
    // Where the key-value boxes live: <documents>/quorvanth. Not created here.
    static QString boxDirectory();
    // Application Support: $XDG_DATA_HOME/quorvanth, created 0700 when missing.
    static QString applicationSupportDirectory();
    // The per-user private directory for temporary and cache files
    // ($XDG_CACHE_HOME/quorvanth/tmp): created 0700 when missing, and checked to
    // be a real directory of this user with no access for anybody else, so no
    // temporary file ever lands at a predictable name in a shared directory.
    static QString temporaryDirectory();

    // Creates `path` and any missing parents with mode 0700; existing
    // directories are left as they are.
    static void ensurePrivateDirectory(const QString& path);
};

} // namespace quorvanth
