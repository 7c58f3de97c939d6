#pragma once

#include "features/browser/controllers/browser_ui.h"

#include <QPointer>
#include <QWidget>

namespace quorvanth {

class ProviderContainer;
class Router;

// The window side of the browser controller: dialogs, pickers, snack bars
// and navigation, shown over `host`. Once the host is gone every question
// gets a harmless answer (no, none, nothing), since a running operation may
// outlive the view.
class BrowserDialogs final : public BrowserUi
{
public:
    BrowserDialogs(QWidget* host, ProviderContainer* container, Router* router);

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
    void go(QString location) override;
    void push(QString location) override;

private:
    QPointer<QWidget> m_host;
    QPointer<ProviderContainer> m_container;
    QPointer<Router> m_router;
};

} // namespace quorvanth
