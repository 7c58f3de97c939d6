#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace quorvanth {

// The file-system half of an install: unpacking the artefact beside the
// installed tree and swapping the two trees. Every failure is an UpdateError.
class UpdateInstaller
{
public:
    // How much an archive may unpack to; past either, unpacking stops.
    struct Limits
    {
        qint64 maxBytes = 0;
        qint64 maxEntries = 0;
        // The larger of 8 times the artefact and 2 GiB, and 100,000 entries.
        static Limits forArchiveOf(qint64 archiveBytes);
    };

    // Unpacks a tar.xz into `target` (made fresh, 0700 until filled). Refuses
    // the whole archive on the first entry that is absolute, climbs with
    // "..", or is not a file, folder or symbolic link, when it unpacks past
    // its limits (by default those of its size), and when any link, followed
    // as the kernel follows it, leads out of the tree or does not end. Owners
    // are never restored and set-id bits are dropped. A refused archive
    // leaves nothing behind.
    // The bytes unpacked are hashed as they are read; `acceptDigest` is given
    // their SHA-256 once the archive is through, and the unpacked tree is
    // refused unless it accepts it: what was verified before unpacking may
    // have been changed since.
    static void extract(const QString& archive, const QString& target,
                        const std::function<bool(const QByteArray& sha256)>& acceptDigest,
                        std::optional<Limits> limits = std::nullopt);

    // Fails unless `relative` resolves, inside `tree`, to an executable
    // regular file.
    static void requireProgram(const QString& tree, const QString& relative);

    // Whether the user may replace the tree: a probe file can be written
    // beside it and the tree itself is writable.
    static bool canReplace(const QString& installDirectory);

    // Puts `staged` in place of `installed` at once (an exchange of the two
    // names), or where the file system cannot, by two renames that are
    // rolled back when the second fails. Afterwards `staged` names the old
    // tree.
    static void swap(const QString& installed, const QString& staged);

    // Flushes the file system holding `path`.
    static void sync(const QString& path);
};

} // namespace quorvanth
