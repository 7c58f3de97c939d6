/*
 * Holds the browser's parameters in one place and pushes them into the sidebar, toolbar, listing,
 * transfers slot and, once built, the compact layout. New parameters arrive through the setters,
 * which trim the selection where the listing may have changed and then call applyAll(). User
 * actions travel the other way: signals and keys end in the callbacks stored in the parameters,
 * looked up when the action happens. A resize picks the layout to show; the hidden one is brought
 * up to date when it is shown again. Search is one object shared by both layouts.
 */
#include "features/browser/views/file_browser_screen.h"

#include "core/layout/adaptive_context.h"
#include "core/utils/detached_task.h"
#include "core/utils/log_categories.h"
#include "features/browser/models/browser_search.h"
#include "features/browser/models/browser_shortcuts.h"
#include "features/browser/models/file_item_model.h"
#include "features/browser/models/file_kind.h"
#include "features/browser/models/remote_path.h"
#include "features/browser/models/shown_rows.h"
#include "features/browser/views/browser_action_menus.h"
#include "features/browser/views/browser_drop_overlay.h"
#include "features/browser/views/browser_sidebar.h"
#include "features/browser/views/browser_toolbar.h"
#include "features/browser/views/compact/file_browser_compact_screen.h"
#include "features/browser/widgets/search_field.h"
#include "shared/layouts/qv_main_layout.h"
#include "shared/layouts/qv_sidebar.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvanth {

// ------------------------------------------------------------ free functions

bool isEditableFileName(const QString& name)
{
    return hasFileAbility(name, FileKindAbility::text);
}

// Whatever is editable is previewable too; images are previewable without being editable.
bool isPreviewableFileName(const QString& name)
{
    return hasFileAbility(name, FileKindAbility::text) || hasFileAbility(name, FileKindAbility::image);
}

bool isArchiveFileName(const QString& name)
{
    return hasFileAbility(name, FileKindAbility::archive);
}

int browserFullToolbarWidth(bool searchActive, bool sshConsoleSupported)
{
    // Widths add up by case: 560 plain, 600 with the console button, 728 while searching, 768 with
    // both.
    return (searchActive ? 728 : 560) + (sshConsoleSupported ? 40 : 0);
}

std::optional<RenameProblem> validateNewName(const QString& name)
{
    // The trimmed name is what gets checked: "  " reports nameRequired, " notes.txt " passes and
    // "a\b" reports invalidChars. The empty test comes first so that a blank field gets its own
    // text.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return RenameProblem::nameRequired;
    // "." and ".." name other folders; a backslash is a separator elsewhere.
    if (!FileItemModel::isSafeName(trimmed) || trimmed.contains(QLatin1Char('\\')))
        return RenameProblem::invalidChars;
    return std::nullopt;
}

std::function<std::optional<QString>(const QString&)> newNameValidator(QString requiredText,
                                                                       QString invalidText)
{
    // The texts are captured by value since the dialog calls this long after the caller's strings
    // are gone. A nullopt result means the name is accepted.
    return [requiredText, invalidText](const QString& text) -> std::optional<QString> {
        const auto problem = validateNewName(text);
        if (!problem)
            return std::nullopt;
        return *problem == RenameProblem::nameRequired ? requiredText : invalidText;
    };
}

// ------------------------------------------------------------------- screen

