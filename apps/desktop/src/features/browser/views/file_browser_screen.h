#pragma once

#include "features/browser/models/browser_listing.h"
#include "features/browser/models/browser_selection.h"
#include "features/browser/models/folder_tree_item.h"
#include "features/browser/models/qv_file_item_data.h"
#include "features/browser/views/browser_transfers_slot.h"
#include "features/browser/widgets/qv_file_list.h"
#include "features/transfers/models/transfer_item_data.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QMimeData;
class QStackedWidget;

namespace quorvanth {

class BrowserActionMenus;
class BrowserSearch;
class BrowserSidebar;
class BrowserToolbar;
class FileBrowserCompactScreen;
class QVFolderTree;
class QVMainLayout;
class QVSidebarServerItem;
class QVText;
class SearchField;
class ShownRows;

// Which entries the file actions apply to; each looks only at the name
// (lower-cased), never at the entry's type.
bool isEditableFileName(const QString& name);
bool isPreviewableFileName(const QString& name);
bool isArchiveFileName(const QString& name);

// The entries of an entry's context menu, in order (dividers are not listed).
enum class BrowserContextAction
{
    preview,
    download,
    extract,
    edit,
    rename,
    properties,
    remove
};
QList<BrowserContextAction> browserContextActions(const QVFileItemData& entry, bool canExtractArchives);

// The entries of the narrow toolbar's "more" menu, in order.
enum class BrowserMoreAction
{
    view,
    refresh,
    newFolder,
    newFile,
    ssh
};
QList<BrowserMoreAction> browserMoreActions(bool sshConsoleSupported);

// The toolbar width below which the toolbar is narrow.
int browserFullToolbarWidth(bool searchActive, bool sshConsoleSupported);

// The local paths of a drop, in the drop's order, folders included; none for
// a drag that started inside the app (`source` set), which is no upload.
QStringList droppedLocalPaths(const QMimeData* data, const QObject* source);

// Why a new name is refused, or nothing when it is acceptable.
enum class RenameProblem
{
    nameRequired,
    invalidChars
};
std::optional<RenameProblem> validateNewName(const QString& name);
// The check of every name dialog (new folder, new file, rename), answering
// the dialog's own texts for the two problems.
std::function<std::optional<QString>(const QString&)> newNameValidator(QString requiredText,
                                                                       QString invalidText);

// The desktop browser screen: a plain view of what the browser controller
// hands it, with one callback per user action. The callbacks are set once;
// the state is set again on every change (a transfer tick among them) and
// updates the widgets in place, so the screen's own state (sidebar, view
// mode, selection, search, drag) survives. It composes its parts: the
// sidebar, the toolbar and the menus (each a class of its own), the listing
// page and the drop overlay.
class FileBrowserScreen : public QWidget
{
    Q_OBJECT
public:
    using Callback = std::function<void()>;
    using IdCallback = std::function<void(const QString& id)>;
    using PathCallback = std::function<void(const QString& path)>;
    using EntryCallback = std::function<void(const QVFileItemData& entry)>;

    // What the screen shows; set again on every change of the browser.
    struct State
    {
        QList<BrowserServerItem> servers;
        QString serverId;
        QString currentPath = QStringLiteral("/");
        QList<QVFileItemData> files;
        bool isLoading = false;
        QList<TransferItemData> transfers;
        bool notConnected = false;
        std::optional<QString> connectionError;
        bool canExtractArchives = false;
        bool isNodeJsSupported = false;
        bool isSSHConsoleSupported = false;
        bool confirmDelete = true;
        // The listing's order, shown by the column captions.
        BrowserSort sort;
    };

    // Where the user's actions go; set once. While the screen does not
    // browse (welcome or error page) the file actions are not offered.
    struct Callbacks
    {
        Callback onRetry;
        IdCallback onServerSelected;
        IdCallback onServerEdit;
        IdCallback onServerDelete;
        IdCallback onServerDisconnect;
        Callback onAddServer;
        PathCallback onNavigate;
        EntryCallback onFileOpen;
        EntryCallback onFileDownload;
        std::function<void(const QVFileItemData& entry, const QString& newName)> onFileRename;
        EntryCallback onFileDelete;
        EntryCallback onFileExtract;
        EntryCallback onFileEdit;
        EntryCallback onFilePreview;
        EntryCallback onFileProperties;
        Callback onUpload;
        Callback onRefresh;
        Callback onNewFolder;
        Callback onOpenSettings;
        Callback onOpenNodeJs;
        std::function<void(const QStringList& localPaths)> onFilesDropped;
        PathCallback onFolderExpand;
        IdCallback onTransferCancel;
        IdCallback onTransferPause;
        IdCallback onTransferResume;
        Callback onClearCompleted;
        Callback onNewFile;
        Callback onOpenSSHConsole;
        // The compact layout's own: several files into one chosen folder
        // (one folder question), leaving the browser, the transfers screen.
        std::function<void(const QList<QVFileItemData>& entries)> onFilesDownload;
        Callback onLeave;
        Callback onOpenTransfers;
        // A column caption was clicked: its column, the other way round when
        // it is already the sort column.
        std::function<void(BrowserSort sort)> onSort;
    };

    struct Params : State, Callbacks
    {
    };

