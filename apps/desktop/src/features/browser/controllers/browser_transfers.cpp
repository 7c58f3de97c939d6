/*
 * Puts uploads and downloads of the shown folder on the transfer queue and keeps a local list of
 * this server's transfers for the panel. `start` takes in what the queue holds and then
 * subscribes; later changes come back through `onTransferUpdates`, which updates the list,
 * notifies the view and lists the folder again after a completion. Uploads settle name clashes
 * before they are queued, and downloads settle one target folder per batch. Pausing, resuming,
 * cancelling and retrying go to the queue alone, while dismissing and clearing also edit the local
 * list.
 */
#include "features/browser/controllers/browser_transfers.h"

#include "core/utils/clock.h"
#include "core/utils/detached_task.h"
#include "core/utils/log_categories.h"
#include "features/browser/controllers/browser_host.h"
#include "features/browser/services/folder_access.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "l10n/app_localizations.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

namespace quorvanth {

namespace {

// A local name that is not in `taken`: "name (1).ext", "name (2).ext", ...
QString freeName(const QString& name, const QSet<QString>& taken)
{
    // Only the last extension is split off, and a leading dot does not start one: "a.tar.gz" gives
    // "a.tar (1).gz", ".profile" gives ".profile (1)".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
        if (!taken.contains(candidate))
            return candidate;
    }
}

} // namespace

BrowserTransfers::BrowserTransfers(BrowserHost& host, Dependencies dependencies)
    : m_host(host), d(std::move(dependencies))
{
}

void BrowserTransfers::start()
{
    // Call `stop` before starting again: a second connection would deliver each update twice, and
    // `m_subscription` would hold only the newer one.
    m_transfers.gather(*d.queue, m_host.serverId());
    if (!m_transfers.isEmpty())
        m_host.notify();
    m_subscription = connect(d.queue.get(), &TransferQueueService::transferUpdates, this,
                             &BrowserTransfers::onTransferUpdates);
}

void BrowserTransfers::stop()
{
    // Ends the updates but keeps the gathered transfers. Before the first `start` the connection
    // is empty and this does nothing.
    QObject::disconnect(m_subscription);
}

void BrowserTransfers::onTransferUpdates(const QList<TransferModel>& snapshots)
{
    if (!m_host.alive())
        return;
    bool completed = false;
    // False when no snapshot belongs to this server, so other servers' transfers cause neither a
    // repaint nor a new listing.
    if (!m_transfers.apply(snapshots, m_host.serverId(), &completed))
        return;
    m_host.notify();
    // A finished upload or download may have changed the shown folder.
    if (completed && m_host.isConnected())
        runDetached(m_host.refresh(), qvBrowser(), QStringLiteral("Refreshing after a transfer"));
}

QList<TransferItemData> BrowserTransfers::display() const
{
    return m_transfers.display(d.queue->maxRetryAttempts());
}

QCoro::Task<void> BrowserTransfers::upload()
{
    QPointer<BrowserTransfers> self(this);
    const QStringList picked = co_await d.ui->pickFiles();
    if (!self || picked.isEmpty())
        co_return;
    co_await enqueueUploads(picked);
}

QCoro::Task<void> BrowserTransfers::enqueueUploads(QStringList localPaths)
{
    QPointer<BrowserTransfers> self(this);
    // Read once, so a change of the setting while a question is open does not affect the rest of
    // the batch.
    const bool confirm = d.settings().confirmOverwrite;
    // Asked about: names on the server and names an answer chose. Taken (no
    // kept-both name may reuse them): those and every name queued here.
    QSet<QString> asked;
    for (const FileItemModel& entry : m_host.files())
        asked.insert(entry.name);
    QSet<QString> taken = asked;
    bool replaceAll = false;
    for (const QString& localPath : localPaths) {
        const QFileInfo info(localPath);
        // Folders and paths that no longer exist are passed over without a message.
        if (!info.exists() || info.isDir())
            continue;
        QString name = info.fileName();
        if (confirm && !replaceAll && asked.contains(name)) {
            if (!self || !m_host.alive())
                co_return;
            // A dismissed dialog counts as cancel. That ends the batch, but files queued before it
            // stay queued.
            const OverwriteDecision decision =
                (co_await d.ui->askOverwrite(name)).value_or(OverwriteDecision::cancel);
            if (!self)
                co_return;
            switch (decision) {
            case OverwriteDecision::cancel:
                co_return;
            case OverwriteDecision::skip:
                continue;
            case OverwriteDecision::replaceAll:
                replaceAll = true;
                break;
            case OverwriteDecision::keepBoth:
                // With "a.txt" and "a (1).txt" listed, "a.txt" becomes "a (2).txt". The new name
                // joins `asked`, so a later picked file really called "a (2).txt" raises a
                // question instead of silently replacing this one.
                name = freeName(name, taken);
                asked.insert(name);
                break;
            case OverwriteDecision::replace:
                break;
            }
        }
        const auto remotePath = FileItemModel::childPath(m_host.currentPath(), name);
        if (!remotePath)
            continue;
        // Queued names are not listed on the server yet. If "a (1).txt" was queued first, keeping
        // both for "a.txt" must move on to "a (2).txt".
        taken.insert(name);
        d.queue->enqueue(
            TransferModel::upload(*d.clock, name, localPath, *remotePath, m_host.serverId(), info.size()));
    }
}

