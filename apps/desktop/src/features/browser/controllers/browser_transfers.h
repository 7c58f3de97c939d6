#pragma once

#include "features/browser/controllers/server_transfers.h"
#include "features/browser/models/qv_file_item_data.h"
#include "features/settings/models/settings_model.h"
#include "features/transfers/models/transfer_item_data.h"
#include "features/transfers/models/transfer_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quorvanth {

class BrowserHost;
class BrowserUi;
class Clock;
class FolderAccess;
class TransferQueueService;

// The browser's transfers: uploads and downloads of the shown folder through
// the queue, the queue's actions on them, and this server's transfers as the
// queue reports them, for the browser's transfers panel.
//
// A part of the browser controller (its host); UI thread only.
class BrowserTransfers : public QObject
{
public:
    struct Dependencies
    {
        std::shared_ptr<TransferQueueService> queue;
        std::shared_ptr<BrowserUi> ui;
        std::shared_ptr<FolderAccess> folderAccess;
        std::shared_ptr<const Clock> clock;
        std::function<SettingsModel()> settings;
        std::function<QCoro::Task<void>(QString path)> setDefaultDownloadPath;
    };

    BrowserTransfers(BrowserHost& host, Dependencies dependencies);

    // Takes what the queue holds for the server, then follows its updates.
    void start();
    void stop();

    const QList<TransferModel>& transfers() const { return m_transfers.transfers(); }
    QList<TransferItemData> display() const;

    QCoro::Task<void> upload();
    QCoro::Task<void> enqueueUploads(QStringList localPaths);
    // Several entries into one chosen folder: one folder question per batch.
    QCoro::Task<void> download(QList<QVFileItemData> rows);
    void pause(const QString& id);
    void resume(const QString& id);
    void cancel(const QString& id);
    void retry(const QString& id);
    void dismiss(const QString& id);
    void clearCompleted();

private:
    void onTransferUpdates(const QList<TransferModel>& snapshots);
    QCoro::Task<std::optional<QString>> chooseDownloadFolder();

    BrowserHost& m_host;
    Dependencies d;
    ServerTransfers m_transfers;
    QMetaObject::Connection m_subscription;
};

} // namespace quorvanth
