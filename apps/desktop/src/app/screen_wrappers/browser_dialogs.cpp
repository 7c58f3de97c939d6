/*
 * Answers the browser controller's questions with dialogs and pickers over one host widget, and
 * passes its messages and routes to the snack bar host and the router. Each question checks the
 * host, builds its dialog and awaits the answer inside a coroutine. No coroutine here reads a
 * member after its await, so a question under way needs only its own frame and the dialog. Keep it
 * that way when adding one, because the operation that asked may outlive the view.
 */
#include "app/screen_wrappers/browser_dialogs.h"

#include "app/screen_wrappers/server_screen_support.h"
#include "core/di/app_providers.h"
#include "core/di/provider_container.h"
#include "core/layout/snack_bar_host.h"
#include "core/router/router.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/browser/widgets/code_editor_dialog.h"
#include "features/browser/widgets/file_properties_dialog.h"
#include "features/browser/widgets/image_preview_dialog.h"
#include "features/browser/widgets/text_preview_dialog.h"
#include "features/console/views/ssh_console_dialog.h"
#include "features/servers/providers/servers_provider.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/file_chooser.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_input_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace quorvanth {

namespace {

// Where a folder question starts when nothing was chosen before: the
// user's download folder when there is one, else the home folder.
QString defaultDownloadFolder()
{
    // Qt may name a download folder that does not exist on disk, so a path alone is not enough.
    // For example, "/home/u/Downloads" without such a directory gives the home folder, and so does
    // an empty path.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return !downloads.isEmpty() && QFileInfo(downloads).isDir() ? downloads : QDir::homePath();
}

// Fills in what the folder and file questions share. The validator is left to the caller, since
// each question has its own texts for a missing name and for characters that are not allowed.
QVInputDialog::Options newNameOptions(QString title, QString label, QString hint, QString confirmLabel)
{
    QVInputDialog::Options options;
    options.title = std::move(title);
    options.label = std::move(label);
    options.hint = std::move(hint);
    options.confirmLabel = std::move(confirmLabel);
    return options;
}

} // namespace

BrowserDialogs::BrowserDialogs(QWidget* host, ProviderContainer* container, Router* router)
    : m_host(host), m_container(container), m_router(router)
{
}

QCoro::Task<bool> BrowserDialogs::askTrust(TrustChallenge challenge)
{
    // The weak pointer is read once into a local, so the test and the use below concern the same
    // widget. A missing host or container counts as a refusal of the trust question.
    QWidget* host = m_host;
    if (!host || !m_container)
        co_return false;
    // Kept as a local so that the callable lives in the coroutine frame until the answer arrives.
    // If it wraps a coroutine lambda, that lambda's captures last only as long as the callable
    // does.
    const TrustPrompt prompt = (*m_container->read(trustPromptFactoryProvider.ref()))(host);
    co_return co_await prompt(std::move(challenge));
}

