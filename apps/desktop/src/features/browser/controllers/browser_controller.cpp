#include "features/browser/controllers/browser_controller.h"

#include "core/errors/app_error.h"
#include "core/errors/app_error_text.h"
#include "core/errors/failure_text.h"
#include "core/router/app_routes.h"
#include "core/utils/detached_task.h"
#include "core/utils/log_categories.h"
#include "core/utils/release_on_worker.h"
#include "features/browser/services/file_operations_service.h"
#include "features/servers/models/server_model.h"
#include "shared/models/trust_challenge.h"
#include "features/servers/services/connection_service.h"
#include "features/servers/services/server_connection_manager.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "l10n/app_localizations.h"
#include "shared/services/keychain_service.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace quorvanth {

BrowserController::BrowserController(BrowserControllerDependencies dependencies, QString serverId,
                                     bool autoConnect, QObject* parent)
    : QObject(parent), d(std::move(dependencies)), m_serverId(std::move(serverId)),
      m_autoConnect(autoConnect),
      m_transfers(*this, BrowserTransfers::Dependencies{d.transfers, d.ui, d.folderAccess, d.clock,
                                                        d.settings, d.setDefaultDownloadPath}),
      m_fileActions(*this, d.files, d.ui),
      m_textFiles(*this, BrowserTextFiles::Dependencies{
                             d.files, d.previews, d.privateFiles, d.ui,
                             [this](QVFileItemData row) { return fileDownload(std::move(row)); }})
{
    m_showHidden = d.settings().showHiddenFiles;
    m_listing.setShowHidden(m_showHidden);
}

BrowserController::~BrowserController()
{
    dispose();
}

void BrowserController::start()
{
    if (m_autoConnect)
        runDetached(initializeConnection(), qvBrowser(), QStringLiteral("Connecting"));
    m_transfers.start();
}

void BrowserController::dispose()
{
    m_disposed = true;
    QObject::disconnect(m_connectionSubscription);
    m_transfers.stop();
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
        runDetached(loadInitialDirectory(), qvBrowser(), QStringLiteral("Listing the start folder"));
        return;
    case ConnectionEvent::Kind::disconnected:
        m_isConnected = false;
        m_isConnecting = false;
        ++m_listingRequest; // a listing under way is dropped
        m_isLoading = false;
        dropListing();
        break;
    case ConnectionEvent::Kind::error:
        m_isConnected = false;
        m_isConnecting = false;
        m_errorMessage = failureText(*d.l10n, event.failure, event.subject, event.detail);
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
        items << BrowserServerItem{
            server.id, server.name,       protocolName(server.protocol),
            connected, server.isFavorite, browsed ? m_tree.items() : QList<FolderTreeItem>()};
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
    const quint64 before = m_listingRequest;
    if (co_await listInto(start))
        co_return true;
    if (!self || !alive() || start == QLatin1String("/"))
        co_return false;
    // Only a start folder that cannot be listed falls back to "/": a listing
    // asked for meanwhile decides what is shown.
    if (m_listingRequest != before + 1)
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
            // The screen shows the listing while connected, not the error:
            // say why here, where the user stays.
            message(*m_errorMessage);
        }
        co_return false;
    }
    if (!self || !alive())
        co_return false;
    // Sort keys, order, rows and tree nodes of a large folder take a while:
    // they are made on a worker, and the finished listing replaces the shown
    // one at once. Every answer may grow the tree; only the latest request
    // sets the folder.
    // Held by a shared pointer, so that handing the result over copies
    // nothing and the old listing can be moved out to be freed elsewhere.
    struct Prepared
    {
        BrowserListing listing;
        QList<FolderTreeItem> nodes;
    };
    const bool latest = request == m_listingRequest;
    const QSet<QString> expandedThen = m_tree.expandedFolders();
    std::function<std::shared_ptr<Prepared>()> prepare = [entries = std::move(entries), sort = m_sort,
                                                          showHidden = m_showHidden, expandedThen,
                                                          latest]() mutable {
        auto prepared = std::make_shared<Prepared>();
        prepared->nodes = FolderTree::nodesOf(entries, expandedThen);
        if (latest) {
            prepared->listing.setSort(sort);
            prepared->listing.setShowHidden(showHidden);
            prepared->listing.setEntries(std::move(entries));
        }
        return prepared;
    };
    QFuture<std::shared_ptr<Prepared>> preparing = QtConcurrent::run(std::move(prepare));
    const std::shared_ptr<Prepared> prepared = co_await preparing;
    if (!self || !alive()) {
        releaseOnWorker(std::move(*prepared));
        co_return false;
    }
    // A disconnection meanwhile took the tree with it.
    if (m_isConnected)
        m_tree.addListing(path, std::move(prepared->nodes), expandedThen);
    // A newer request, a disconnection or the view's end wins over this one.
    if (!latest || request != m_listingRequest || !m_isConnected) {
        releaseOnWorker(std::move(*prepared));
        notify();
        co_return false;
    }
    std::swap(m_listing, prepared->listing);
    ++m_listingGeneration;
    // The old listing is let go on a worker too: freeing a large one is as
    // slow as making it.
    releaseOnWorker(std::move(*prepared));
    m_currentPath = path;
    m_isLoading = false;
    notify();
    // The sort or the hidden-files setting may have changed meanwhile.
    arrange();
    co_return true;
}

QCoro::Task<void> BrowserController::refresh()
{
    co_await listInto(m_currentPath);
}

QCoro::Task<void> BrowserController::navigate(QString path)
{
    co_await listInto(std::move(path));
}

