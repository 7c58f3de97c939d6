/*
 * Keeps one browser page in step with the saved server list, the controller's connection and the
 * settings. A change in one of them runs apply(), which shows a progress, error or connecting page
 * or the browser screen; a screen already shown is given a new state instead of being rebuilt.
 * User actions go the other way, through guarded callbacks into the controller, whose questions
 * and routes come back through BrowserDialogs. The controller is started from the event loop after
 * construction and disposed of before the page's members go.
 */
#include "app/screen_wrappers/file_browser_screen_wrapper.h"

#include "shared/widgets/language_follower.h"

#include "app/screen_wrappers/browser_dialogs.h"
#include "app/screen_wrappers/server_screen_support.h"
#include "app/wiring/browser_controller_factory.h"
#include "core/layout/circular_progress.h"
#include "core/router/route_navigation.h"
#include "core/router/router.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "core/utils/detached_task.h"
#include "core/utils/log_categories.h"
#include "features/browser/controllers/browser_controller.h"
#include "features/browser/models/browser_search.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/servers/providers/servers_provider.h"
#include "features/settings/providers/settings_provider.h"
#include "features/transfers/widgets/transfers_panel.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_text.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// A centred spinner with a line of text under it.
QWidget* connectingPage(const QString& text, QWidget* parent)
{
    // Equal stretches above and below the spinner and its label keep the pair in the vertical
    // middle.
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("browserConnecting"));
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* spinner = new CircularProgress(32, 3, page);
    spinner->setColor(QVColorsExtension::of(parent).accentColor());
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* label = new QVText(
        text, QVTypography::bodyMedium(), [](const QVColorsExtension& c) { return c.textSecondaryColor(); },
        page);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// The server's transfers at the bottom of the browser: the screen keeps it
// fed with rows and its expanded flag; its buttons go to the controller.
void mountTransfersPanel(FileBrowserScreen* screen, QPointer<BrowserController> ctl)
{
    // The toggle makes a round trip: the panel's button asks the screen to flip its flag, and the
    // updater below hands the flag back to the panel. The pointer is weak, as the callback must
    // not touch a screen that has gone.
    QPointer<FileBrowserScreen> view(screen);
    auto* panel = new TransfersPanel(browserTransfersPanelCallbacks(ctl, [view] {
        if (view)
            view->toggleTransfersPanel();
    }));
    panel->setObjectName(QStringLiteral("browserTransfersPanel"));
    screen->setTransfersPanel(panel, [](QWidget* widget, const QList<TransferItemData>& rows, bool expanded) {
        // The cast relies on the screen handing back the very panel it was given here.
        auto* transfers = static_cast<TransfersPanel*>(widget);
        transfers->setTransfers(rows);
        transfers->setExpanded(expanded);
    });
}

} // namespace

// Every transfer button goes to the controller and does nothing once that has gone. Expanding is
// left to the caller, since the flag belongs to the view and not to the controller.
TransfersPanel::Callbacks browserTransfersPanelCallbacks(QPointer<BrowserController> ctl,
                                                         std::function<void()> onToggleExpand)
{
    TransfersPanel::Callbacks callbacks;
    callbacks.onToggleExpand = std::move(onToggleExpand);
    callbacks.onClearCompleted = [ctl] {
        if (ctl)
            ctl->clearCompleted();
    };
    callbacks.onTransferPause = [ctl](const QString& id) {
        if (ctl)
            ctl->transferPause(id);
    };
    callbacks.onTransferResume = [ctl](const QString& id) {
        if (ctl)
            ctl->transferResume(id);
    };
    callbacks.onTransferCancel = [ctl](const QString& id) {
        if (ctl)
            ctl->transferCancel(id);
    };
    callbacks.onTransferRetry = [ctl](const QString& id) {
        if (ctl)
            ctl->transferRetry(id);
    };
    callbacks.onTransferDismiss = [ctl](const QString& id) {
        if (ctl)
            ctl->transferDismiss(id);
    };
    return callbacks;
}

