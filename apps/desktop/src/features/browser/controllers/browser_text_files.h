#pragma once

#include "features/browser/models/qv_file_item_data.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace quorvanth {

class BrowserHost;
class BrowserUi;
class FileOperationsService;
class FilePreviewService;
class PrivateCacheDir;

// The browser's remote text files: a new file, previews, and editing, all
// saved back through one upload helper.
//
// A part of the browser controller (its host); UI thread only.
class BrowserTextFiles : public QObject
{
public:
    struct Dependencies
    {
        std::shared_ptr<FileOperationsService> files;
        std::shared_ptr<FilePreviewService> previews;
        std::shared_ptr<PrivateCacheDir> privateFiles;
        std::shared_ptr<BrowserUi> ui;
        // Downloads an entry of the shown folder (a preview's Download).
        std::function<QCoro::Task<void>(QVFileItemData row)> download;
    };

    BrowserTextFiles(BrowserHost& host, Dependencies dependencies);

    QCoro::Task<void> newFile();
    QCoro::Task<void> preview(QVFileItemData row);
    QCoro::Task<void> edit(QVFileItemData row);

private:
    BrowserHost& m_host;
    Dependencies d;
};

} // namespace quorvanth