// Asks what to do with a file that exists already. The choices are listed once, and both the
// buttons and their handlers are made from that list, so a new decision needs one more row and
// nothing else here.
QCoro::Task<std::optional<OverwriteDecision>> BrowserDialogs::askOverwrite(QString fileName)
{
    QWidget* host = m_host;
    if (!host)
        co_return std::nullopt;
    const AppLocalizations& l10n = AppLocalizations::of(host);
    QVDialog::Options options;
    options.title = l10n.dialog_overwrite_title();
    options.message = l10n.dialog_overwrite_message(fileName);
    struct Choice
    {
        QString label;
        QVButtonVariant variant;
        OverwriteDecision decision;
    };
    const QList<Choice> choices{
        {l10n.common_cancel(), QVButtonVariant::ghost, OverwriteDecision::cancel},
        {l10n.dialog_overwrite_skip(), QVButtonVariant::secondary, OverwriteDecision::skip},
        {l10n.dialog_overwrite_keepBoth(), QVButtonVariant::secondary, OverwriteDecision::keepBoth},
        {l10n.dialog_overwrite_replaceAll(), QVButtonVariant::secondary, OverwriteDecision::replaceAll},
        {l10n.dialog_overwrite_replace(), QVButtonVariant::primary, OverwriteDecision::replace},
    };
    // The typed list is kept beside options.actions because the handlers need setOnPressed() and
    // can only be attached once the dialog they capture exists. Both lists hold the same buttons
    // in the order of `choices`, which is why one index serves for button and decision.
    QList<QVButton*> buttons;
    for (const Choice& choice : choices)
        buttons << new QVButton(choice.label, choice.variant, QVButtonSize::medium);
    options.actions = QList<QWidget*>(buttons.cbegin(), buttons.cend());
    options.width = 600;
    auto* dialog = new QVDialog(std::move(options), host);
    dialog->setObjectName(QStringLiteral("overwriteDialog"));
    for (qsizetype i = 0; i < choices.size(); ++i) {
        // The decision travels through the dialog's QVariant as an int and is cast back after the
        // await, so the enum needs no registration with Qt's meta-type system.
        const int value = int(choices[i].decision);
        buttons[i]->setOnPressed([dialog, value] { dialog->finish(QVariant(value)); });
    }
    const QVariant answer = co_await QVDialog::open(host, dialog);
    // Each button finishes with a valid variant, so an invalid one means the dialog closed without
    // a button. The caller can tell this from the Cancel button: that gives
    // OverwriteDecision::cancel, this gives nullopt.
    if (!answer.isValid())
        co_return std::nullopt;
    co_return std::optional<OverwriteDecision>(OverwriteDecision(answer.toInt()));
}

QCoro::Task<QStringList> BrowserDialogs::pickFiles()
{
    QWidget* host = m_host;
    if (!host)
        co_return QStringList();
    // Parented to the window rather than to the host: when the host is a page inside a window,
    // removing that page alone does not destroy the open chooser.
    auto* dialog = new QFileDialog(host->window());
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // Not the process's working directory, which means nothing to a user.
    dialog->setDirectory(QDir::homePath());
    co_return co_await chooseFiles(dialog);
}

