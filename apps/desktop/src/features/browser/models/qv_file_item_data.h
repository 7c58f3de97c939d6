#pragma once

#include "core/utils/timestamp.h"

#include <QString>

#include <optional>

namespace quorvanth {

struct FileItemModel;

enum class QVFileType
{
    folder,
    file,
    image,
    document,
    code,
    archive,
    media
};

// One displayed directory entry.
struct QVFileItemData
{
    QString name;
    QVFileType type = QVFileType::file;
    std::optional<qint64> size;
    std::optional<Timestamp> modified;
    bool isHidden = false;

    bool operator==(const QVFileItemData&) const = default;
};

// The display type of an entry: folders, then the file's kind; anything
// else is a plain file.
QVFileType mapFileType(const FileItemModel& item);

QVFileItemData toDisplayRow(const FileItemModel& item);

} // namespace quorvanth
