// Remote file actions: each runs busy, then lists the folder again and
// says how it went, through one helper.

#include "features/browser/controllers/browser_controller.h"

#include "features/browser/services/file_operations_service.h"
#include "l10n/app_localizations.h"

namespace quorvanth {

// Both callables are taken by value, so they and whatever their lambdas captured stay in this
// coroutine's frame across the awaits. A coroutine lambda reads its captures from the closure
// object, so the action must outlive its own suspension.
QCoro::Task<void> BrowserController::runFileAction(FileAction action, FailureMessage failed)
{
    QPointer<BrowserController> self(this);
    m_isLoading = true;
    notify();
    BrowserMessage done;
    std::exception_ptr failure;
    // The exception is kept, not handled in the catch block, so success and failure both pass the
    // lifetime check below before anything touches a member.
    try {
        done = co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // The action can outlast the view: self is null once the controller is destroyed, and alive()
    // is false after dispose(). self is tested first because alive() is itself a member call.
    if (!self || !alive())
        co_return;
    if (failure) {
        d.ui->showMessage(failed(reason(failure)));
    } else {
        // Reached only on success; a failed action leaves the shown listing as it was.
        // m_currentPath is read now, so if the user moved on while the action ran, the folder open
        // now is listed.
        co_await listInto(m_currentPath);
        if (!self || !alive())
            co_return;
        if (!done.text.isEmpty())
            d.ui->showMessage(done);
    }
    m_isLoading = false;
    notify();
}

QCoro::Task<void> BrowserController::newFolder()
{
    QPointer<BrowserController> self(this);
    const auto answer = co_await d.ui->askNewFolderName();
    // No answer, or one of blanks only, ends quietly. Otherwise the name is trimmed, so " docs "
    // creates "docs".
    if (!self || !answer || answer->trimmed().isEmpty())
        co_return;
    const auto path = childPathOrRefuse(answer->trimmed());
    if (!path)
        co_return;
    auto files = d.files;
    const QString target = *path;
    const FileAction action = [files, target]() -> QCoro::Task<BrowserMessage> {
        co_await files->createDirectory(target);
        // The empty text makes runFileAction show no message on success.
        co_return BrowserMessage{};
    };
    const FailureMessage failed = [l10n = d.l10n](const QString& why) {
        return BrowserMessage{l10n->router_errorCreatingFolder(why)};
    };
    co_await runFileAction(action, failed);
}

QCoro::Task<void> BrowserController::fileRename(QVFileItemData row, QString newName)
{
    QPointer<BrowserController> self(this);
    if (newName == row.name)
        co_return;
    const auto from = childPathOrRefuse(row.name);
    // The new name is checked only when the old one passed, so one rename shows at most one
    // refusal.
    const auto to = from ? childPathOrRefuse(newName) : std::nullopt;
    if (!from || !to)
        co_return;
    auto files = d.files;
    const QString source = *from;
    const QString target = *to;
    const FileAction action = [files, source, target, l10n = d.l10n,
                               newName]() -> QCoro::Task<BrowserMessage> {
        co_await files->rename(source, target);
        co_return BrowserMessage{l10n->router_renamedTo(newName)};
    };
    const FailureMessage failed = [l10n = d.l10n](const QString& why) {
        return BrowserMessage{l10n->router_errorRenaming(why)};
    };
    co_await runFileAction(action, failed);
}

QCoro::Task<void> BrowserController::fileDelete(QVFileItemData row)
{
    QPointer<BrowserController> self(this);
    const auto path = childPathOrRefuse(row.name);
    if (!path)
        co_return;
    auto files = d.files;
    const QString target = *path;
    const bool folder = row.type == QVFileType::folder;
    const FileAction action = [files, target, folder, l10n = d.l10n,
                               name = row.name]() -> QCoro::Task<BrowserMessage> {
        co_await files->deleteItem(target, folder);
        co_return BrowserMessage{l10n->router_deleted(name)};
    };
    const FailureMessage failed = [l10n = d.l10n](const QString& why) {
        return BrowserMessage{l10n->router_errorDeleting(why)};
    };
    co_await runFileAction(action, failed);
}

QCoro::Task<void> BrowserController::fileExtract(QVFileItemData row)
{
    QPointer<BrowserController> self(this);
    const auto archive = childPathOrRefuse(row.name);
    if (!archive)
        co_return;
    auto files = d.files;
    const QString target = *archive;
    // Copied before the action starts, so opening another folder during a long extraction doesn't
    // move where the files go.
    const QString destination = m_currentPath;
    const FileAction action = [files, target, destination, l10n = d.l10n,
                               name = row.name]() -> QCoro::Task<BrowserMessage> {
        co_await files->extractArchive(target, destination);
        co_return BrowserMessage{l10n->router_extractSuccess(name), 3000, BrowserMessage::Kind::success};
    };
    const FailureMessage failed = [l10n = d.l10n](const QString& why) {
        return BrowserMessage{l10n->router_errorExtracting(why), 5000, BrowserMessage::Kind::failure};
    };
    co_await runFileAction(action, failed);
}

QCoro::Task<void> BrowserController::fileProperties(QVFileItemData row)
{
    QPointer<BrowserController> self(this);
    // Without a connection the listing is stale and nothing can be asked.
    if (!m_isConnected)
        co_return;
    const FileItemModel entry = entryFor(row);
    // Without a path there is nothing to show; childPathOrRefuse is called just for the message it
    // gives when it refuses the name, and its result is dropped.
    if (entry.path.isEmpty()) {
        childPathOrRefuse(row.name);
        co_return;
    }
    // Stays empty for anything but a directory and when listing it throws, which keeps "unknown"
    // apart from an empty folder's 0.
    std::optional<int> count;
    if (entry.type == FileItemType::directory) {
        try {
            count = int((co_await d.files->listDirectory(entry.path)).size());
        } catch (const std::exception&) {
        }
        // The connection is tested again because it may have dropped while the directory was being
        // counted.
        if (!self || !alive() || !m_isConnected)
            co_return;
    }
    bool chmodSupported = false;
    try {
        chmodSupported = d.files->isChmodSupported();
    } catch (const std::exception&) {
    }
    BrowserUi::ChmodCallback onChmod;
    if (chmodSupported) {
        auto files = d.files;
        const QString path = entry.path;
        // A failure reaches the dialog, which says why.
        onChmod = [self, files, path](int mode) -> QCoro::Task<bool> {
            // Works on its own copies of the service and path, so the mode change doesn't need the
            // controller; only the relisting does.
            co_await files->chmod(path, mode);
            if (self && self->alive())
                co_await self->listInto(self->m_currentPath);
            co_return true;
        };
    }
    co_await d.ui->showProperties(entry, count, onChmod);
}

} // namespace quorvanth
