/*
 * Turns a listing entry into the row the browser shows.
 */
#include "features/browser/models/qv_file_item_data.h"

#include "features/browser/models/file_item_model.h"
#include "features/browser/models/file_kind.h"

namespace quorvanth {

QVFileType mapFileType(const FileItemModel& item)
{
    // Decided before the name is looked at, so a folder called "photos.zip" stays a folder.
    if (item.type == FileItemType::directory)
        return QVFileType::folder;
    const FileKind* kind = fileKindOf(item.name);
    return kind ? kind->type : QVFileType::file;
}

QVFileItemData toDisplayRow(const FileItemModel& item)
{
    return QVFileItemData{item.name, mapFileType(item), item.size, item.modifiedAt, item.isHidden};
}

} // namespace quorvanth