namespace {

// What the user made of the screen (panels, view, selection, search) on the
// screen that replaces it.
void carryViewOver(FileBrowserScreen& from, FileBrowserScreen& to)
{
    to.setSidebarCollapsed(from.isSidebarCollapsed());
    // A toggle only flips, so the two screens are compared first: equal modes need no call,
    // different ones need exactly one. The transfers panel below follows the same rule.
    if (to.viewMode() != from.viewMode())
        to.toggleViewMode();
    if (to.isTransfersPanelExpanded() != from.isTransfersPanelExpanded())
        to.toggleTransfersPanel();
    // Toggling selects here because the new screen starts with nothing selected; running this
    // twice would clear the selection again.
    for (const QString& name : from.selectedNames())
        to.toggleSelected(name);
    if (from.search()->isActive()) {
        to.search()->setActive(true);
        to.search()->setQuery(from.search()->query());
    }
}

} // namespace

FileBrowserScreenWrapper::FileBrowserScreenWrapper(ProviderContainer* container, Router* router,
                                                   QString serverId, bool autoConnect, QWidget* parent)
    : QWidget(parent), m_container(container), m_router(router)
{
    setObjectName(QStringLiteral("fileBrowserScreenWrapper"));
    // Every page is built with its texts (the sidebar, the toolbar, the
    // transfers panel): a new language builds the page shown again.
    rebuildOnLanguageChange(this, [this] { rebuildInLanguage(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    try {
        m_servers = container->watch(serversProvider.ref());
        m_dialogs = std::make_shared<BrowserDialogs>(this, container, router);
        m_controller = makeBrowserController(*container, m_dialogs, serverId, autoConnect, this);
    } catch (const std::exception& e) {
        // A service that could not be made (its box is not open, say) leaves
        // the page with its error, never the router with an exception.
        showPage(centredTextPage(AppLocalizations::of(this).common_errorMessage(QString::fromUtf8(e.what())),
                                 this));
        // On this path m_controller is never assigned and no signal is connected, so this page
        // stays until the wrapper goes; a language change returns early.
        m_pageKind = Page::failed;
        return;
    }
    connect(m_controller, &BrowserController::changed, this, &FileBrowserScreenWrapper::apply);
    // The retry comes first: it compares the edited list with the server kept from the failure,
    // and apply() then draws whatever the retry has led to.
    connect(m_servers.get(), &NotifierBase::changed, this, [this] {
        retryAfterServerEdit();
        apply();
    });
    // screenState() reads the settings, so a changed confirmDelete reaches an open screen through
    // this connection.
    connect(container->read(settingsProvider.ref()).get(), &NotifierBase::changed, this,
            &FileBrowserScreenWrapper::apply);
    apply();
    // The controller starts once the first frame is up.
    QPointer<BrowserController> controller(m_controller);
    // With this page as the timer's context the call is dropped if the page goes first; the weak
    // pointer covers the controller on its own.
    QTimer::singleShot(0, this, [controller] {
        if (controller)
            controller->start();
    });
}

FileBrowserScreenWrapper::~FileBrowserScreenWrapper()
{
    // The destructor's body runs before the members are destroyed, so the watched list and the
    // dialogs still exist while the controller shuts down.
    if (m_controller)
        m_controller->dispose();
}

void FileBrowserScreenWrapper::rebuildInLanguage()
{
    if (!m_controller)
        return;
    // Only the pointer is cleared. The old widget stays in m_page, where apply() finds it and
    // copies its view to the new screen. Page::none is needed for the progress and connecting
    // pages, which apply() otherwise leaves alone while they are shown.
    m_screen = nullptr;
    m_pageKind = Page::none;
    apply();
}

// Puts `page` in place of the current one and deletes the old widget. If that was the browser
// screen, m_screen must already have been cleared or moved to the new screen, or it would dangle.
// Passing the current page again is harmless thanks to the test below.
void FileBrowserScreenWrapper::showPage(QWidget* page)
{
    if (page == m_page)
        return;
    delete m_page;
    m_page = page;
    layout()->addWidget(page);
}

// Connects again when the server whose connection failed has been edited. m_failedWith is the copy
// kept from the failure: if it has id "a", a change to server "b" is passed over, while an "a"
// that differs from the copy starts one attempt. A server that is no longer in the list starts
// none.
void FileBrowserScreenWrapper::retryAfterServerEdit()
{
    if (!m_controller || !m_failedWith)
        return;
    const auto& servers = m_servers->state();
    if (!servers.hasValue())
        return;
    for (const ServerModel& server : servers.requireValue()) {
        if (server.id != m_failedWith->id)
            continue;
        if (server != *m_failedWith) {
            // Cleared before the attempt: the old copy would still differ at the next list change
            // and start another one.
            m_failedWith.reset();
            runDetached(m_controller->initializeConnection(), qvBrowser(), QStringLiteral("Connecting"));
        }
        return;
    }
}

// Chooses the page from the current state, in a fixed order: list not yet read, list failed,
// connecting, then the browser screen. It can be called at any time and as often as needed, since
// it works from the state alone and not from what changed.
void FileBrowserScreenWrapper::apply()
{
    if (!m_container || !m_controller)
        return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const auto& servers = m_servers->state();
    // A reload that keeps its earlier value does not come in here, so the browser stays up
    // meanwhile. The test of the page kind keeps repeated changes from restarting the spinner.
    if (!servers.hasValue() && !servers.hasError()) {
        if (m_pageKind != Page::loading) {
            m_screen = nullptr;
            showPage(centredProgressPage(this));
            m_pageKind = Page::loading;
        }
        return;
    }
    if (servers.hasError()) {
        m_screen = nullptr;
        // Built anew on each pass, without a test of the page kind, because the error text may
        // differ from the one shown.
        showPage(centredTextPage(l10n.common_errorMessage(servers.errorText()), this));
        m_pageKind = Page::failed;
        return;
    }
    BrowserController* c = m_controller;
    if (c->isConnecting()) {
        // The screen that follows starts afresh, as a new connection should.
        if (m_pageKind != Page::connecting) {
            m_screen = nullptr;
            showPage(connectingPage(l10n.router_connectingToServer(), this));
            m_pageKind = Page::connecting;
        }
        return;
    }

    if (!c->errorMessage())
        m_failedWith.reset();
    // The copy is taken once per error and cleared when the error goes, so retryAfterServerEdit()
    // compares with the server as it was when the failure was first seen.
    if (c->errorMessage() && !m_failedWith && servers.hasValue()) {
        for (const ServerModel& server : servers.requireValue()) {
            if (server.id == c->serverId())
                m_failedWith = server;
        }
    }
    FileBrowserScreen::State state = screenState();
    if (m_screen) {
        // The open screen takes the new state in place; no new widget is made and nothing has to
        // be carried over.
        m_screen->setState(std::move(state));
        return;
    }
    FileBrowserScreen::Params params;
    // Params inherits from both State and Callbacks, so each half is assigned through a reference
    // to its base.
    static_cast<FileBrowserScreen::State&>(params) = std::move(state);
    static_cast<FileBrowserScreen::Callbacks&>(params) = screenCallbacks();
    m_screen = new FileBrowserScreen(std::move(params), this);
    mountTransfersPanel(m_screen, QPointer<BrowserController>(c));
    // m_page is still the old widget here. It is a browser screen only after a language change,
    // since the other paths that clear m_screen put a different page up at once. The copy must
    // come before showPage(), which deletes the old screen.
    if (auto* previous = qobject_cast<FileBrowserScreen*>(m_page))
        carryViewOver(*previous, *m_screen);
    showPage(m_screen);
    m_pageKind = Page::screen;
}

// Gathers what the screen shows from the controller and the settings. Without a connection only
// the sidebar's servers, the archive flag and the connection fields are filled; the rest keeps its
// defaults.
FileBrowserScreen::State FileBrowserScreenWrapper::screenState()
{
    const BrowserController* c = m_controller;
    FileBrowserScreen::State s;
    s.servers = c->serverItems();
    s.serverId = c->serverId();
    s.canExtractArchives = c->canExtractArchives();
    if (!c->isConnected()) {
        // Not connected yet (welcome) or failed (error): nothing to browse.
        s.connectionError = c->errorMessage();
        // Exactly one of the two pages is asked for: with an error this is false, without one it
        // is true.
        s.notConnected = !s.connectionError;
        return s;
    }
    const SettingsModel settings = m_container->read(settingsProvider.ref())->state();
    s.currentPath = c->currentPath();
    // The controller's rows, shared: they were made with the listing.
    s.files = c->displayFiles();
    s.isLoading = c->isLoading();
    s.transfers = c->transfersDisplay();
    s.isNodeJsSupported = c->isNodeJsSupported();
    s.isSSHConsoleSupported = c->isSshConsoleSupported();
    s.confirmDelete = settings.confirmDelete;
    s.sort = c->sort();
    return s;
}

FileBrowserScreen::Callbacks FileBrowserScreenWrapper::screenCallbacks()
{
    QPointer<BrowserController> ctl(m_controller);
    // Each callback runs the controller's operation while it exists; an
    // operation's task runs on by itself, its failure logged.
    auto call = [ctl](auto method) {
        // The open argument list lets one wrapper fit callbacks of different signatures. The
        // controller is looked up at each call, so a callback that fires after it has gone does
        // nothing.
        return [ctl, method](auto&&... args) {
            if (!ctl)
                return;
            using Result = decltype((ctl->*method)(std::forward<decltype(args)>(args)...));
            // Decided at compile time, because a method returning void has no task to hand to
            // runDetached() and that branch would not compile for it.
            if constexpr (std::is_void_v<Result>)
                (ctl->*method)(std::forward<decltype(args)>(args)...);
            else
                runDetached((ctl->*method)(std::forward<decltype(args)>(args)...), qvBrowser(),
                            QStringLiteral("A browser action"));
        };
    };
    FileBrowserScreen::Callbacks b;
    b.onRetry = call(&BrowserController::initializeConnection);
    b.onServerSelected = call(&BrowserController::serverSelected);
    b.onServerEdit = call(&BrowserController::serverEdit);
    b.onServerDelete = call(&BrowserController::serverDelete);
    b.onServerDisconnect = call(&BrowserController::serverDisconnect);
    b.onAddServer = call(&BrowserController::addServer);
    b.onOpenSettings = call(&BrowserController::openSettings);
    b.onTransferCancel = call(&BrowserController::transferCancel);
    b.onTransferPause = call(&BrowserController::transferPause);
    b.onTransferResume = call(&BrowserController::transferResume);
    b.onClearCompleted = call(&BrowserController::clearCompleted);
    b.onNavigate = call(&BrowserController::navigate);
    b.onFileOpen = call(&BrowserController::fileOpen);
    b.onFileDownload = call(&BrowserController::fileDownload);
    b.onFileDelete = call(&BrowserController::fileDelete);
    b.onFileExtract = call(&BrowserController::fileExtract);
    b.onFileEdit = call(&BrowserController::fileEdit);
    b.onFilePreview = call(&BrowserController::filePreview);
    b.onFileProperties = call(&BrowserController::fileProperties);
    b.onFileRename = call(&BrowserController::fileRename);
    b.onUpload = call(&BrowserController::upload);
    b.onFilesDropped = call(&BrowserController::filesDropped);
    b.onNewFolder = call(&BrowserController::newFolder);
    b.onNewFile = call(&BrowserController::newFile);
    b.onOpenNodeJs = call(&BrowserController::openNodeJs);
    b.onOpenSSHConsole = call(&BrowserController::openSshConsole);
    b.onFolderExpand = call(&BrowserController::folderExpand);
    b.onFilesDownload = call(&BrowserController::fileDownloads);
    // Leaving the browser and opening the transfers page need only the router, so they bypass the
    // controller and work whatever the connection is doing.
    QPointer<Router> router(m_router);
    b.onLeave = [router] {
        if (router)
            popOr(*router, QStringLiteral("/servers"));
    };
    b.onOpenTransfers = [router] {
        if (router)
            router->push(QStringLiteral("/transfers"));
    };
    b.onSort = call(&BrowserController::setSort);
    // The welcome page's refresh connects.
    b.onRefresh = [ctl] {
        if (!ctl)
            return;
        // Being unconnected covers the error page as well as the welcome page, so a refresh from
        // either starts a connection attempt rather than a listing.
        if (ctl->isConnected())
            runDetached(ctl->refresh(), qvBrowser(), QStringLiteral("Refreshing"));
        else
            runDetached(ctl->initializeConnection(), qvBrowser(), QStringLiteral("Connecting"));
    };
    return b;
}

} // namespace quorvanth
