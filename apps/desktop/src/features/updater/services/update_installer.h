#pragma once

#include <QString>

namespace quorvanth {

// The file-system half of an install: unpacking the artefact beside the
// installed tree and swapping the two trees. Every failure is an UpdateError.
class UpdateInstaller
{
public:
    // Unpacks a tar.xz into `target` (made fresh, 0700 until filled). Refuses
    // the whole archive on the first entry that is absolute, climbs with
    // "..", is a link leading out of the tree, or is not a file, folder or
    // symbolic link; owners are never restored and set-id bits are dropped.
    // A refused archive leaves nothing behind.
    static void extract(const QString& archive, const QString& target);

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
