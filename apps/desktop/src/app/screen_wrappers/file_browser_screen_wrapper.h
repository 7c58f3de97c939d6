#pragma once

#include "features/servers/models/server_model.h"

#include "core/di/provider_container.h"
#include "features/browser/controllers/browser_ui.h"
#include "features/browser/models/qv_file_item_data.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace quorvanth {

class BrowserController;
class FileBrowserScreen;
class Router;
class ServersNotifier;

// The route "/browser/:serverId": owns the browser controller of one server
// and shows its state in the browser screen, re-applying the screen's
// parameters on every change. It is also the window side of the controller:
// dialogs, pickers, snack bars and navigation.
class FileBrowserScreenWrapper : public QWidget, public BrowserUi
{
    Q_OBJECT
public:
    FileBrowserScreenWrapper(ProviderContainer* container, Router* router, QString serverId, bool autoConnect,
                             QWidget* parent = nullptr);
    ~FileBrowserScreenWrapper() override;

    // Null when the browser's services could not be made (the page says why).
    BrowserController* controller() const { return m_controller; }
    // The browser screen while it is shown; null on the loading, error and
    // connecting pages.
    FileBrowserScreen* screen() const { return m_screen; }

    // --- BrowserUi ---
    QCoro::Task<bool> askTrust(TrustChallenge challenge) override;
    QCoro::Task<std::optional<OverwriteDecision>> askOverwrite(QString fileName) override;
    QCoro::Task<QStringList> pickFiles() override;
    QCoro::Task<std::optional<QString>> pickFolder(QString title,
                                                   std::optional<QString> startFolder) override;
    QCoro::Task<std::optional<QString>> askNewFolderName() override;
    QCoro::Task<std::optional<QString>> askNewFileName() override;
    QCoro::Task<bool> confirmDeleteServer(QString serverName) override;
    QCoro::Task<void> showImagePreview(QString fileName, std::optional<qint64> fileSize,
                                       QByteArray imageBytes, std::function<void()> onDownload) override;
    QCoro::Task<void> showTextPreview(QString text, QString fileName, std::optional<qint64> fileSize,
                                      std::function<void()> onDownload,
                                      std::function<void()> onEdit) override;
    QCoro::Task<void> openEditor(QString fileName, QString initialContent, SaveCallback onSave) override;
    QCoro::Task<void> showProperties(FileItemModel entry, std::optional<int> itemCount,
                                     ChmodCallback onChmod) override;
    QCoro::Task<void> openSshConsole(SshConsoleRequest request) override;
    void showMessage(BrowserMessage message) override;
    void hideMessage() override;
    void copyToClipboard(QString text) override;
    void go(QString location) override;
    void push(QString location) override;

private:
    void apply();
    void showPage(QWidget* page);
    // A failed connection is tried again once the server's saved settings
    // change (the user fixed them through Edit Server).
    void retryAfterServerEdit();

    QPointer<ProviderContainer> m_container;
    QPointer<Router> m_router;
    Watched<ServersNotifier> m_servers;
    BrowserController* m_controller = nullptr;
    QWidget* m_page = nullptr;
    FileBrowserScreen* m_screen = nullptr;
    // The listing's rows, made again only when the listing or the hidden-files
    // setting changed: the controller also changes on every transfer tick.
    const QList<QVFileItemData>& listingRows(bool showHidden);

    QList<FileItemModel> m_rowsOf;
    bool m_rowsShowHidden = true;
    bool m_rowsValid = false;
    QList<QVFileItemData> m_rows;
    enum class Page
    {
        none,
        loading,
        failed,
        connecting,
        screen
    };
    Page m_pageKind = Page::none;
    // The saved server as it was when its connection failed.
    std::optional<ServerModel> m_failedWith;
};

} // namespace quorvanth
