#include "features/browser/models/qv_file_item_data.h"

#include "features/browser/models/file_item_model.h"

#include <QSet>

namespace quorvanth {

QVFileType mapFileType(const FileItemModel& item)
{
    if (item.type == FileItemType::directory)
        return QVFileType::folder;
    const auto extension = item.extension();
    if (!extension)
        return QVFileType::file;
    static const QList<std::pair<QVFileType, QSet<QString>>> tables{
        {QVFileType::image, {"png", "jpg", "jpeg", "gif", "svg", "webp", "bmp", "ico"}},
        {QVFileType::document, {"pdf", "doc", "docx", "txt", "rtf", "odt", "xls", "xlsx", "ppt", "pptx"}},
        {QVFileType::code, {"dart", "js",  "ts",  "jsx",  "tsx",  "py",  "rb",   "java", "kt",  "swift", "go",
                            "rs",   "c",   "cpp", "h",    "hpp",  "cs",  "php",  "html", "css", "scss",  "sass",
                            "less", "json", "xml", "yaml", "yml", "md",  "sh",   "bash", "zsh", "sql"}},
        {QVFileType::archive, {"zip", "tar", "gz", "rar", "7z", "bz2", "xz"}},
        {QVFileType::media, {"mp3", "wav", "flac", "aac", "ogg", "mp4", "avi", "mkv", "mov", "wmv", "webm"}},
    };
    for (const auto& [type, extensions] : tables) {
        if (extensions.contains(*extension))
            return type;
    }
    return QVFileType::file;
}

QVFileItemData toDisplayRow(const FileItemModel& item)
{
    return QVFileItemData{item.name, mapFileType(item), item.size, item.modifiedAt, item.isHidden};
}

} // namespace quorvanth