QCoro::Task<std::optional<QString>> BrowserTransfers::chooseDownloadFolder()
{
    QPointer<BrowserTransfers> self(this);
    const SettingsModel settings = d.settings();
    const QString saved = settings.defaultDownloadPath.value_or(QString());
    const QString title = m_host.l10n().router_selectDownloadLocation();
    // The saved folder is used without a question only while it can be written to. Otherwise the
    // picker opens there and its answer becomes the new default; the plain question at the end
    // leaves the default alone.
    if (!saved.isEmpty() && !settings.askDownloadLocation) {
        if (d.folderAccess->canWrite(saved))
            co_return saved;
        if (!self || !m_host.alive())
            co_return std::nullopt;
        const auto picked = co_await d.ui->pickFolder(title, saved);
        if (!picked || !self)
            co_return std::nullopt;
        co_await d.setDefaultDownloadPath(*picked);
        d.folderAccess->remember(*picked);
        co_return picked;
    }
    co_return co_await d.ui->pickFolder(title, std::nullopt);
}

QCoro::Task<void> BrowserTransfers::download(QList<QVFileItemData> rows)
{
    QPointer<BrowserTransfers> self(this);
    QList<QVFileItemData> usable;
    for (const QVFileItemData& row : rows) {
        // A refused name drops only its own row, and the rest of the batch goes on.
        if (m_host.childPathOrRefuse(row.name))
            usable << row;
    }
    if (usable.isEmpty())
        co_return;
    // One folder question for the whole batch.
    const auto folder = co_await chooseDownloadFolder();
    if (!folder || !self)
        co_return;
    // Cleaned like the joined path below, because the two are compared as text: "/d/in/" becomes
    // "/d/in", which is also the parent of "/d/in/a.txt".
    const QString cleanFolder = QDir::cleanPath(*folder);
    // Holds only names that were queued. If every row is refused, no start message covers the
    // refusal.
    QStringList started;
    for (const QVFileItemData& row : usable) {
        const QString remotePath = *FileItemModel::childPath(m_host.currentPath(), row.name);
        const QString localPath = *FileItemModel::childPath(*folder, row.name);
        // Checked after joining: the file must land directly in the folder.
        const QFileInfo target(QDir::cleanPath(localPath));
        if (target.path() != cleanFolder || target.fileName() != row.name) {
            m_host.message(BrowserMessage{m_host.l10n().browser_unsafeName(row.name)});
            continue;
        }
        // A row without a known size is queued with 0.
        d.queue->enqueue(TransferModel::download(*d.clock, row.name, localPath, remotePath, m_host.serverId(),
                                                 row.size.value_or(0)));
        started << row.name;
    }
    // One bar says what the batch did; a bar per file would queue for
    // seconds each.
    if (started.size() == 1)
        m_host.message(BrowserMessage{m_host.l10n().router_downloadStarted(started.first())});
    else if (started.size() > 1)
        m_host.message(BrowserMessage{m_host.l10n().router_downloadsStarted(int(started.size()))});
}

void BrowserTransfers::pause(const QString& id)
{
    d.queue->pause(id);
}

void BrowserTransfers::resume(const QString& id)
{
    d.queue->resume(id);
}

void BrowserTransfers::cancel(const QString& id)
{
    d.queue->cancel(id);
}

void BrowserTransfers::retry(const QString& id)
{
    d.queue->retry(id);
}

void BrowserTransfers::dismiss(const QString& id)
{
    // The history publishes nothing when a record leaves it.
    d.queue->removeFromHistory(id);
    // False for an unknown id or a transfer that has not finished, and then the view has nothing
    // to redraw.
    if (m_transfers.removeFinished(id))
        m_host.notify();
}

void BrowserTransfers::clearCompleted()
{
    // Emptying the local list alone would not last, since the next `gather` reads the queue's
    // history again.
    d.queue->clearHistory(m_host.serverId());
    m_transfers.dropFinished();
    m_host.notify();
}

} // namespace quorvanth
