#pragma once

#include "core/utils/timestamp.h"
#include "features/browser/models/qv_file_item_data.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace quorvanth::screenshots {

// A time this many hours before now.
inline Timestamp hoursAgo(qint64 hours)
{
    return Timestamp::fromMillisecondsSinceEpoch(QDateTime::currentMSecsSinceEpoch() - hours * 3600000);
}

// A row of the file list; names starting with a dot are hidden files.
inline QVFileItemData entry(const char* name, QVFileType type, std::optional<qint64> size, qint64 hours)
{
    return QVFileItemData{QString::fromUtf8(name), type, size, hoursAgo(hours), name[0] == '.'};
}

} // namespace quorvanth::screenshots
