#pragma once

#include "core/utils/timestamp.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace quorvanth::bridge {
struct ApiFileEntry;
}

namespace quorvanth {

enum class FileItemType
{
    file,
    directory,
    symlink,
    unknown
};
QString fileItemTypeName(FileItemType type);

// The nine permission bits of an entry, and its set-user-id, set-group-id
// and sticky bits, which the nine toggles never touch: a permission change
// sends them back as found rather than clearing them.
struct FilePermissions
{
    bool ownerRead = false, ownerWrite = false, ownerExecute = false;
    bool groupRead = false, groupWrite = false, groupExecute = false;
    bool otherRead = false, otherWrite = false, otherExecute = false;
    // 04000 | 02000 | 01000 or none of them.
    quint16 specialBits = 0;

    static constexpr quint32 kSpecialMask = 07000;
    static constexpr quint32 kModeMask = 07777;

    // Bits above 0o7777 (the file type) are ignored.
    static FilePermissions fromOctal(quint32 mode);
    // The mode with the special bits, 0..0o7777.
    int mode() const;
    // The mode in base 8, at least three digits ("644", "007", "4755").
    QString octalText() const;
    // "rwxr-xr--".
    QString toUnixString() const;
    nlohmann::ordered_json toJson() const;

    bool operator==(const FilePermissions&) const = default;
};

// One entry of a remote listing as the browser shows it.
struct FileItemModel
{
    QString name;
    // Absolute; empty when the listed name could not safely name an entry
    // ("." or "..", or with "/" or NUL), so no operation can reach it.
    QString path;
    FileItemType type = FileItemType::file;
    std::optional<qint64> size;
    std::optional<Timestamp> modifiedAt;
    std::optional<FilePermissions> permissions;
    std::optional<QString> owner;
    std::optional<QString> group;
    std::optional<QString> symlinkTarget;
    std::optional<QString> mimeType;
    bool isHidden = false;
    bool isSelected = false;

    // Files only: the lower-cased text after the last "." when that is not
    // the last character (".profile" -> "profile", "README" -> none).
    std::optional<QString> extension() const;
    // The part of `path` before its last "/"; "/" when that is the first
    // character or there is none ("/srv/data" -> "/srv", "/srv" -> "/").
    QString parentPath() const;

    static FileItemModel fromApiFileEntry(const bridge::ApiFileEntry& entry);
    // The MIME type of a file name, by its extension; none when unknown.
    static std::optional<QString> guessMimeType(const QString& name);
    // A listed name that may be joined to its directory to form a path.
    static bool isSafeName(const QString& name);
    // `parent` and `name` joined with one "/"; none for an unsafe name.
    static std::optional<QString> childPath(const QString& parent, const QString& name);

    nlohmann::ordered_json toJson() const;
    QString toString() const;
    bool operator==(const FileItemModel&) const = default;
};

} // namespace quorvanth