FileBrowserScreen::FileBrowserScreen(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)), m_search(new BrowserSearch(this)),
      m_menus(new BrowserActionMenus(&m_params, this)),
      m_filtered(new ShownRows(ShownRows::Order::listing, this))
{
    // m_menus, and later the compact layout, keep the address of m_params. The setters therefore
    // assign into that object and never replace it.
    setObjectName(QStringLiteral("fileBrowserScreen"));
    // The screen itself must be able to hold the focus, or keyPressEvent() would not get the
    // shortcuts.
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);

    m_sidebar = new BrowserSidebar(this, this);
    connectSidebar();
    m_toolbar = new BrowserToolbar(m_search, this, this);
    // The toolbar and the sidebar only report what was asked for; the callback is looked up at
    // that moment, so a later setCallbacks() needs no new connections.
    connect(m_toolbar, &BrowserToolbar::navigateRequested, this, [this](const QString& path) {
        if (m_params.onNavigate)
            m_params.onNavigate(path);
    });
    connect(m_toolbar, &BrowserToolbar::searchRequested, this, [this] { showSearch(); });
    connect(m_toolbar, &BrowserToolbar::searchDismissed, this, [this] { hideSearch(); });
    connect(m_toolbar, &BrowserToolbar::viewModeToggleRequested, this, [this] { toggleViewMode(); });
    connect(m_toolbar, &BrowserToolbar::moreMenuRequested, this,
            [this](const QPoint& globalPos) { createMoreMenu()->popup(globalPos); });

    m_mainLayout = new QVMainLayout(m_sidebar->widget(), m_toolbar->widget(), buildContent(),
                                    m_transfers.widget(), false, BrowserTransfersSlot::kExpandedHeight, this);
    m_transfers.setLayout(m_mainLayout);
    m_layouts = new QStackedWidget(this);
    // The window's minimum is the window manager's: a layout's own minimum
    // would keep a narrow window from ever becoming compact.
    m_mainLayout->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_layouts->addWidget(m_mainLayout);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(m_layouts);

    // The overlay is a plain child outside the page's layout, so its geometry is set by hand in
    // resizeEvent() and setDragging().
    auto* overlay = new DropOverlay(this);
    overlay->hide();
    m_dropOverlay = overlay;

    connect(m_menus, &BrowserActionMenus::viewModeToggleRequested, this, [this] { toggleViewMode(); });
    connect(m_menus, &BrowserActionMenus::dialogClosed, this, [this] { refocus(); });
    // Selected under its old name: stays selected under the new one once the
    // listing shows the rename.
    connect(
        m_menus, &BrowserActionMenus::renaming, this,
        [this](const QString& oldName, const QString& newName) { m_selection.renaming(oldName, newName); });
    // The toolbar switches between path and search field and the rows depend on the query, so both
    // are applied before listeners are told.
    connect(m_search, &BrowserSearch::changed, this, [this] {
        applyToolbar();
        applyListing();
        changedView();
    });
    // Rows that are made later than the request arrive here. Only the listing is drawn again; the
    // view state has not changed, so no signal follows.
    connect(m_filtered, &ShownRows::ready, this, [this] { applyListing(); });
    // Comes last because it reaches into the sidebar, toolbar, content and overlay, which must all
    // exist by now.
    applyAll();
}

FileBrowserScreen::~FileBrowserScreen() = default;

void FileBrowserScreen::setParams(Params params)
{
    m_params = std::move(params);
    // Selected names that the new listing no longer has must go before the parts are drawn from
    // the selection.
    m_selection.keepListed(m_params.files);
    applyAll();
}

void FileBrowserScreen::setState(State state)
{
    // A progress tick hands over the same listing: its selection still holds.
    const bool sameListing = state.files.isSharedWith(m_params.files);
    // Assigns the State part of the parameters alone, so the callbacks stay as they were.
    static_cast<State&>(m_params) = std::move(state);
    if (!sameListing)
        m_selection.keepListed(m_params.files);
    applyAll();
}

void FileBrowserScreen::setCallbacks(Callbacks callbacks)
{
    // Assigns the Callbacks part alone. Everything is applied again because which buttons are
    // offered depends on which callbacks are set.
    static_cast<Callbacks&>(m_params) = std::move(callbacks);
    applyAll();
}

// An unset callback is never offered. A set one depends on the connection: while not connected and
// without an error, onUpload is refused and onRefresh is offered; with a connection error both are
// refused. Callbacks outside these two groups are offered whenever they are set.
bool FileBrowserScreen::offers(const Params& params, Callback Callbacks::*member)
{
    if (!(params.*member))
        return false;
    const bool browsing = !params.notConnected && !params.connectionError;
    // Files are made and sent only into a listed folder; refreshing the
    // error page would hide why it failed (Retry is there for that).
    const bool fileAction = member == &Callbacks::onUpload || member == &Callbacks::onNewFolder ||
                            member == &Callbacks::onNewFile || member == &Callbacks::onOpenSSHConsole;
    if (fileAction)
        return browsing;
    if (member == &Callbacks::onRefresh)
        return !params.connectionError;
    return true;
}

bool FileBrowserScreen::offers(Callback Callbacks::*member) const
{
    return offers(m_params, member);
}

// Returns an empty function when the action is not offered, which callers can test to leave a
// button out or ignore a key.
FileBrowserScreen::Callback FileBrowserScreen::offered(Callback Callbacks::*member) const
{
    if (!offers(member))
        return {};
    // The conditions are tested again on the call, since the connection may have dropped after the
    // button was given this function. It holds a pointer to the screen and must not outlive it.
    return [this, member] {
        if (offers(member))
            (m_params.*member)();
    };
}

