/*
 * Builds the file browser's two popup menus and carries out what is picked in them. Two plain
 * functions decide which actions are on offer and in what order, the create methods turn those
 * lists into rows, and a handler given to afterMenu passes the choice on to the matching run
 * method. From there a choice switches the view, calls a callback held in m_params or, for rename
 * and delete, starts a dialog task that is handed its callback. Callbacks may be unset, so they
 * are tested before being called.
 */
#include "features/browser/views/file_browser_screen.h"

#include "core/utils/detached_task.h"
#include "core/utils/log_categories.h"
#include "features/browser/models/browser_shortcuts.h"
#include "features/browser/views/browser_menu.h"
#include "features/browser/views/entry_dialogs.h"
#include "l10n/app_localizations.h"

// The context menu of an entry, the narrow toolbar's "more" menu, and the
// dialogs their choices open (delete confirmation, rename).

namespace quorvanth {

// The order of this list is the order of the menu rows. Anything that is not a folder counts as a
// file: an editable file that is neither previewable nor an archive gets download, edit, rename,
// properties and remove, while a folder without an archive name gets just the last three.
QList<BrowserContextAction> browserContextActions(const QVFileItemData& entry, bool canExtractArchives)
{
    const bool folder = entry.type == QVFileType::folder;
    QList<BrowserContextAction> actions;
    if (!folder && isPreviewableFileName(entry.name))
        actions << BrowserContextAction::preview;
    if (!folder)
        actions << BrowserContextAction::download;
    if (canExtractArchives && isArchiveFileName(entry.name))
        actions << BrowserContextAction::extract;
    if (!folder && isEditableFileName(entry.name))
        actions << BrowserContextAction::edit;
    actions << BrowserContextAction::rename << BrowserContextAction::properties
            << BrowserContextAction::remove;
    return actions;
}

// Gives four rows without SSH support and five with it, the console last.
QList<BrowserMoreAction> browserMoreActions(bool sshConsoleSupported)
{
    QList<BrowserMoreAction> actions{BrowserMoreAction::view, BrowserMoreAction::refresh,
                                     BrowserMoreAction::newFolder, BrowserMoreAction::newFile};
    if (sshConsoleSupported)
        actions << BrowserMoreAction::ssh;
    return actions;
}

QMenu* FileBrowserScreen::createMoreMenu()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QMenu* menu = newMenu(this);
    menu->setObjectName(QStringLiteral("browserMoreMenu"));
    // Shared by the rows and the afterMenu handler. It needs shared ownership because this
    // function returns before the menu is even shown.
    auto chosen = std::make_shared<std::optional<BrowserMoreAction>>();
    const bool list = m_viewMode == QVFileListMode::list;
    for (const BrowserMoreAction action : browserMoreActions(m_params.isSSHConsoleSupported)) {
        switch (action) {
        // The row names the mode a click leads to, not the current one: in list mode it offers the
        // grid.
        case BrowserMoreAction::view:
            addMenuRow(menu, chosen, action, list ? QVIconId::gridView : QVIconId::list,
                       list ? l10n.browser_gridView() : l10n.browser_listView());
            break;
        case BrowserMoreAction::refresh:
            addMenuRow(menu, chosen, action, QVIconId::refresh, l10n.common_refresh());
            break;
        case BrowserMoreAction::newFolder:
            addMenuRow(menu, chosen, action, QVIconId::createNewFolder, l10n.folder_newFolder());
            break;
        case BrowserMoreAction::newFile:
            addMenuRow(menu, chosen, action, QVIconId::newFile, l10n.browser_newFile());
            break;
        case BrowserMoreAction::ssh:
            addMenuRow(menu, chosen, action, QVIconId::terminal, l10n.browser_sshConsole());
            break;
        }
    }
    afterMenu<BrowserMoreAction>(menu, chosen, this, [this](BrowserMoreAction a) { runMoreAction(a); });
    return menu;
}

void FileBrowserScreen::runMoreAction(BrowserMoreAction action)
{
    // offered() can hand back an empty callback, and calling an empty std::function throws, hence
    // the test.
    auto run = [](const Callback& callback) {
        if (callback)
            callback();
    };
    switch (action) {
    case BrowserMoreAction::view:
        toggleViewMode();
        break;
    case BrowserMoreAction::refresh:
        run(offered(&Callbacks::onRefresh));
        break;
    case BrowserMoreAction::newFolder:
        run(offered(&Callbacks::onNewFolder));
        break;
    case BrowserMoreAction::newFile:
        run(offered(&Callbacks::onNewFile));
        break;
    case BrowserMoreAction::ssh:
        run(offered(&Callbacks::onOpenSSHConsole));
        break;
    }
}

