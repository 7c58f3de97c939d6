#pragma once

#include "features/browser/controllers/browser_file_actions.h"
#include "features/browser/controllers/browser_host.h"
#include "features/browser/controllers/browser_text_files.h"
#include "features/browser/controllers/browser_transfers.h"
#include "features/browser/controllers/browser_ui.h"
#include "features/browser/models/browser_listing.h"
#include "features/browser/models/folder_tree.h"
#include "features/browser/models/remote_path.h"
#include "features/settings/models/settings_model.h"
#include "features/transfers/models/transfer_item_data.h"
#include "features/transfers/models/transfer_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvanth {

class AppLocalizations;
class Clock;
class ConnectionService;
class FileOperationsService;
class FilePreviewService;
class FolderAccess;
class KeychainService;
class PrivateCacheDir;
class ServerConnectionManager;
class TransferQueueService;
struct ConnectionEvent;
struct ServerModel;

struct BrowserControllerDependencies
{
    std::shared_ptr<ConnectionService> connections;
    std::shared_ptr<ServerConnectionManager> connectionManager;
    std::shared_ptr<FileOperationsService> files;
    std::shared_ptr<TransferQueueService> transfers;
    std::shared_ptr<KeychainService> keychain;
    std::shared_ptr<FilePreviewService> previews;
    std::shared_ptr<FolderAccess> folderAccess;
    std::shared_ptr<PrivateCacheDir> privateFiles;
    std::shared_ptr<const Clock> clock;
    std::shared_ptr<BrowserUi> ui;
    const AppLocalizations* l10n = nullptr;
    // The saved servers as they are now (empty while they load).
    std::function<QList<ServerModel>()> servers;
    std::function<QCoro::Task<void>(QString id)> removeServer;
    std::function<SettingsModel()> settings;
    std::function<QCoro::Task<void>(QString path)> setDefaultDownloadPath;
    // Whether the user is signed in; none counts as signed in.
    std::function<bool()> isLoggedIn;
};

// Everything the browser of one server does, without widgets: the connection
// through the trust gate, listings with sort and hidden files, the folder
// tree, navigation, uploads and downloads through the queue,
// file and server actions, previews and editing. Views show its state and
// call its operations; `changed` follows every change of state.
//
// It keeps the connection, the listing, the folder tree and the server
// actions; its parts do the rest and reach it through BrowserHost: this
// server's transfers (BrowserTransfers), the remote file actions
// (BrowserFileActions) and remote text files (BrowserTextFiles).
//
// UI thread only. After dispose() (the view is gone) no operation changes
// anything.
class BrowserController : public QObject, private BrowserHost
{
    Q_OBJECT
public:
    BrowserController(BrowserControllerDependencies dependencies, QString serverId, bool autoConnect,
                      QObject* parent = nullptr);
    ~BrowserController() override;

    // After the first frame: connects when asked to, and follows the queue.
    void start();
    void dispose();

