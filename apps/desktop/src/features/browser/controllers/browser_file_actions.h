#pragma once

#include "features/browser/controllers/browser_ui.h"
#include "features/browser/models/qv_file_item_data.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace quorvanth {

class BrowserHost;
class FileOperationsService;

// The browser's actions on remote entries of the shown folder: new folder,
// rename, delete, extract and properties. Each runs busy, then the folder is
// listed again and the user told how it went.
//
// A part of the browser controller (its host); UI thread only.
class BrowserFileActions : public QObject
{
public:
    BrowserFileActions(BrowserHost& host, std::shared_ptr<FileOperationsService> files,
                       std::shared_ptr<BrowserUi> ui);

    QCoro::Task<void> newFolder();
    QCoro::Task<void> rename(QVFileItemData row, QString newName);
    // The screen has asked the user (when the confirm-delete setting is on).
    QCoro::Task<void> remove(QVFileItemData row);
    QCoro::Task<void> extract(QVFileItemData row);
    QCoro::Task<void> properties(QVFileItemData row);

private:
    // A file action answers its success message (none when the text is empty).
    using FileAction = std::function<QCoro::Task<BrowserMessage>()>;
    using FailureMessage = std::function<BrowserMessage(const QString& reason)>;
    // Busy while `action` runs; then the folder is listed again and the
    // success message shown, or the failure message with its reason.
    QCoro::Task<void> run(FileAction action, FailureMessage failed);

    BrowserHost& m_host;
    std::shared_ptr<FileOperationsService> m_files;
    std::shared_ptr<BrowserUi> m_ui;
};

} // namespace quorvanth
