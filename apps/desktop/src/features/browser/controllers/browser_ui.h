#pragma once

#include "features/browser/models/file_item_model.h"
#include "shared/models/server_connection_credentials.h"
#include "shared/services/trust_gate.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorvanth {

// The answer to one overwrite question.
// keepBoth uploads under a free name ("name (1).ext").
enum class OverwriteDecision
{
    replace,
    replaceAll,
    skip,
    keepBoth,
    cancel
};

// A short message under the browser.
struct BrowserMessage
{
    enum class Kind
    {
        plain,
        loading,
        success,
        failure,
        disconnected
    };
    QString text;
    int durationMs = 4000;
    Kind kind = Kind::plain;
    bool operator==(const BrowserMessage&) const = default;
};

// What the SSH console is opened with (the console comes later).
struct SshConsoleRequest
{
    ServerConnectionCredentials server;
    QString serverName;
    QString initialDirectory;
};

// Everything the browser controller asks of the user or the window: dialogs,
// pickers, messages, navigation. The screens implement it; tests script it.
class BrowserUi
{
public:
    using SaveCallback = std::function<QCoro::Task<bool>(QString text)>;
    using ChmodCallback = std::function<QCoro::Task<bool>(int mode)>;

    virtual ~BrowserUi() = default;

    // Asks about a server identity (stores it when accepted).
    virtual QCoro::Task<bool> askTrust(TrustChallenge challenge) = 0;
    // None when the dialog was dismissed.
    virtual QCoro::Task<std::optional<OverwriteDecision>> askOverwrite(QString fileName) = 0;
    // Local paths of the picked files; empty when none.
    virtual QCoro::Task<QStringList> pickFiles() = 0;
    virtual QCoro::Task<std::optional<QString>> pickFolder(QString title,
                                                           std::optional<QString> startFolder) = 0;
    virtual QCoro::Task<std::optional<QString>> askNewFolderName() = 0;
    virtual QCoro::Task<std::optional<QString>> askNewFileName() = 0;
    virtual QCoro::Task<bool> confirmDeleteServer(QString serverName) = 0;
    // Each returns when its view is closed.
    virtual QCoro::Task<void> showImagePreview(QString fileName, std::optional<qint64> fileSize,
                                               QByteArray imageBytes, std::function<void()> onDownload) = 0;
    virtual QCoro::Task<void> showTextPreview(QString text, QString fileName, std::optional<qint64> fileSize,
                                              std::function<void()> onDownload,
                                              std::function<void()> onEdit) = 0;
    virtual QCoro::Task<void> openEditor(QString fileName, QString initialContent, SaveCallback onSave) = 0;
    virtual QCoro::Task<void> showProperties(FileItemModel entry, std::optional<int> itemCount,
                                             ChmodCallback onChmod) = 0;
    virtual QCoro::Task<void> openSshConsole(SshConsoleRequest request) = 0;
    virtual void showMessage(BrowserMessage message) = 0;
    virtual void hideMessage() = 0;
    // Replaces the current route / pushes a route.
    virtual void go(QString location) = 0;
    virtual void push(QString location) = 0;
};

} // namespace quorvanth