    explicit FileBrowserScreen(Params params, QWidget* parent = nullptr);
    ~FileBrowserScreen() override;

    void setParams(Params params);
    // A change of what is shown; the callbacks stay as they are.
    void setState(State state);
    void setCallbacks(Callbacks callbacks);
    const Params& params() const { return m_params; }
    // Connected without an error: the file actions are offered.
    bool isBrowsing() const { return !m_params.notConnected && !m_params.connectionError; }
    // Whether either layout offers the button, key or menu entry of `member`
    // with these parameters. Asked again when a deferred choice runs.
    static bool offers(const Params& params, Callback Callbacks::*member);

    // The transfers panel is its own widget; whoever mounts it keeps it fed
    // through `update`, which runs now and on every parameter change.
    using TransfersPanelUpdate = BrowserTransfersSlot::Update;
    void setTransfersPanel(QWidget* panel, TransfersPanelUpdate update);
    bool isTransfersPanelExpanded() const { return m_transfers.isExpanded(); }
    void toggleTransfersPanel();

    // --- The screen's own state ---
    bool isSidebarCollapsed() const;
    void setSidebarCollapsed(bool collapsed);
    QVFileListMode viewMode() const { return m_viewMode; }
    void toggleViewMode();
    const QStringList& selectedNames() const { return m_selection.names(); }
    // A click on an entry: selects it, or unselects it when it was.
    void toggleSelected(const QString& name);
    bool isDragging() const { return m_isDragging; }
    BrowserSearch* search() const { return m_search; }

    // The one selected entry, or none with no, several or an unlisted name.
    std::optional<QVFileItemData> selectedFile() const;
    // The entries shown: all, or those whose name holds the query. A large
    // listing is filtered on a worker; until it is, the earlier rows stay.
    const QList<QVFileItemData>& filteredFiles() const;
    bool isToolbarNarrow() const;

    void showSearch();
    void hideSearch();
    // Double click and Enter: a folder opens, anything else goes to onFileOpen.
    void openEntry(const QVFileItemData& entry);
    // The key table; true when the key was one of the screen's.
    bool handleKey(const QKeyEvent* event);
    // The menus, not yet shown; a choice runs after the menu has closed.
    QMenu* createContextMenu(const QVFileItemData& entry);
    QMenu* createMoreMenu();
    void runMoreAction(BrowserMoreAction action);
    QCoro::Task<void> showRenameDialog(QVFileItemData entry);

    // Parts, for tests and the screenshots.
    QVFileList* fileList() const { return m_fileList; }
    QVFolderTree* folderTreeOf(const QString& serverId) const;
    QVSidebarServerItem* serverItem(const QString& serverId, bool favorite) const;
    SearchField* searchField() const;
    QWidget* dropOverlay() const { return m_dropOverlay; }
    QWidget* contentPage() const;
    // The compact layout, shown in place of the desktop one while the window
    // is compact (made the first time it is); null until then.
    FileBrowserCompactScreen* compactScreen() const { return m_compact; }
    bool isCompactLayout() const;

Q_SIGNALS:
    // The screen's own state changed (selection, mode, search, ...).
    void viewStateChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildContent();
    QWidget* buildErrorPage();
    QWidget* buildListingPage();

    // The callback of a button, key or menu entry when the screen offers it
    // now, else none; runs the callback current at the time of the press.
    Callback offered(Callback Callbacks::*member) const;
    bool offers(Callback Callbacks::*member) const;
    void applyAll();
    void connectSidebar();
    void applySidebar();
    void applyToolbar();
    void applyContent();
    void sortByCaption(const QString& column);
    void applyListing();
    void applyTransfers();
    // Shows the layout of the window's size class.
    void applyLayoutClass();
    void setDragging(bool dragging);
    void refocus();
    void changedView();

    Params m_params;
    QVFileListMode m_viewMode = QVFileListMode::list;
    BrowserSelection m_selection;
    bool m_isDragging = false;
    BrowserSearch* m_search;
    BrowserActionMenus* m_menus;

    QVMainLayout* m_mainLayout = nullptr;
    BrowserSidebar* m_sidebar = nullptr;
    BrowserToolbar* m_toolbar = nullptr;

    QStackedWidget* m_content = nullptr;
    QWidget* m_errorPage = nullptr;
    QVText* m_errorText = nullptr;
    QWidget* m_welcomePage = nullptr;
    QWidget* m_listingPage = nullptr;
    QWidget* m_resultsBar = nullptr;
    QVText* m_resultsText = nullptr;
    QVFileListHeader* m_fileListHeader = nullptr;
    QVFileList* m_fileList = nullptr;
    QList<QVFileItemData> m_shownFiles;
    ShownRows* m_filtered = nullptr;

    BrowserTransfersSlot m_transfers;

    QWidget* m_dropOverlay = nullptr;
    QVText* m_dropPathText = nullptr;

    QStackedWidget* m_layouts = nullptr;
    FileBrowserCompactScreen* m_compact = nullptr;
};

// Runs an entry action in either layout: Rename and Delete ask first, through
// `rename` and `remove`; the others hand the entry to their callback, if any.
void runEntryAction(const FileBrowserScreen::Params& params, const QVFileItemData& entry,
                    BrowserContextAction action, const std::function<void()>& rename,
                    const std::function<void()>& remove);

} // namespace quorvanth