QCoro::Task<std::optional<QString>> BrowserDialogs::pickFolder(QString title,
                                                               std::optional<QString> startFolder)
{
    QWidget* host = m_host;
    if (!host)
        co_return std::nullopt;
    auto* dialog = new QFileDialog(host->window(), title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // Only an absent `startFolder` leads to the default; a given one is passed on unchanged.
    dialog->setDirectory(startFolder ? *startFolder : defaultDownloadFolder());
    const QStringList chosen = co_await chooseFiles(dialog);
    // The caller gets either a nonempty path or nullopt, never an empty string to test for.
    if (chosen.isEmpty() || chosen.constFirst().isEmpty())
        co_return std::nullopt;
    co_return chosen.constFirst();
}

QCoro::Task<std::optional<QString>> BrowserDialogs::askNewFolderName()
{
    QWidget* host = m_host;
    if (!host)
        co_return std::nullopt;
    const AppLocalizations& l10n = AppLocalizations::of(host);
    QVInputDialog::Options options = newNameOptions(l10n.folder_newFolder(), l10n.folder_folderName(),
                                                    l10n.folder_folderNameHint(), l10n.common_create());
    options.validator = newNameValidator(l10n.folder_nameRequired(), l10n.folder_nameInvalidChars());
    co_return co_await QVInputDialog::show(host, std::move(options));
}

QCoro::Task<std::optional<QString>> BrowserDialogs::askNewFileName()
{
    QWidget* host = m_host;
    if (!host)
        co_return std::nullopt;
    const AppLocalizations& l10n = AppLocalizations::of(host);
    QVInputDialog::Options options = newNameOptions(l10n.browser_newFile(), l10n.browser_fileName(),
                                                    l10n.browser_fileNameHint(), l10n.common_create());
    options.validator = newNameValidator(l10n.validation_nameRequired(), l10n.validation_nameInvalidChars());
    co_return co_await QVInputDialog::show(host, std::move(options));
}

QCoro::Task<bool> BrowserDialogs::confirmDeleteServer(QString serverName)
{
    QWidget* host = m_host;
    if (!host)
        co_return false;
    co_return co_await confirmServerDeletion(host, std::move(serverName));
}

QCoro::Task<void> BrowserDialogs::showImagePreview(QString fileName, std::optional<qint64> fileSize,
                                                   QByteArray imageBytes, std::function<void()> onDownload)
{
    QWidget* host = m_host;
    if (!host)
        co_return;
    co_await showImagePreviewDialog(host, std::move(fileName), fileSize, std::move(imageBytes),
                                    std::move(onDownload));
}

QCoro::Task<void> BrowserDialogs::showTextPreview(QString text, QString fileName,
                                                  std::optional<qint64> fileSize,
                                                  std::function<void()> onDownload,
                                                  std::function<void()> onEdit)
{
    QWidget* host = m_host;
    if (!host)
        co_return;
    co_await showTextPreviewDialog(host, std::move(text), std::move(fileName), fileSize,
                                   std::move(onDownload), std::move(onEdit));
}

QCoro::Task<void> BrowserDialogs::openEditor(QString fileName, QString initialContent, SaveCallback onSave)
{
    QWidget* host = m_host;
    if (!host)
        co_return;
    co_await showCodeEditorDialog(host, std::move(fileName), std::move(initialContent), std::move(onSave));
}

QCoro::Task<void> BrowserDialogs::showProperties(FileItemModel entry, std::optional<int> itemCount,
                                                 ChmodCallback onChmod)
{
    QWidget* host = m_host;
    if (!host)
        co_return;
    co_await showFilePropertiesDialog(host, std::move(entry), itemCount, std::move(onChmod));
}

QCoro::Task<void> BrowserDialogs::openSshConsole(SshConsoleRequest request)
{
    QWidget* host = m_host;
    // The container supplies the trust prompt, the box store and the engine, so without it the
    // console cannot be opened and the request is dropped.
    if (!host || !m_container)
        co_return;
    ConsoleParams params{request.server, request.serverName, request.initialDirectory};
    const TrustPrompt prompt = (*m_container->read(trustPromptFactoryProvider.ref()))(host);
    // The dialog receives only the bare pointer, so this local holds the store until the awaited
    // dialog has closed.
    const auto boxes = m_container->read(boxStoreProvider.ref());
    co_await SshConsoleDialog::show(host, std::move(params), m_container->read(engineApiProvider.ref()),
                                    prompt, boxes.get());
}

void BrowserDialogs::showMessage(BrowserMessage message)
{
    // The host may be gone, or have no snack bar host around it; the message is then dropped, as
    // nobody could see it.
    SnackBarHost* bars = m_host ? SnackBarHost::of(m_host) : nullptr;
    if (!bars)
        return;
    SnackBar bar;
    bar.message = message.text;
    bar.duration = std::chrono::milliseconds(message.durationMs);
    // There is no default case, so that a compiler's switch warning can point to a message kind
    // that was added but not mapped here.
    switch (message.kind) {
    case BrowserMessage::Kind::plain:
        bar.kind = SnackBarKind::plain;
        break;
    case BrowserMessage::Kind::success:
        bar.kind = SnackBarKind::success;
        break;
    case BrowserMessage::Kind::failure:
        bar.kind = SnackBarKind::failure;
        break;
    case BrowserMessage::Kind::disconnected:
        bar.kind = SnackBarKind::disconnected;
        break;
    case BrowserMessage::Kind::loading:
        bar.kind = SnackBarKind::loading;
        break;
    }
    // A loading message stands until hideMessage(): queued behind another
    // bar, hideMessage() would hide that one and leave it standing.
    if (message.kind == BrowserMessage::Kind::loading)
        bars->showSnackBarNow(std::move(bar));
    else
        bars->showSnackBar(std::move(bar));
}

void BrowserDialogs::hideMessage()
{
    // Acts on the bar now showing, whatever its kind; nothing ties the call to a particular
    // message, so it belongs after the loading message it is meant to end.
    if (SnackBarHost* bars = m_host ? SnackBarHost::of(m_host) : nullptr)
        bars->hideCurrent();
}

void BrowserDialogs::go(QString location)
{
    // The host is tested although the router does not need it: an operation that ends after its
    // view has gone must not move the user away from the page shown by then.
    if (m_host && m_router)
        m_router->go(location);
}

void BrowserDialogs::push(QString location)
{
    if (m_host && m_router)
        m_router->push(location);
}

} // namespace quorvanth
