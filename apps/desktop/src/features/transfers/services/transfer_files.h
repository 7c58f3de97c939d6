#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace quorvanth::TransferFiles {

// Where a download is written until it is complete: "<target>.<id>.part" in
// the target's folder. The transfer's id in the name keeps two downloads of
// one name apart, and a partial file never carries the final name.
QString partPath(const QString& localPath, const QString& transferId);

// A partial file created by this transfer alone.
struct Partial
{
    QString path;
    QString identity; // "<device>:<inode>"
};

// Creates an empty partial file for the transfer that no other file had, in
// the target's folder: "<target>.<id>.part", or with "-1", "-2"... before
// ".part" when that name is taken by a file this transfer did not create.
// The file is marked with the transfer's id where the file system keeps
// extended attributes. Throws std::system_error when the folder takes no
// new file.
Partial createPartial(const QString& localPath, const QString& transferId);

// The partial file this transfer created when no record of it was saved
// (the app ended right after creating it): a file of the transfer's partial
// names that carries the transfer's id as its creator. None otherwise.
std::optional<Partial> findOwnUnrecordedPartial(const QString& localPath, const QString& transferId);

// "<device>:<inode>" of the regular file at path (not following a link), or
// none when there is no such file.
std::optional<QString> identityOf(const QString& path);
// "<device>:<inode>:<size>:<modified, ns>" of the regular file at path
// (following a link, as an upload reads it), or none when there is none.
std::optional<QString> sourceStampOf(const QString& path);
// The size of a regular file, or none when it is missing or unreadable.
std::optional<qint64> fileSize(const QString& path);
// The size of the partial file at path when it is still the one with that
// identity; none otherwise.
std::optional<qint64> ownPartialSize(const QString& path, const QString& identity);
// Removes the partial file at path when it is still the one with that
// identity; any other file of that name is left alone. True when removed.
bool removeOwnPartial(const QString& path, const QString& identity);

// A partial file in a folder that carries a transfer's id as its creator.
struct MarkedPartial
{
    QString path;
    QString identity;
    QString transferId;
};
// The regular files named "*.part" in that folder that carry a creator mark.
std::vector<MarkedPartial> markedPartialsIn(const QString& folder);

// Whether the file at path also has another name (a hard link).
bool hasSecondName(const QString& path);

// Where an upload is written on the server until it is complete, beside its
// target: "<target>.<id>.part", as the engine names it.
QString remotePartPath(const QString& remotePath, const QString& transferId);

// "name (1).ext", "name (2).ext"...: the first name in that folder that no
// file has; `path` itself when it is free.
QString uniquePath(const QString& path);

// Gives the complete partial file its final name and answers the path the
// file now has: the target, replaced when `replace` is set, else a free name
// next to it; an existing file is never replaced otherwise. The partial file
// may still exist afterwards as a second name of the same file (see
// removeOwnPartial). Throws std::system_error when it cannot be done.
QString linkIntoPlace(const QString& partialPath, const QString& localPath, bool replace);

// A finished file in the partial file's folder that is the partial file
// itself (same identity) under another name: the result of a completion
// whose record was not saved yet. None when there is none.
std::optional<QString> findCompletedCopy(const QString& partialPath, const QString& identity);

} // namespace quorvanth::TransferFiles
