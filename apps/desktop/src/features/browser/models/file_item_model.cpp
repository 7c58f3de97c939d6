/*
 * Converts listing entries from the bridge into FileItemModel values and derives permission text,
 * paths, MIME types and JSON from them. fromApiFileEntry is the way in: it checks the name, limits
 * the time and decodes the mode. It shares isSafeName with childPath, so both apply the same rule
 * before a name becomes part of a path.
 */
#include "features/browser/models/file_item_model.h"

#include "features/browser/models/file_kind.h"

#include "bridge_generated/records.h"

#include <QHash>

#include <algorithm>
#include <array>

namespace quorvanth {

namespace {
using Json = nlohmann::ordered_json;

Json textOrNull(const std::optional<QString>& text)
{
    // Both arms must be Json, because the conditional operator needs a common type.
    return text ? Json(text->toStdString()) : Json(nullptr);
}
} // namespace

QString fileItemTypeName(FileItemType type)
{
    // Indexed by the enumerator's value, so the names must keep the order of FileItemType and grow
    // with it.
    static const std::array<const char*, 4> names{"file", "directory", "symlink", "unknown"};
    return QLatin1String(names[size_t(type)]);
}

FilePermissions FilePermissions::fromOctal(quint32 mode)
{
    // The masks run from 0400 (0x100) down to 01. Mode 0755 is 0x1ED, which sets all but the group
    // and other write bits; file type bits, as in 0100644, meet no mask and fall away.
    return FilePermissions{bool(mode & 0x100), bool(mode & 0x80),
                           bool(mode & 0x40),  bool(mode & 0x20),
                           bool(mode & 0x10),  bool(mode & 0x8),
                           bool(mode & 0x4),   bool(mode & 0x2),
                           bool(mode & 0x1),   quint16(mode & kSpecialMask)};
}

int FilePermissions::mode() const
{
    const std::array<bool, 9> bits{ownerRead,    ownerWrite, ownerExecute, groupRead,   groupWrite,
                                   groupExecute, otherRead,  otherWrite,   otherExecute};
    int mode = specialBits & int(kSpecialMask);
    for (size_t i = 0; i < bits.size(); ++i) {
        // The array order has to follow the bits from the top: index 3 (groupRead) gives 0400 >> 3
        // = 040, and index 8 gives 01.
        if (bits[i])
            mode |= 0400 >> i;
    }
    return mode;
}

QString FilePermissions::octalText() const
{
    // Padding only lengthens: 7 becomes "007", while 04755 stays "4755".
    return QString::number(mode(), 8).rightJustified(3, QLatin1Char('0'));
}

QString FilePermissions::toUnixString() const
{
    const std::array<bool, 9> bits{ownerRead,    ownerWrite, ownerExecute, groupRead,   groupWrite,
                                   groupExecute, otherRead,  otherWrite,   otherExecute};
    QString text;
    // The remainder picks r, w or x within each group of three. Special bits do not show, so 04755
    // reads "rwxr-xr-x".
    for (size_t i = 0; i < bits.size(); ++i)
        text += bits[i] ? QLatin1Char("rwx"[i % 3]) : QLatin1Char('-');
    return text;
}

Json FilePermissions::toJson() const
{
    return Json{{"ownerRead", ownerRead}, {"ownerWrite", ownerWrite}, {"ownerExecute", ownerExecute},
                {"groupRead", groupRead}, {"groupWrite", groupWrite}, {"groupExecute", groupExecute},
                {"otherRead", otherRead}, {"otherWrite", otherWrite}, {"otherExecute", otherExecute}};
}

std::optional<QString> FileItemModel::extension() const
{
    if (type != FileItemType::file)
        return std::nullopt;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers no dot at all and a trailing one: "notes." has no extension, while "archive.tar.gz"
    // has "gz".
    if (dot < 0 || dot == name.size() - 1)
        return std::nullopt;
    return name.mid(dot + 1).toLower();
}

QString FileItemModel::parentPath() const
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // An entry of the root (or a bare name) lives in "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

bool FileItemModel::isSafeName(const QString& name)
{
    // A "/" would reach into another folder, ".." would climb out of this one, and a NUL would end
    // the path early in C string calls.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

std::optional<QString> FileItemModel::childPath(const QString& parent, const QString& name)
{
    if (!isSafeName(name))
        return std::nullopt;
    // The root already ends in a slash, so "/" and "srv" give "/srv" and not "//srv".
    return parent.endsWith(QLatin1Char('/')) ? parent + name : parent + QLatin1Char('/') + name;
}

std::optional<QString> FileItemModel::guessMimeType(const QString& name)
{
    const FileKind* kind = fileKindOf(name);
    if (!kind || !kind->mime)
        return std::nullopt;
    return QString::fromLatin1(kind->mime);
}

FileItemModel FileItemModel::fromApiFileEntry(const bridge::ApiFileEntry& entry)
{
    FileItemModel item;
    item.name = entry.name;
    // Shown as listed, but a name that is no plain file name never becomes
    // the path of an operation, whatever the engine let through.
    item.path = isSafeName(entry.name) ? entry.path : QString();
    item.type = entry.isDirectory ? FileItemType::directory : FileItemType::file;
    if (!entry.isDirectory)
        item.size = bridge::toSignedCount(entry.size);
    if (entry.modified) {
        // A hostile time must not overflow on the way to milliseconds.
        constexpr qint64 kLimitSeconds = 8'640'000'000'000; // 100,000,000 days
        // At the limit the milliseconds are 8.64e15, and the microseconds the listing sorts by are
        // 8.64e18, still below the qint64 maximum of about 9.22e18.
        const qint64 seconds = std::clamp(*entry.modified, -kLimitSeconds, kLimitSeconds);
        item.modifiedAt = Timestamp::fromMillisecondsSinceEpoch(seconds * 1000);
    }
    if (entry.permissions)
        item.permissions = FilePermissions::fromOctal(*entry.permissions);
    if (!entry.isDirectory)
        item.mimeType = guessMimeType(entry.name);
    item.isHidden = entry.name.startsWith(QLatin1Char('.'));
    return item;
}

Json FileItemModel::toJson() const
{
    Json json = Json::object();
    json["name"] = name.toStdString();
    json["path"] = path.toStdString();
    json["type"] = fileItemTypeName(type).toStdString();
    // Unset values are written as null rather than left out, so the set of keys is the same for
    // every entry.
    json["size"] = size ? Json(*size) : Json(nullptr);
    json["modifiedAt"] = modifiedAt ? Json(modifiedAt->toIso8601String().toStdString()) : Json(nullptr);
    json["permissions"] = permissions ? permissions->toJson() : Json(nullptr);
    json["owner"] = textOrNull(owner);
    json["group"] = textOrNull(group);
    json["symlinkTarget"] = textOrNull(symlinkTarget);
    json["mimeType"] = textOrNull(mimeType);
    json["isHidden"] = isHidden;
    json["isSelected"] = isSelected;
    return json;
}

QString FileItemModel::toString() const
{
    return QStringLiteral("FileItemModel(") + QString::fromStdString(toJson().dump()) + QLatin1Char(')');
}

} // namespace quorvanth
