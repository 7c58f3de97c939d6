#pragma once

#include <QString>

#include <optional>

namespace quorvanth::TransferFiles {

// Where a download is written until it is complete: "<target>.part" in the
// target's folder, so a partial file never carries the final name.
QString partPath(const QString& localPath);
// The size of a regular file, or none when it is missing or unreadable.
std::optional<qint64> fileSize(const QString& path);
// "name (1).ext", "name (2).ext"...: the first name in that folder that no
// file has; `path` itself when it is free.
QString uniquePath(const QString& path);
// Gives the completed "<target>.part" its final name and answers the path
// the file now has: the target, replaced when `replace` is set, else a free
// name next to it. Throws std::runtime_error when the rename fails.
QString finishDownload(const QString& localPath, bool replace);

} // namespace quorvanth::TransferFiles