QCoro::Task<void> BrowserController::fileOpen(QVFileItemData row)
{
    if (row.type != QVFileType::folder) {
        co_await fileDownload(std::move(row));
        co_return;
    }
    if (const auto path = childPathOrRefuse(row.name))
        co_await navigate(*path);
}

QCoro::Task<void> BrowserController::folderExpand(QString path)
{
    QPointer<BrowserController> self(this);
    if (m_tree.isExpanded(path)) {
        m_tree.collapse(path);
        notify();
        co_return;
    }
    m_tree.startExpanding(path);
    notify();
    try {
        auto entries = co_await d.files->listDirectory(path);
        if (!self || !alive())
            co_return;
        // The nodes of a large folder are made on a worker.
        const QSet<QString> expandedThen = m_tree.expandedFolders();
        std::function<QList<FolderTreeItem>()> make = [entries = std::move(entries), expandedThen] {
            return FolderTree::nodesOf(entries, expandedThen);
        };
        QFuture<QList<FolderTreeItem>> making = QtConcurrent::run(std::move(make));
        QList<FolderTreeItem> nodes = co_await making;
        if (!self || !alive())
            co_return;
        m_tree.expanded(path, std::move(nodes), expandedThen);
    } catch (const std::exception&) {
        if (!self || !alive())
            co_return;
        m_tree.expandFailed(path);
    }
    notify();
}

void BrowserController::setSort(BrowserSort sort)
{
    m_sort = sort;
    notify();
    arrange();
}

void BrowserController::settingsChanged()
{
    m_showHidden = d.settings().showHiddenFiles;
    notify();
    arrange();
}

namespace {

// Listings up to this size are re-sorted on the spot.
constexpr qsizetype kArrangeInlineLimit = 5000;

} // namespace

void BrowserController::arrange()
{
    if (m_listing.sort() == m_sort && m_listing.showHidden() == m_showHidden)
        return;
    if (m_listing.entries().size() > kArrangeInlineLimit) {
        runDetached(arrangeOnWorker(), qvBrowser(), QStringLiteral("Sorting the listing"));
        return;
    }
    ++m_listingGeneration;
    m_listing.setSort(m_sort);
    m_listing.setShowHidden(m_showHidden);
    notify();
}

QCoro::Task<void> BrowserController::arrangeOnWorker()
{
    QPointer<BrowserController> self(this);
    const quint64 generation = ++m_listingGeneration;
    std::function<std::shared_ptr<BrowserListing>()> work = [listing = m_listing, sort = m_sort,
                                                             showHidden = m_showHidden]() mutable {
        listing.setSort(sort);
        listing.setShowHidden(showHidden);
        return std::make_shared<BrowserListing>(std::move(listing));
    };
    QFuture<std::shared_ptr<BrowserListing>> arranging = QtConcurrent::run(std::move(work));
    const std::shared_ptr<BrowserListing> arranged = co_await arranging;
    // A newer listing or re-sort, or the view's end, wins over this one.
    if (!self || !alive() || generation != m_listingGeneration) {
        releaseOnWorker(std::move(*arranged));
        co_return;
    }
    std::swap(m_listing, *arranged);
    releaseOnWorker(std::move(*arranged));
    notify();
}

void BrowserController::dropListing()
{
    ++m_listingGeneration;
    BrowserListing empty;
    empty.setSort(m_sort);
    empty.setShowHidden(m_showHidden);
    std::swap(m_listing, empty);
    releaseOnWorker(std::move(empty));
}

// ------------------------------------------------------------------- helpers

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
    message(BrowserMessage{text, durationMs, kind});
}

void BrowserController::message(BrowserMessage shown)
{
    if (alive())
        d.ui->showMessage(std::move(shown));
}

void BrowserController::setBusy(bool busy)
{
    m_isLoading = busy;
    notify();
}

QString BrowserController::reason(std::exception_ptr error, const QString& path) const
{
    ErrorSubject subject{path, {}};
    if (const auto server = findServer(m_serverId))
        subject.host = server->host;
    return appErrorText(*d.l10n, AppError::from(error, subject));
}

// ------------------------------------------------------------ server actions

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
    // Commands run on the server's SSH login, which only an SFTP server
    // has: the console goes out with the SFTP credentials it connected with.
    const auto server = findServer(m_serverId);
    if (!server || server->protocol != Protocol::sftp) {
        message(d.l10n->ssh_requiresSftp());
        co_return;
    }
    // Named, not braced inside the co_await: GCC 12 destroys such a
    // temporary twice, which frees the login the connection still holds.
    SshConsoleRequest request{credentials, server->name, m_currentPath};
    co_await d.ui->openSshConsole(std::move(request));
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
    ++m_listingRequest; // a listing under way is dropped
    m_isLoading = false;
    m_currentPath = QStringLiteral("/");
    dropListing();
    m_tree.clear();
    m_errorMessage.reset();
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

void BrowserController::serverSelected(QString serverId)
{
    // By value: connecting rebuilds the sidebar entry that owns the caller's
    // text, so a reference would be left dangling for the route below.
    // The route may already be this server's (after a disconnect), when going
    // there changes nothing: a click on it while disconnected connects it
    // here. From the page that does not connect by itself, going to the
    // server's route builds a browser that connects: connecting here too
    // would log in twice and ask twice about an unknown server's identity.
    if (serverId == m_serverId && m_autoConnect && !m_isConnected && !m_isConnecting)
        runDetached(initializeConnection(), qvBrowser(), QStringLiteral("Connecting"));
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

} // namespace quorvanth
