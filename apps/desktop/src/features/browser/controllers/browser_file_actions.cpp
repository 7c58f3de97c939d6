/*
 * Runs the changes a user makes to remote entries (create a folder, rename, delete, extract) and
 * gathers what the properties dialog shows. Each change first has its names turned into paths by
 * the host, which may refuse them, then packs the service call and its failure text into two
 * callables for run(). That helper holds the busy state, awaits the call, and either reports the
 * error or refreshes the listing before any success message. Properties bypasses run(): it only
 * reads, until the dialog calls back to change the mode. The host supplies the path, connection
 * state and texts, and is asked again after awaits whether it is still alive.
 */
#include "features/browser/controllers/browser_file_actions.h"

#include "features/browser/controllers/browser_host.h"
#include "features/browser/services/file_operations_service.h"
#include "l10n/app_localizations.h"

#include <QPointer>

namespace quorvanth {

BrowserFileActions::BrowserFileActions(BrowserHost& host, std::shared_ptr<FileOperationsService> files,
                                       std::shared_ptr<BrowserUi> ui)
    : m_host(host), m_files(std::move(files)), m_ui(std::move(ui))
{
}

// Exceptions from the action end here and become a message through failed, so callers need no try
// block of their own. Busy is set before the first await and cleared last, after the refresh and
// the message.
QCoro::Task<void> BrowserFileActions::run(FileAction action, FailureMessage failed)
{
    QPointer<BrowserFileActions> self(this);
    m_host.setBusy(true);
    BrowserMessage done;
    std::exception_ptr failure;
    try {
        done = co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // BrowserController is the host and holds this object as a member, so a null self also means
    // m_host is gone and must not be touched. Returning with busy still set is harmless, as no
    // view is left to show it.
    if (!self || !m_host.alive())
        co_return;
    if (failure) {
        m_ui->showMessage(failed(m_host.reason(failure, {})));
    } else {
        co_await m_host.refresh();
        // The refresh is another await, so the earlier check no longer holds and is made again.
        if (!self || !m_host.alive())
            co_return;
        if (!done.text.isEmpty())
            m_ui->showMessage(done);
    }
    m_host.setBusy(false);
}

QCoro::Task<void> BrowserFileActions::newFolder()
{
    QPointer<BrowserFileActions> self(this);
    const auto answer = co_await m_ui->askNewFolderName();
    // self comes first in the test because the code below uses m_host, and the dialog may have
    // stayed open until the browser was closed.
    if (!self || !answer || answer->trimmed().isEmpty())
        co_return;
    const auto path = m_host.childPathOrRefuse(answer->trimmed());
    if (!path)
        co_return;
    auto files = m_files;
    const QString target = *path;
    const FileAction action = [files, target]() -> QCoro::Task<BrowserMessage> {
        co_await files->createDirectory(target);
        co_return BrowserMessage{};
    };
    const FailureMessage failed = [l10n = &m_host.l10n()](const QString& why) {
        return BrowserMessage{l10n->router_errorCreatingFolder(why)};
    };
    co_await run(action, failed);
}

QCoro::Task<void> BrowserFileActions::rename(QVFileItemData row, QString newName)
{
    // An unchanged name ends before any check or server call, so confirming "a.txt" as "a.txt"
    // shows nothing and leaves the listing alone.
    if (newName == row.name)
        co_return;
    const auto from = m_host.childPathOrRefuse(row.name);
    const auto to = from ? m_host.childPathOrRefuse(newName) : std::nullopt;
    if (!from || !to)
        co_return;
    auto files = m_files;
    const QString source = *from;
    const QString target = *to;
    // The lambda captures copies and the text catalogue's address, not this: after a suspension it
    // may resume when this object is gone. The shared pointer keeps the service alive until then.
    const FileAction action = [files, source, target, l10n = &m_host.l10n(),
                               newName]() -> QCoro::Task<BrowserMessage> {
        co_await files->rename(source, target);
        co_return BrowserMessage{l10n->router_renamedTo(newName)};
    };
    const FailureMessage failed = [l10n = &m_host.l10n()](const QString& why) {
        return BrowserMessage{l10n->router_errorRenaming(why)};
    };
    co_await run(action, failed);
}

QCoro::Task<void> BrowserFileActions::remove(QVFileItemData row)
{
    const auto path = m_host.childPathOrRefuse(row.name);
    if (!path)
        co_return;
    auto files = m_files;
    const QString target = *path;
    // The service is told whether the entry is a folder from the row's type as it was listed; the
    // server isn't asked again.
    const bool folder = row.type == QVFileType::folder;
    const FileAction action = [files, target, folder, l10n = &m_host.l10n(),
                               name = row.name]() -> QCoro::Task<BrowserMessage> {
        co_await files->deleteItem(target, folder);
        co_return BrowserMessage{l10n->router_deleted(name)};
    };
    const FailureMessage failed = [l10n = &m_host.l10n()](const QString& why) {
        return BrowserMessage{l10n->router_errorDeleting(why)};
    };
    co_await run(action, failed);
}

QCoro::Task<void> BrowserFileActions::extract(QVFileItemData row)
{
    const auto archive = m_host.childPathOrRefuse(row.name);
    if (!archive)
        co_return;
    auto files = m_files;
    const QString target = *archive;
    // Extraction goes to the folder open at this moment, not to one derived from the archive's
    // path.
    const QString destination = m_host.currentPath();
    const FileAction action = [files, target, destination, l10n = &m_host.l10n(),
                               name = row.name]() -> QCoro::Task<BrowserMessage> {
        co_await files->extractArchive(target, destination);
        co_return BrowserMessage{l10n->router_extractSuccess(name), 3000, BrowserMessage::Kind::success};
    };
    const FailureMessage failed = [l10n = &m_host.l10n()](const QString& why) {
        return BrowserMessage{l10n->router_errorExtracting(why), 5000, BrowserMessage::Kind::failure};
    };
    co_await run(action, failed);
}

QCoro::Task<void> BrowserFileActions::properties(QVFileItemData row)
{
    QPointer<BrowserFileActions> self(this);
    // Without a connection the listing is stale and nothing can be asked.
    if (!m_host.isConnected())
        co_return;
    const FileItemModel entry = m_host.entryFor(row);
    if (entry.path.isEmpty()) {
        m_host.childPathOrRefuse(row.name);
        co_return;
    }
    std::optional<int> count;
    if (entry.type == FileItemType::directory) {
        // The count is optional detail, so a listing that throws a std::exception doesn't stop the
        // dialog. A folder with 12 entries gives 12, an empty one 0, a failed listing no value.
        try {
            count = int((co_await m_files->listDirectory(entry.path)).size());
        } catch (const std::exception&) {
        }
        if (!self || !m_host.alive() || !m_host.isConnected())
            co_return;
    }
    // A query that throws counts as unsupported; the dialog then opens with an empty callback.
    bool chmodSupported = false;
    try {
        chmodSupported = m_files->isChmodSupported();
    } catch (const std::exception&) {
    }
    BrowserUi::ChmodCallback onChmod;
    if (chmodSupported) {
        auto files = m_files;
        const QString path = entry.path;
        // A failure reaches the dialog, which says why.
        onChmod = [self, files, path](int mode) -> QCoro::Task<bool> {
            co_await files->chmod(path, mode);
            // Refreshes only while the browser is still open; true is returned either way, since
            // it reports the mode change and not the refresh.
            if (self && self->m_host.alive())
                co_await self->m_host.refresh();
            co_return true;
        };
    }
    co_await m_ui->showProperties(entry, count, onChmod);
}

} // namespace quorvanth