QMenu* FileBrowserScreen::createContextMenu(const QVFileItemData& entry)
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QMenu* menu = newMenu(this);
    menu->setObjectName(QStringLiteral("browserContextMenu"));
    auto chosen = std::make_shared<std::optional<BrowserContextAction>>();
    for (const BrowserContextAction action : browserContextActions(entry, m_params.canExtractArchives)) {
        // Properties and Delete each stand after a divider.
        if (action == BrowserContextAction::properties || action == BrowserContextAction::remove)
            menu->addSeparator();
        // Stays empty for actions without a shortcut; addMenuRow gets it either way.
        QString hint;
        if (action == BrowserContextAction::preview)
            hint = l10n.browser_context_previewShortcut();
        else if (action == BrowserContextAction::properties)
            hint = browserShortcutHint(Qt::Key_I);
        const EntryActionLook look = entryActionLook(action, l10n);
        addMenuRow(menu, chosen, action, look.icon, look.label, hint, look.color);
    }
    // The entry is captured by value, since the choice comes after this call has returned and the
    // caller's reference may be gone by then.
    afterMenu<BrowserContextAction>(menu, chosen, this,
                                    [this, entry](BrowserContextAction a) { runContextAction(entry, a); });
    return menu;
}

// popup() returns at once, unlike exec(), so the choice arrives later through the handler set in
// createContextMenu().
void FileBrowserScreen::showContextMenu(const QVFileItemData& entry, const QPoint& globalPos)
{
    createContextMenu(entry)->popup(globalPos);
}

// Rename and remove are left to the caller's functions, because they ask the user first. The other
// actions select one entry callback by member pointer, which is tested and called in a single
// place at the end.
void runEntryAction(const FileBrowserScreen::Params& params, const QVFileItemData& entry,
                    BrowserContextAction action, const std::function<void()>& rename,
                    const std::function<void()>& remove)
{
    using C = FileBrowserScreen::Callbacks;
    // Remains null if the action matches no case, and the final test then skips the call.
    FileBrowserScreen::EntryCallback C::*callback = nullptr;
    switch (action) {
    case BrowserContextAction::rename:
        rename();
        return;
    case BrowserContextAction::remove:
        remove();
        return;
    case BrowserContextAction::preview:
        callback = &C::onFilePreview;
        break;
    case BrowserContextAction::download:
        callback = &C::onFileDownload;
        break;
    case BrowserContextAction::extract:
        callback = &C::onFileExtract;
        break;
    case BrowserContextAction::edit:
        callback = &C::onFileEdit;
        break;
    case BrowserContextAction::properties:
        callback = &C::onFileProperties;
        break;
    }
    if (callback && params.*callback)
        (params.*callback)(entry);
}

// Capturing the entry by reference is fine here: runEntryAction() calls rename or remove before it
// returns, and both dialog methods take their own copy of the entry. Storing these lambdas for
// later would leave the reference dangling.
void FileBrowserScreen::runContextAction(const QVFileItemData& entry, BrowserContextAction action)
{
    runEntryAction(
        m_params, entry, action,
        [this, &entry] { runDetached(showRenameDialog(entry), qvBrowser(), QStringLiteral("Renaming")); },
        [this, &entry] {
            runDetached(showDeleteConfirmation(entry), qvBrowser(), QStringLiteral("Deleting"));
        });
}

// Not a coroutine itself; it passes on the task of deleteEntryAfterAsking(). Its lambdas therefore
// hold the entry by value, as they can run after this frame has ended.
QCoro::Task<void> FileBrowserScreen::showDeleteConfirmation(QVFileItemData entry)
{
    return deleteEntryAfterAsking(
        this, entry, m_params.confirmDelete, [this] { refocus(); },
        [this, entry] {
            if (m_params.onFileDelete)
                m_params.onFileDelete(entry);
        });
}

QCoro::Task<void> FileBrowserScreen::showRenameDialog(QVFileItemData entry)
{
    return renameEntryAfterAsking(
        this, entry, [this] { refocus(); },
        [this, entry](const QString& name) {
            // Leaves before the selection is touched, so no rename is noted that nobody will carry
            // out.
            if (!m_params.onFileRename)
                return;
            // Selected under its old name: stays selected under the new one
            // once the listing shows the rename.
            m_selection.renaming(entry.name, name);
            // Called after the selection has noted both names, so even a listing refreshed from
            // inside this callback finds them there.
            m_params.onFileRename(entry, name);
        });
}

} // namespace quorvanth