void FileBrowserScreen::connectSidebar()
{
    // Turns a callback member into a slot taking an id. The returned lambda holds the screen and
    // the member pointer by value, so it stays valid after this local helper has gone out of
    // scope.
    auto call = [this](IdCallback Callbacks::*member) {
        return [this, member](const QString& id) {
            if (m_params.*member)
                (m_params.*member)(id);
        };
    };
    connect(m_sidebar, &BrowserSidebar::serverSelected, this, call(&Callbacks::onServerSelected));
    connect(m_sidebar, &BrowserSidebar::serverEditRequested, this, call(&Callbacks::onServerEdit));
    connect(m_sidebar, &BrowserSidebar::serverDeleteRequested, this, call(&Callbacks::onServerDelete));
    connect(m_sidebar, &BrowserSidebar::serverDisconnectRequested, this,
            call(&Callbacks::onServerDisconnect));
    connect(m_sidebar, &BrowserSidebar::navigateRequested, this, [this](const QString& path) {
        if (m_params.onNavigate)
            m_params.onNavigate(path);
    });
    connect(m_sidebar, &BrowserSidebar::folderExpandRequested, this, [this](const QString& path) {
        if (m_params.onFolderExpand)
            m_params.onFolderExpand(path);
    });
    // The same for callbacks without an argument. These skip offers() because they do not depend
    // on a listed folder.
    auto run = [this](Callback Callbacks::*member) {
        return [this, member] {
            if (m_params.*member)
                (m_params.*member)();
        };
    };
    connect(m_sidebar, &BrowserSidebar::addServerRequested, this, run(&Callbacks::onAddServer));
    connect(m_sidebar, &BrowserSidebar::nodeJsRequested, this, run(&Callbacks::onOpenNodeJs));
    connect(m_sidebar, &BrowserSidebar::settingsRequested, this, run(&Callbacks::onOpenSettings));
    connect(m_sidebar, &BrowserSidebar::collapsedChanged, this, [this] { changedView(); });
}

void FileBrowserScreen::applySidebar()
{
    // The values are matched to the sidebar's fields by position, so their order has to follow
    // that declaration.
    m_sidebar->apply({m_params.servers, m_params.serverId, m_params.currentPath, m_params.isNodeJsSupported});
}

bool FileBrowserScreen::isSidebarCollapsed() const
{
    return m_sidebar->isCollapsed();
}

void FileBrowserScreen::setSidebarCollapsed(bool collapsed)
{
    m_sidebar->setCollapsed(collapsed);
}

QVSidebarServerItem* FileBrowserScreen::serverItem(const QString& serverId, bool favorite) const
{
    return m_sidebar->serverItem(serverId, favorite);
}

QVFolderTree* FileBrowserScreen::folderTreeOf(const QString& serverId) const
{
    return m_sidebar->folderTreeOf(serverId);
}

void FileBrowserScreen::applyToolbar()
{
    // Built afresh each time: an action left unset here is empty in the new state, so nothing of
    // an earlier folder or connection lingers.
    BrowserToolbar::State state;
    state.currentPath = m_params.currentPath;
    state.sshConsoleSupported = m_params.isSSHConsoleSupported;
    state.viewMode = m_viewMode;
    // At the root there is nowhere to go up to, so goUp stays empty.
    if (m_params.currentPath != QLatin1String("/") && m_params.onNavigate)
        state.goUp = [this] {
            // The path is read on the click, not when the state was built, and "/" stands in when
            // the path has no parent.
            if (m_params.onNavigate)
                m_params.onNavigate(parentRemotePath(m_params.currentPath).value_or(QStringLiteral("/")));
        };
    state.refresh = offered(&Callbacks::onRefresh);
    state.newFolder = offered(&Callbacks::onNewFolder);
    state.newFile = offered(&Callbacks::onNewFile);
    state.openSshConsole = offered(&Callbacks::onOpenSSHConsole);
    state.upload = offered(&Callbacks::onUpload);
    m_toolbar->apply(std::move(state));
}

bool FileBrowserScreen::isToolbarNarrow() const
{
    return m_toolbar->isNarrow();
}

SearchField* FileBrowserScreen::searchField() const
{
    return m_toolbar->searchField();
}