    // --- State ---
    const QString& serverId() const override { return m_serverId; }
    const QString& currentPath() const override { return m_currentPath; }
    bool isLoading() const { return m_isLoading; }
    bool isConnecting() const { return m_isConnecting; }
    bool isConnected() const override { return m_isConnected; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const QList<FileItemModel>& files() const override { return m_listing.entries(); }
    // The rows: sorted, hidden files as the setting says (the screen's
    // search narrows them further).
    const BrowserListing& listing() const { return m_listing; }
    // Grows with every listing shown, the same rows listed again included.
    quint64 listingGeneration() const { return m_listingGeneration; }
    // The order asked for; a large listing shows it once re-sorted on a
    // worker.
    const BrowserSort& sort() const { return m_sort; }
    QList<QVFileItemData> displayFiles() const { return m_listing.rows(); }
    const QList<FolderTreeItem>& folderTree() const { return m_tree.items(); }
    const QList<TransferModel>& serverTransfers() const { return m_transfers.transfers(); }
    QList<TransferItemData> transfersDisplay() const { return m_transfers.display(); }
    // The saved servers for the sidebar; none while the user is signed out.
    QList<BrowserServerItem> serverItems() const;
    bool canExtractArchives() const;
    bool isSshConsoleSupported() const;
    bool isNodeJsSupported() const { return isSshConsoleSupported(); }

    // --- Listing ---
    QCoro::Task<void> initializeConnection();
    QCoro::Task<void> refresh() override;
    // Opens a folder; the screen's back and up buttons open the parent.
    QCoro::Task<void> navigate(QString path);
    QCoro::Task<void> folderExpand(QString path);
    void setSort(BrowserSort sort);
    // Re-reads the hidden-files setting.
    void settingsChanged();
    // The catalogue of the messages from now on (the language changed).
    void setLocalizations(const AppLocalizations* l10n) { d.l10n = l10n; }

    // --- Transfers ---
    QCoro::Task<void> upload() { return m_transfers.upload(); }
    QCoro::Task<void> filesDropped(QStringList localPaths)
    {
        return m_transfers.enqueueUploads(std::move(localPaths));
    }
    QCoro::Task<void> fileDownload(QVFileItemData row) { return m_transfers.download({std::move(row)}); }
    // Double click and Enter: a folder opens by its child path (an unsafe
    // name is refused with its message), anything else downloads.
    QCoro::Task<void> fileOpen(QVFileItemData row);
    // Several entries into one chosen folder: one folder question per batch.
    QCoro::Task<void> fileDownloads(QList<QVFileItemData> rows)
    {
        return m_transfers.download(std::move(rows));
    }
    void transferPause(const QString& id) { m_transfers.pause(id); }
    void transferResume(const QString& id) { m_transfers.resume(id); }
    void transferCancel(const QString& id) { m_transfers.cancel(id); }
    // A failed or cancelled transfer: enqueued again, or taken out of the
    // history (what it left goes with it).
    void transferRetry(const QString& id) { m_transfers.retry(id); }
    void transferDismiss(const QString& id) { m_transfers.dismiss(id); }
    void clearCompleted() { m_transfers.clearCompleted(); }

    // --- File and server actions ---
    QCoro::Task<void> newFolder() { return m_fileActions.newFolder(); }
    QCoro::Task<void> newFile() { return m_textFiles.newFile(); }
    QCoro::Task<void> fileRename(QVFileItemData row, QString newName)
    {
        return m_fileActions.rename(std::move(row), std::move(newName));
    }
    // The screen has asked the user (when the confirm-delete setting is on).
    QCoro::Task<void> fileDelete(QVFileItemData row) { return m_fileActions.remove(std::move(row)); }
    QCoro::Task<void> fileExtract(QVFileItemData row) { return m_fileActions.extract(std::move(row)); }
    QCoro::Task<void> fileProperties(QVFileItemData row) { return m_fileActions.properties(std::move(row)); }
    QCoro::Task<void> openSshConsole();
    QCoro::Task<void> serverDisconnect(QString serverId);
    QCoro::Task<void> serverDelete(QString serverId);
    void serverEdit(const QString& serverId);
    // Plain moves of the router.
    void serverSelected(QString serverId);
    void addServer();
    void openSettings();
    void openNodeJs();

    // --- Previews and editing ---
    QCoro::Task<void> filePreview(QVFileItemData row) { return m_textFiles.preview(std::move(row)); }
    QCoro::Task<void> fileEdit(QVFileItemData row) { return m_textFiles.edit(std::move(row)); }

Q_SIGNALS:
    void changed();

private:
    // --- BrowserHost ---
    bool alive() const override { return !m_disposed; }
    const AppLocalizations& l10n() const override { return *d.l10n; }
    FileItemModel entryFor(const QVFileItemData& row) const override;
    std::optional<QString> childPathOrRefuse(const QString& name) override;
    QString reason(std::exception_ptr error, const QString& path = {}) const override;
    void message(BrowserMessage shown) override;
    void setBusy(bool busy) override;
    void notify() override { Q_EMIT changed(); }

    void onConnectionEvent(const ConnectionEvent& event);
    // Lists the server's start directory, or "/" when that fails; true
    // when a listing was shown.
    QCoro::Task<bool> loadInitialDirectory();
    std::optional<ServerModel> findServer(const QString& id) const;
    void message(const QString& text, int durationMs = 4000,
                 BrowserMessage::Kind kind = BrowserMessage::Kind::plain);
    // Lists a folder; true when this request was the latest and its
    // listing is now shown.
    QCoro::Task<bool> listInto(QString path);
    // Brings the shown listing to the asked sort and hidden-files setting: at
    // once for a small one, on a worker for a large one.
    void arrange();
    QCoro::Task<void> arrangeOnWorker();
    // Shows no listing; the old one is freed on a worker.
    void dropListing();

    BrowserControllerDependencies d;
    QString m_serverId;
    bool m_autoConnect = true;
    bool m_disposed = false;

    QString m_currentPath = QStringLiteral("/");
    bool m_isLoading = false;
    bool m_isConnecting = false;
    bool m_isConnected = false;
    std::optional<QString> m_errorMessage;
    BrowserListing m_listing;
    BrowserSort m_sort;
    bool m_showHidden = true;
    // Counts every change of the shown listing: a worker's re-sort of an
    // earlier one is dropped.
    quint64 m_listingGeneration = 0;
    FolderTree m_tree;
    BrowserTransfers m_transfers;
    BrowserFileActions m_fileActions;
    BrowserTextFiles m_textFiles;
    // Only the latest listing request may set the shown folder.
    quint64 m_listingRequest = 0;
    QMetaObject::Connection m_connectionSubscription;
};

} // namespace quorvanth
