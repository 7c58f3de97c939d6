#include "features/browser/controllers/browser_controller.h"

#include "core/errors/app_error.h"
#include "core/errors/app_error_text.h"
#include "core/router/app_routes.h"
#include "core/utils/clock.h"
#include "features/browser/services/file_operations_service.h"
#include "features/browser/services/file_preview_service.h"
#include "features/browser/services/folder_access.h"
#include "features/browser/services/private_cache_dir.h"
#include "features/servers/models/server_model.h"
#include "features/servers/models/trust_challenge.h"
#include "features/servers/services/connection_service.h"
#include "features/servers/services/server_connection_manager.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "l10n/app_localizations.h"
#include "shared/services/keychain_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace quorvanth {

namespace {

QList<FolderTreeItem> folderNodes(const QList<FileItemModel>& entries, const QSet<QString>& expanded)
{
    QList<FolderTreeItem> nodes;
    for (const FileItemModel& entry : entries) {
        // A name that cannot form a path has no place in the tree.
        if (entry.type != FileItemType::directory || entry.path.isEmpty())
            continue;
        nodes << FolderTreeItem{entry.name, entry.path, {}, false, expanded.contains(entry.path)};
    }
    std::stable_sort(nodes.begin(), nodes.end(), [](const FolderTreeItem& a, const FolderTreeItem& b) {
        return a.name.toLower() < b.name.toLower();
    });
    return nodes;
}

void removeLocal(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

// A local name that is not in `taken`: "name (1).ext", "name (2).ext", ...
QString freeName(const QString& name, const QSet<QString>& taken)
{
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

QList<FolderTreeItem> updateTreeNode(const QList<FolderTreeItem>& nodes, const QString& path,
                                     const QList<FolderTreeItem>& children)
{
    QList<FolderTreeItem> result;
    result.reserve(nodes.size());
    for (const FolderTreeItem& node : nodes) {
        FolderTreeItem copy = node;
        if (node.path == path) {
            copy.children = children;
            copy.isExpanded = true;
            copy.isLoading = false;
        } else if (path.startsWith(node.path + QLatin1Char('/')) ||
                   (node.path.endsWith(QLatin1Char('/')) && path.startsWith(node.path))) {
            copy.children = updateTreeNode(node.children, path, children);
        }
        result << copy;
    }
    return result;
}

QList<FolderTreeItem> setFolderLoading(const QList<FolderTreeItem>& nodes, const QString& path, bool loading)
{
    QList<FolderTreeItem> result;
    for (FolderTreeItem node : nodes) {
        if (node.path == path) {
            node.isLoading = loading;
            if (loading)
                node.isExpanded = true;
        } else if (!node.children.isEmpty()) {
            node.children = setFolderLoading(node.children, path, loading);
        }
        result << node;
    }
    return result;
}

QList<FolderTreeItem> setFolderExpanded(const QList<FolderTreeItem>& nodes, const QString& path)
{
    QList<FolderTreeItem> result;
    for (FolderTreeItem node : nodes) {
        if (node.path == path)
            node.isExpanded = false;
        if (!node.children.isEmpty())
            node.children = setFolderExpanded(node.children, path);
        result << node;
    }
    return result;
}

BrowserController::BrowserController(BrowserControllerDependencies dependencies, QString serverId, bool autoConnect,
                                     QObject* parent)
    : QObject(parent), d(std::move(dependencies)), m_serverId(std::move(serverId)), m_autoConnect(autoConnect)
{
    m_listing.setShowHidden(d.settings().showHiddenFiles);
}

BrowserController::~BrowserController()
{
    dispose();
}

void BrowserController::start()
{
    if (m_autoConnect)
        initializeConnection();
    gatherTransfers();
    m_transferSubscription = connect(d.transfers.get(), &TransferQueueService::transferUpdates, this,
                                     &BrowserController::onTransferUpdates);
}

void BrowserController::reconfigure(QString serverId, bool autoConnect)
{
    const bool newServer = serverId != m_serverId;
    const bool connectNow = newServer || (!m_autoConnect && autoConnect && !m_isConnected && !m_isConnecting);
    m_serverId = std::move(serverId);
    m_autoConnect = autoConnect;
    if (newServer) {
        m_transfers.clear();
        m_transferIndex.clear();
        gatherTransfers();
        notify();
    }
    if (connectNow)
        initializeConnection();
}

void BrowserController::dispose()
{
    m_disposed = true;
    QObject::disconnect(m_connectionSubscription);
    QObject::disconnect(m_transferSubscription);
}

// ---------------------------------------------------------------- connection

QCoro::Task<void> BrowserController::initializeConnection()
{
    QPointer<BrowserController> self(this);
    const QString serverId = m_serverId;
    const auto connected = d.connections->connectedServerId();
    if (connected && *connected != serverId) {
        co_await d.connections->disconnect(*connected);
        if (!self || !alive())
            co_return;
    }
    if (d.connections->isConnected(serverId)) {
        m_isConnected = true;
        m_isConnecting = false;
        notify();
        const bool listed = co_await loadInitialDirectory();
        if (!self || !alive())
            co_return;
        if (listed)
            co_return;
        m_isConnected = false;
        notify();
    }
    const auto server = findServer(serverId);
    if (!server) {
        m_isConnecting = false;
        m_errorMessage = d.l10n->router_serverNotFound();
        notify();
        co_return;
    }
    const QString password = (co_await d.keychain->getPassword(serverId)).value_or(QString());
    if (!self || !alive())
        co_return;
    m_isConnecting = true;
    m_errorMessage.reset();
    notify();
    QObject::disconnect(m_connectionSubscription);
    m_connectionSubscription =
        d.connections->listen(this, [this](const ConnectionEvent& event) { onConnectionEvent(event); });

    auto ui = d.ui;
    TrustPrompt prompt = [ui](TrustChallenge challenge) { return ui->askTrust(std::move(challenge)); };
    auto connections = d.connections;
    const ServerModel target = *server;
    std::function<QCoro::Task<bool>()> action = [connections, target, password] {
        return connections->connect(target, password);
    };
    bool ok = false;
    std::optional<QString> failure;
    try {
        ok = co_await runWithTrustPrompt<bool>(QPointer<QObject>(self.data()), prompt, action);
    } catch (const TrustChallengeException&) {
        failure = d.l10n->trust_connectionRefused();
    } catch (const std::exception&) {
        // Not left to vanish in a task nobody waits for: the attempt failed.
        failure = d.l10n->router_failedToConnect() + QStringLiteral(": ") + reason(std::current_exception());
    }
    if (!self || !alive() || ok)
        co_return;
    m_isConnecting = false;
    m_errorMessage = failure ? *failure : d.l10n->router_failedToConnect();
    notify();
}

void BrowserController::onConnectionEvent(const ConnectionEvent& event)
{
    if (!alive() || event.serverId != m_serverId)
        return;
    switch (event.kind) {
    case ConnectionEvent::Kind::connecting:
        m_isConnecting = true;
        m_errorMessage.reset();
        break;
    case ConnectionEvent::Kind::connected:
        m_isConnected = true;
        m_isConnecting = false;
        m_errorMessage.reset();
        notify();
        loadInitialDirectory();
        return;
    case ConnectionEvent::Kind::disconnected:
        m_isConnected = false;
        m_isConnecting = false;
        m_listing.setEntries({});
        break;
    case ConnectionEvent::Kind::error:
        m_isConnected = false;
        m_isConnecting = false;
        m_errorMessage = event.message;
        break;
    }
    notify();
}

std::optional<ServerModel> BrowserController::findServer(const QString& id) const
{
    for (const ServerModel& server : d.servers()) {
        if (server.id == id)
            return server;
    }
    return std::nullopt;
}

QList<BrowserServerItem> BrowserController::serverItems() const
{
    QList<BrowserServerItem> items;
    if (d.isLoggedIn && !d.isLoggedIn())
        return items;
    for (const ServerModel& server : d.servers()) {
        const bool connected = d.connections->isConnected(server.id);
        const bool browsed = server.id == m_serverId && connected;
        items << BrowserServerItem{server.id, server.name, protocolName(server.protocol), connected, server.isFavorite,
                                   browsed ? m_folderTree : QList<FolderTreeItem>()};
    }
    return items;
}

bool BrowserController::canExtractArchives() const
{
    try {
        return d.files->isExtractSupported();
    } catch (const std::exception&) {
        return false;
    }
}

bool BrowserController::isSshConsoleSupported() const
{
    const auto server = findServer(m_serverId);
    return server && server->protocol == Protocol::sftp && m_isConnected;
}

// ------------------------------------------------------------------- listing

QCoro::Task<bool> BrowserController::loadInitialDirectory()
{
    QPointer<BrowserController> self(this);
    if (!m_isConnected)
        co_return false;
    const QString start = co_await d.files->getCurrentDirectory();
    if (!self || !alive())
        co_return false;
    m_currentPath = start;
    if (co_await listInto(start))
        co_return true;
    if (!self || !alive() || start == QLatin1String("/"))
        co_return false;
    co_return co_await listInto(QStringLiteral("/"));
}

QCoro::Task<bool> BrowserController::listInto(QString path)
{
    QPointer<BrowserController> self(this);
    if (!m_isConnected)
        co_return false;
    const quint64 request = ++m_listingRequest;
    m_isLoading = true;
    m_errorMessage.reset();
    notify();
    QList<FileItemModel> entries;
    try {
        entries = co_await d.files->listDirectory(path);
    } catch (const std::exception&) {
        if (self && alive() && request == m_listingRequest) {
            m_isLoading = false;
            m_errorMessage = d.l10n->router_failedToLoadDirectory(reason(std::current_exception(), path));
            notify();
        }
        co_return false;
    }
    if (!self || !alive())
        co_return false;
    // Every answer may grow the tree; only the latest request sets the folder.
    updateFolderTree(path, entries);
    const bool latest = request == m_listingRequest;
    if (latest) {
        m_listing.setEntries(std::move(entries));
        m_currentPath = path;
        m_isLoading = false;
    }
    notify();
    co_return latest;
}

QCoro::Task<void> BrowserController::loadDirectory(QString path)
{
    co_await listInto(std::move(path));
}

QCoro::Task<void> BrowserController::refresh()
{
    co_await listInto(m_currentPath);
}

QCoro::Task<void> BrowserController::navigate(QString path)
{
    QPointer<BrowserController> self(this);
    const QString from = m_currentPath;
    if (!co_await listInto(path) || !self || !alive())
        co_return;
    if (from != m_currentPath) {
        m_back << from;
        m_forward.clear();
        notify();
    }
}

QCoro::Task<void> BrowserController::goBack()
{
    QPointer<BrowserController> self(this);
    if (m_back.isEmpty())
        co_return;
    const QString target = m_back.last();
    const QString from = m_currentPath;
    if (!co_await listInto(target) || !self || !alive())
        co_return;
    if (!m_back.isEmpty() && m_back.last() == target)
        m_back.removeLast();
    m_forward << from;
    notify();
}

QCoro::Task<void> BrowserController::goForward()
{
    QPointer<BrowserController> self(this);
    if (m_forward.isEmpty())
        co_return;
    const QString target = m_forward.last();
    const QString from = m_currentPath;
    if (!co_await listInto(target) || !self || !alive())
        co_return;
    if (!m_forward.isEmpty() && m_forward.last() == target)
        m_forward.removeLast();
    m_back << from;
    notify();
}

QCoro::Task<void> BrowserController::goUp()
{
    if (const auto parent = parentRemotePath(m_currentPath))
        co_await navigate(*parent);
}

void BrowserController::updateFolderTree(const QString& path, const QList<FileItemModel>& entries)
{
    const QList<FolderTreeItem> nodes = folderNodes(entries, m_expandedFolders);
    if (path == QLatin1String("/") || m_folderTree.isEmpty())
        m_folderTree = nodes;
    else
        m_folderTree = updateTreeNode(m_folderTree, path, nodes);
}

QCoro::Task<void> BrowserController::folderExpand(QString path)
{
    QPointer<BrowserController> self(this);
    if (m_expandedFolders.contains(path)) {
        m_expandedFolders.remove(path);
        m_folderTree = setFolderExpanded(m_folderTree, path);
        notify();
        co_return;
    }
    m_expandedFolders.insert(path);
    m_folderTree = setFolderLoading(m_folderTree, path, true);
    notify();
    try {
        const auto entries = co_await d.files->listDirectory(path);
        if (!self || !alive())
            co_return;
        m_folderTree = updateTreeNode(m_folderTree, path, folderNodes(entries, m_expandedFolders));
    } catch (const std::exception&) {
        if (!self || !alive())
            co_return;
        // Keeps its expanded mark but leaves the set, so the next request
        // lists it again.
        m_folderTree = setFolderLoading(m_folderTree, path, false);
        m_expandedFolders.remove(path);
    }
    notify();
}

void BrowserController::setSort(BrowserSort sort)
{
    m_listing.setSort(sort);
    notify();
}

void BrowserController::settingsChanged()
{
    m_listing.setShowHidden(d.settings().showHiddenFiles);
    notify();
}

// ----------------------------------------------------------------- transfers

void BrowserController::gatherTransfers()
{
    QList<TransferModel> gathered;
    const auto history = d.transfers->historyTransfers();
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        gathered << *it;
    gathered << d.transfers->pausedTransfers() << d.transfers->queuedTransfers() << d.transfers->activeTransfers();
    for (const TransferModel& transfer : gathered) {
        if (transfer.serverId == m_serverId)
            storeTransfer(transfer);
    }
    if (!m_transfers.isEmpty())
        notify();
}

void BrowserController::storeTransfer(const TransferModel& transfer)
{
    const auto found = m_transferIndex.constFind(transfer.id);
    if (found != m_transferIndex.cend()) {
        m_transfers[*found] = transfer;
        return;
    }
    m_transferIndex.insert(transfer.id, m_transfers.size());
    m_transfers << transfer;
}

void BrowserController::onTransferUpdates(const QList<TransferModel>& snapshots)
{
    if (!alive())
        return;
    bool stored = false;
    bool reload = false;
    for (const TransferModel& transfer : snapshots) {
        if (transfer.serverId != m_serverId)
            continue;
        storeTransfer(transfer);
        stored = true;
        reload = reload || (transfer.status == TransferStatus::completed && m_isConnected);
    }
    if (stored)
        notify();
    if (reload)
        refresh();
}

QList<TransferItemData> BrowserController::transfersDisplay() const
{
    auto group = [](TransferStatus status) {
        switch (status) {
        case TransferStatus::connecting:
        case TransferStatus::transferring:
            return 0;
        case TransferStatus::pending:
        case TransferStatus::queued:
            return 1;
        case TransferStatus::paused:
            return 2;
        default:
            return 3;
        }
    };
    QList<TransferItemData> rows;
    for (int g = 0; g < 3; ++g) {
        for (const TransferModel& t : m_transfers) {
            if (group(t.status) == g)
                rows << transferItemOf(t);
        }
    }
    for (auto it = m_transfers.rbegin(); it != m_transfers.rend(); ++it) {
        if (group(it->status) == 3)
            rows << transferItemOf(*it);
    }
    return rows;
}

QCoro::Task<void> BrowserController::upload()
{
    QPointer<BrowserController> self(this);
    const QStringList picked = co_await d.ui->pickFiles();
    if (!self || picked.isEmpty())
        co_return;
    co_await enqueueUploads(picked);
}

QCoro::Task<void> BrowserController::filesDropped(QStringList localPaths)
{
    co_await enqueueUploads(std::move(localPaths));
}

QCoro::Task<void> BrowserController::enqueueUploads(QStringList localPaths)
{
    QPointer<BrowserController> self(this);
    const bool confirm = d.settings().confirmOverwrite;
    QSet<QString> names;
    for (const FileItemModel& entry : m_listing.entries())
        names.insert(entry.name);
    bool replaceAll = false;
    for (const QString& localPath : localPaths) {
        const QFileInfo info(localPath);
        if (!info.exists() || info.isDir())
            continue;
        QString name = info.fileName();
        if (confirm && !replaceAll && names.contains(name)) {
            if (!self || !alive())
                co_return;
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
                name = freeName(name, names);
                break;
            case OverwriteDecision::replace:
                break;
            }
        }
        const auto remotePath = FileItemModel::childPath(m_currentPath, name);
        if (!remotePath)
            continue;
        // A kept-both name is taken from now on within this batch.
        names.insert(name);
        d.transfers->enqueue(
            TransferModel::upload(*d.clock, name, localPath, *remotePath, m_serverId, info.size()));
    }
}

QCoro::Task<std::optional<QString>> BrowserController::chooseDownloadFolder()
{
    QPointer<BrowserController> self(this);
    const SettingsModel settings = d.settings();
    const QString saved = settings.defaultDownloadPath.value_or(QString());
    const QString title = d.l10n->router_selectDownloadLocation();
    if (!saved.isEmpty() && !settings.askDownloadLocation) {
        if (d.folderAccess->canWrite(saved))
            co_return saved;
        if (!self || !alive())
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

QCoro::Task<void> BrowserController::fileDownload(QVFileItemData row)
{
    QList<QVFileItemData> rows;
    rows << row;
    co_await fileDownloads(std::move(rows));
}

QCoro::Task<void> BrowserController::fileDownloads(QList<QVFileItemData> rows)
{
    QPointer<BrowserController> self(this);
    QList<QVFileItemData> usable;
    for (const QVFileItemData& row : rows) {
        if (childPathOrRefuse(row.name))
            usable << row;
    }
    if (usable.isEmpty())
        co_return;
    // One folder question for the whole batch.
    const auto folder = co_await chooseDownloadFolder();
    if (!folder || !self)
        co_return;
    const QString cleanFolder = QDir::cleanPath(*folder);
    for (const QVFileItemData& row : usable) {
        const QString remotePath = *FileItemModel::childPath(m_currentPath, row.name);
        const QString localPath = *FileItemModel::childPath(*folder, row.name);
        // Checked after joining: the file must land directly in the folder.
        const QFileInfo target(QDir::cleanPath(localPath));
        if (target.path() != cleanFolder || target.fileName() != row.name) {
            message(d.l10n->browser_unsafeName(row.name));
            continue;
        }
        d.transfers->enqueue(
            TransferModel::download(*d.clock, row.name, localPath, remotePath, m_serverId, row.size.value_or(0)));
        if (alive())
            message(d.l10n->router_downloadStarted(row.name));
    }
}

void BrowserController::transferPause(const QString& id)
{
    d.transfers->pause(id);
}

void BrowserController::transferResume(const QString& id)
{
    d.transfers->resume(id);
}

void BrowserController::transferCancel(const QString& id)
{
    d.transfers->cancel(id);
}

void BrowserController::clearCompleted()
{
    d.transfers->clearHistory(m_serverId);
    QList<TransferModel> kept;
    for (const TransferModel& t : m_transfers) {
        if (!t.isFinished())
            kept << t;
    }
    m_transfers.clear();
    m_transferIndex.clear();
    for (const TransferModel& t : kept)
        storeTransfer(t);
    notify();
}

// ------------------------------------------------------------------- actions

std::optional<QString> BrowserController::childPathOrRefuse(const QString& name)
{
    auto path = FileItemModel::childPath(m_currentPath, name);
    if (!path && alive())
        message(d.l10n->browser_unsafeName(name));
    return path;
}

FileItemModel BrowserController::entryFor(const QVFileItemData& row) const
{
    if (const FileItemModel* found = m_listing.find(row.name))
        return *found;
    FileItemModel entry;
    entry.name = row.name;
    entry.path = FileItemModel::childPath(m_currentPath, row.name).value_or(QString());
    entry.type = row.type == QVFileType::folder ? FileItemType::directory : FileItemType::file;
    return entry;
}

void BrowserController::message(const QString& text, int durationMs, BrowserMessage::Kind kind)
{
    if (alive())
        d.ui->showMessage(BrowserMessage{text, durationMs, kind});
}

QString BrowserController::reason(std::exception_ptr error, const QString& path) const
{
    ErrorSubject subject{path, {}};
    if (const auto server = findServer(m_serverId))
        subject.host = server->host;
    return appErrorText(*d.l10n, AppError::from(error, subject));
}

QCoro::Task<void> BrowserController::runFileAction(FileAction action, FailureMessage failed)
{
    QPointer<BrowserController> self(this);
    m_isLoading = true;
    notify();
    BrowserMessage done;
    std::exception_ptr failure;
    try {
        done = co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !alive())
        co_return;
    if (failure) {
        d.ui->showMessage(failed(reason(failure)));
    } else {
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
    if (!self || !answer || answer->trimmed().isEmpty())
        co_return;
    const auto path = childPathOrRefuse(answer->trimmed());
    if (!path)
        co_return;
    m_isLoading = true;
    notify();
    auto files = d.files;
    const QString target = *path;
    const FileAction action = [files, target]() -> QCoro::Task<BrowserMessage> {
        co_await files->createDirectory(target);
        co_return BrowserMessage{};
    };
    const FailureMessage failed = [l10n = d.l10n](const QString& why) {
        return BrowserMessage{l10n->router_errorCreatingFolder(why)};
    };
    co_await runFileAction(action, failed);
}

QCoro::Task<void> BrowserController::newFile()
{
    QPointer<BrowserController> self(this);
    const auto answer = co_await d.ui->askNewFileName();
    if (!self || !alive() || !answer || answer->trimmed().isEmpty())
        co_return;
    const QString name = answer->trimmed();
    const auto remotePath = childPathOrRefuse(name);
    if (!remotePath)
        co_return;
    auto files = d.files;
    auto privateFiles = d.privateFiles;
    const QString target = *remotePath;
    // Nothing exists on the server until the first save; every save uploads
    // from a fresh local file that is removed afterwards.
    BrowserUi::SaveCallback save = [self, files, privateFiles, name, target](QString text) -> QCoro::Task<bool> {
        QString local;
        try {
            local = privateFiles->createExclusive(QStringLiteral("quorvanth_new"), name);
            QFile file(local);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 || !file.flush())
                throw std::runtime_error("cannot write the local copy");
            file.close();
            co_await files->uploadFile(local, target);
            if (self && self->alive())
                co_await self->listInto(self->m_currentPath);
            removeLocal(local);
            co_return true;
        } catch (const std::exception&) {
            removeLocal(local);
            co_return false;
        }
    };
    co_await d.ui->openEditor(name, QString(), save);
}

QCoro::Task<void> BrowserController::fileRename(QVFileItemData row, QString newName)
{
    QPointer<BrowserController> self(this);
    if (newName == row.name)
        co_return;
    const auto from = childPathOrRefuse(row.name);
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
    const FileItemModel entry = entryFor(row);
    if (entry.path.isEmpty()) {
        childPathOrRefuse(row.name);
        co_return;
    }
    std::optional<int> count;
    if (entry.type == FileItemType::directory) {
        try {
            count = int((co_await d.files->listDirectory(entry.path)).size());
        } catch (const std::exception&) {
        }
        if (!self || !alive())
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
            co_await files->chmod(path, mode);
            if (self && self->alive())
                co_await self->listInto(self->m_currentPath);
            co_return true;
        };
    }
    co_await d.ui->showProperties(entry, count, onChmod);
}

void BrowserController::copyPath(const QVFileItemData& row)
{
    if (const auto path = childPathOrRefuse(row.name))
        d.ui->copyToClipboard(*path);
}

QCoro::Task<void> BrowserController::openSshConsole()
{
    if (!m_isConnected || !alive())
        co_return;
    ServerConnectionCredentials credentials;
    try {
        credentials = d.connectionManager->credentials();
    } catch (const std::exception&) {
        co_return;
    }
    const auto server = findServer(m_serverId);
    if (!server || server->protocol != Protocol::sftp) {
        message(d.l10n->ssh_requiresSftp());
        co_return;
    }
    co_await d.ui->openSshConsole(SshConsoleRequest{credentials.host, credentials.port, credentials.username,
                                                    credentials.password, credentials.keyPath,
                                                    credentials.keyPassphrase, m_serverId, server->name,
                                                    m_currentPath});
}

QCoro::Task<void> BrowserController::serverDisconnect(QString serverId)
{
    QPointer<BrowserController> self(this);
    if (serverId != m_serverId)
        co_return;
    co_await d.connections->disconnect(serverId);
    if (!self || !alive())
        co_return;
    m_isConnected = false;
    m_isConnecting = false;
    m_currentPath = QStringLiteral("/");
    m_listing.setEntries({});
    m_folderTree.clear();
    m_errorMessage.reset();
    m_back.clear();
    m_forward.clear();
    notify();
    message(d.l10n->router_disconnected(), 2000, BrowserMessage::Kind::disconnected);
}

QCoro::Task<void> BrowserController::serverDelete(QString serverId)
{
    QPointer<BrowserController> self(this);
    const auto server = findServer(serverId);
    if (!server)
        co_return;
    const bool confirmed = co_await d.ui->confirmDeleteServer(server->name);
    if (!confirmed || !self || !alive())
        co_return;
    co_await d.removeServer(serverId);
    if (!self || !alive() || serverId != m_serverId)
        co_return;
    const QList<ServerModel> left = d.servers();
    d.ui->go(left.isEmpty() ? QStringLiteral("/servers") : AppRoutes::browserPath(left.first().id));
}

void BrowserController::serverEdit(const QString& serverId)
{
    d.ui->push(AppRoutes::editServerPath(serverId));
}

void BrowserController::serverSelected(const QString& serverId)
{
    d.ui->go(AppRoutes::browserPath(serverId));
}

void BrowserController::addServer()
{
    d.ui->push(QStringLiteral("/servers/add"));
}

void BrowserController::openSettings()
{
    d.ui->push(QStringLiteral("/settings"));
}

void BrowserController::openNodeJs()
{
    d.ui->go(AppRoutes::nodejsPath(m_serverId));
}

// ------------------------------------------------------- previews and editing

QCoro::Task<void> BrowserController::filePreview(QVFileItemData row)
{
    QPointer<BrowserController> self(this);
    const FileItemModel entry = entryFor(row);
    if (entry.path.isEmpty()) {
        childPathOrRefuse(row.name);
        co_return;
    }
    if (!FilePreviewService::isPreviewable(entry)) {
        message(d.l10n->router_cannotPreviewType());
        co_return;
    }
    if (!FilePreviewService::isWithinSizeLimit(entry)) {
        message(d.l10n->router_fileTooLargeToPreview(FilePreviewService::getMaxPreviewSize(entry) / 1048576));
        co_return;
    }
    message(d.l10n->router_loading(row.name), 30000, BrowserMessage::Kind::loading);
    std::function<void()> onDownload = [self, row] {
        if (self)
            self->fileDownload(row);
    };
    try {
        if (FilePreviewService::isPreviewableImage(entry)) {
            const auto bytes = co_await d.previews->downloadAsBytes(m_serverId, entry);
            if (!self || !alive())
                co_return;
            d.ui->hideMessage();
            if (!bytes)
                co_return;
            if (!FilePreviewService::decodeImage(*bytes))
                throw std::runtime_error("the image cannot be decoded");
            co_await d.ui->showImagePreview(row.name, row.size, *bytes, onDownload);
        } else {
            const auto text = co_await d.previews->downloadAsText(m_serverId, entry);
            if (!self || !alive())
                co_return;
            d.ui->hideMessage();
            if (!text)
                co_return;
            std::function<void()> onEdit = [self, row] {
                if (self)
                    self->fileEdit(row);
            };
            co_await d.ui->showTextPreview(*text, row.name, row.size, onDownload, onEdit);
        }
    } catch (const std::exception&) {
        if (self && alive()) {
            d.ui->hideMessage();
            message(d.l10n->router_errorPreviewingFile(reason(std::current_exception(), entry.path)));
        }
    }
}

QCoro::Task<void> BrowserController::fileEdit(QVFileItemData row)
{
    QPointer<BrowserController> self(this);
    const auto remotePath = childPathOrRefuse(row.name);
    if (!remotePath)
        co_return;
    message(d.l10n->router_loading(row.name), 30000, BrowserMessage::Kind::loading);
    auto files = d.files;
    auto privateFiles = d.privateFiles;
    QString copy;
    try {
        copy = privateFiles->createExclusive(QStringLiteral("quorvanth_edit"), row.name);
        co_await files->downloadFile(*remotePath, copy);
        const auto bytes = FilePreviewService::readLimited(copy, std::numeric_limits<int>::max() / 2);
        if (!bytes)
            throw std::runtime_error("cannot read the downloaded copy");
        // The editor saves its text back as UTF-8. Bytes that would not come
        // back the same (invalid UTF-8, NUL, which the editor cannot hold) are
        // refused here, on the raw bytes, rather than altered on the server;
        // a leading byte-order mark is kept as a character so it is saved too.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
        const QString text = decoder.decode(*bytes);
        const bool editable = !decoder.hasError() && !bytes->contains('\0') && text.toUtf8() == *bytes;
        removeLocal(std::exchange(copy, QString()));
        if (!self || !alive())
            co_return;
        d.ui->hideMessage();
        if (!editable) {
            message(d.l10n->router_notEditableText());
            co_return;
        }
        const QString name = row.name;
        const QString target = *remotePath;
        // Each save writes a fresh private copy, uploads it with the engine's
        // safe upload and removes it; a failure reaches the editor, which
        // keeps the text so the user can save again.
        BrowserUi::SaveCallback save = [files, privateFiles, name, target](QString content) -> QCoro::Task<bool> {
            const QString local = privateFiles->createExclusive(QStringLiteral("quorvanth_edit"), name);
            try {
                QFile file(local);
                if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content.toUtf8()) < 0 ||
                    !file.flush())
                    throw std::runtime_error("cannot write the local copy");
                file.close();
                co_await files->uploadFile(local, target);
            } catch (...) {
                removeLocal(local);
                throw;
            }
            removeLocal(local);
            co_return true;
        };
        co_await d.ui->openEditor(name, text, save);
    } catch (const std::exception&) {
        removeLocal(copy);
        if (self && alive()) {
            d.ui->hideMessage();
            message(d.l10n->router_errorOpeningFile(reason(std::current_exception(), *remotePath)));
        }
    }
}

} // namespace quorvanth