void FileBrowserScreen::toggleViewMode()
{
    // The mode is switched before the toolbar and the listing are applied, as both are drawn from
    // it.
    m_viewMode = m_viewMode == QVFileListMode::list ? QVFileListMode::grid : QVFileListMode::list;
    applyToolbar();
    applyListing();
    changedView();
}

QMenu* FileBrowserScreen::createContextMenu(const QVFileItemData& entry)
{
    return m_menus->createContextMenu(entry);
}

QMenu* FileBrowserScreen::createMoreMenu()
{
    return m_menus->createMoreMenu(m_viewMode);
}

void FileBrowserScreen::runMoreAction(BrowserMoreAction action)
{
    m_menus->runMoreAction(action);
}

QCoro::Task<void> FileBrowserScreen::showRenameDialog(QVFileItemData entry)
{
    return m_menus->showRenameDialog(std::move(entry));
}

void FileBrowserScreen::applyAll()
{
    applySidebar();
    applyToolbar();
    applyContent();
    applyTransfers();
    // The constructor stores a DropOverlay in this member, which is what makes the cast valid.
    static_cast<DropOverlay*>(m_dropOverlay)->setPath(m_params.currentPath);
    // Null until the window has been compact once. When the desktop layout is shown the call
    // returns without work, so it needs no condition here.
    if (m_compact)
        m_compact->apply();
}

// ------------------------------------------------------------------ layouts

bool FileBrowserScreen::isCompactLayout() const
{
    // The layout shown is read from the stack rather than kept in a flag, so the two cannot
    // disagree.
    return m_compact && m_layouts->currentWidget() == m_compact;
}

void FileBrowserScreen::applyLayoutClass()
{
    const bool compact = AdaptiveContext::isCompact(*this);
    // Most resizes stay within one class and end here. In a window that is wide from the start,
    // both sides are false and the compact layout is not built.
    if (compact == isCompactLayout())
        return;
    if (compact && !m_compact) {
        m_compact =
            new FileBrowserCompactScreen({&m_params, m_search, [this] { return isCompactLayout(); }}, this);
        m_layouts->addWidget(m_compact);
    }
    // Asked before the switch, because hiding the current layout takes the focus away from the
    // widgets in it.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    // Must precede the catching up below: the compact layout's apply() does nothing until it is
    // the one shown.
    m_layouts->setCurrentWidget(compact ? static_cast<QWidget*>(m_compact) : m_mainLayout);
    // The compact layout has no drop target and no keys of the desktop; its
    // back keys need the focus inside it.
    setAcceptDrops(!compact);
    setFocusProxy(compact ? m_compact : nullptr);
    // Each layout did nothing while hidden: it catches up now.
    if (compact)
        m_compact->apply();
    else
        applyListing();
    // Goes through the focus proxy set above, so in the compact layout the focus lands inside it.
    // If the focus was elsewhere, a resize does not steal it.
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
}

void FileBrowserScreen::changedView()
{
    Q_EMIT viewStateChanged();
}

// ------------------------------------------------------------------- search

void FileBrowserScreen::showSearch()
{
    m_search->setActive(true);
    // The field exists once the toolbar has been laid out again.
    QPointer<FileBrowserScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        // The search may have been closed again before the timer fires, and then the field must
        // not take the focus.
        if (self && self->m_search->isActive())
            self->searchField()->focusField();
    });
}

void FileBrowserScreen::hideSearch()
{
    // Read before closing, since that lays the toolbar out again and can take the focus from the
    // field. Focus held by another widget is left alone.
    const bool hadFocus = searchField()->isAncestorOf(QApplication::focusWidget());
    m_search->close();
    if (hadFocus)
        refocus();
}

// --------------------------------------------------------------------- keys

bool FileBrowserScreen::handleKey(const QKeyEvent* event)
{
    // Repeats are dropped so that a held Delete or Enter acts once. They go on to the default
    // handling.
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat())
        return false;
    const bool command = event->modifiers().testFlag(kBrowserShortcutModifier);
    const bool searching = m_search->isActive();
    const std::optional<QVFileItemData> selected = selectedFile();
    // True means the key is used up, even when there was nothing to act on: Space on a folder does
    // nothing but is still consumed. The letter keys return false without the shortcut modifier.
    switch (event->key()) {
    case Qt::Key_Space:
        if (!searching && selected && selected->type != QVFileType::folder &&
            isPreviewableFileName(selected->name) && m_params.onFilePreview)
            m_params.onFilePreview(*selected);
        return true;
    case Qt::Key_I:
        if (!command)
            return false;
        if (selected && m_params.onFileProperties)
            m_params.onFileProperties(*selected);
        return true;
    case Qt::Key_F:
        if (!command)
            return false;
        showSearch();
        return true;
    case Qt::Key_R:
        if (!command)
            return false;
        // Uses the same rule as the toolbar button, so the key does not refresh an error page
        // either.
        if (const Callback refresh = offered(&Callbacks::onRefresh))
            refresh();
        return true;
    case Qt::Key_N: {
        if (!command)
            return false;
        // The new-folder button advertises Ctrl+Shift+N, so that is what it does.
        const Callback action = offered(
            event->modifiers().testFlag(Qt::ShiftModifier) ? &Callbacks::onNewFolder : &Callbacks::onNewFile);
        if (action)
            action();
        return true;
    }
    case Qt::Key_Escape:
        // One press undoes one thing: the first closes the search and keeps the selection, the
        // next clears the selection.
        if (searching) {
            hideSearch();
        } else if (!m_selection.isEmpty()) {
            m_selection.clear();
            applyListing();
            changedView();
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selected)
            openEntry(*selected);
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // While searching, these keys do not delete the selected entry. The confirmation is a
        // coroutine that outlasts this handler, so it is run detached.
        if (selected && !searching)
            runDetached(m_menus->showDeleteConfirmation(*selected), qvBrowser(), QStringLiteral("Deleting"));
        return true;
    default:
        return false;
    }
}

void FileBrowserScreen::keyPressEvent(QKeyEvent* event)
{
    // In the compact layout the desktop shortcuts stay off, and keys its widgets leave unhandled
    // pass on to the parent.
    if (!isCompactLayout() && handleKey(event))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void FileBrowserScreen::mousePressEvent(QMouseEvent* event)
{
    // A click on a bare area brings the focus back, and with it the shortcuts.
    refocus();
    QWidget::mousePressEvent(event);
}

void FileBrowserScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shortcuts work as soon as the screen appears, yet someone typing in the search field is not
    // interrupted.
    if (!searchField()->isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

void FileBrowserScreen::refocus()
{
    QWidget* focus = QApplication::focusWidget();
    // Takes the focus unless a widget inside the screen has it and the search field is visible.
    // Typing in the open field goes on undisturbed, while focus left elsewhere or on a part after
    // the search has closed is reclaimed.
    if (!focus || !isAncestorOf(focus) || !searchField()->isVisible())
        setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- transfers

void FileBrowserScreen::setTransfersPanel(QWidget* panel, TransfersPanelUpdate update)
{
    m_transfers.mount(panel, std::move(update));
    // A panel mounted late gets the current transfers at once instead of waiting for the next
    // change of state.
    applyTransfers();
}

void FileBrowserScreen::toggleTransfersPanel()
{
    m_transfers.toggle();
    applyTransfers();
    changedView();
}

void FileBrowserScreen::applyTransfers()
{
    m_transfers.apply(m_params.transfers);
}

// ------------------------------------------------------------ drag and drop

void FileBrowserScreen::setDragging(bool dragging)
{
    // Repeated calls with the same value end here, so viewStateChanged is emitted once per real
    // change.
    if (dragging == m_isDragging)
        return;
    m_isDragging = dragging;
    // Sized before it is shown, so that it covers the whole screen from its first frame.
    m_dropOverlay->setGeometry(rect());
    m_dropOverlay->setVisible(dragging);
    if (dragging)
        m_dropOverlay->raise();
    changedView();
}

void FileBrowserScreen::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag that starts inside the app (a row of the list, say) is no upload.
    if (event->source()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDragging(true);
}

void FileBrowserScreen::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt asks again on each move, so the refusal of drags from inside the app has to be repeated
    // here.
    if (event->source()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void FileBrowserScreen::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDragging(false);
    QWidget::dragLeaveEvent(event);
}

void FileBrowserScreen::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the overlay is hidden here, before any of the
    // early returns.
    setDragging(false);
    if (event->source()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QStringList paths = droppedLocalPaths(event->mimeData(), event->source());
    // A drop without local paths, such as dragged text, ends quietly, as does one made while
    // isBrowsing() is false.
    if (!paths.isEmpty() && isBrowsing() && m_params.onFilesDropped)
        m_params.onFilesDropped(paths);
}

void FileBrowserScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The layout is chosen here, after the base class has handled the new size.
    applyLayoutClass();
    m_dropOverlay->setGeometry(rect());
}

} // namespace quorvanth
