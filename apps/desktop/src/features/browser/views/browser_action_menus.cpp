/*
 * Decides which actions an entry or the toolbar offers, builds the menus for them and routes the
 * choice to the screen's callbacks. A list function fixes the rows and their order, a create
 * function turns the list into a menu, and the chosen row's value waits in a shared optional until
 * the menu has gone. A context choice then passes through runContextAction to runEntryAction,
 * which calls the matching callback at once, except that rename and remove open a dialog first.
 * The parameters stay the screen's own object and are read again at the moment of use.
 */
#include "features/browser/views/browser_action_menus.h"

#include "core/utils/detached_task.h"
#include "core/utils/log_categories.h"
#include "features/browser/models/browser_shortcuts.h"
#include "features/browser/views/browser_menu.h"
#include "features/browser/views/entry_dialogs.h"
#include "l10n/app_localizations.h"

namespace quorvanth {

// The list order is the menu order. A file whose name passes none of the three name tests gets
// download, rename, properties and remove; the last three are added whatever the entry is.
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

QList<BrowserMoreAction> browserMoreActions(bool sshConsoleSupported)
{
    // These four are offered on any connection, in menu order; the console row can only come last.
    QList<BrowserMoreAction> actions{BrowserMoreAction::view, BrowserMoreAction::refresh,
                                     BrowserMoreAction::newFolder, BrowserMoreAction::newFile};
    if (sshConsoleSupported)
        actions << BrowserMoreAction::ssh;
    return actions;
}

// The view is also the QObject parent, so this object is destroyed with it at the latest.
BrowserActionMenus::BrowserActionMenus(const FileBrowserScreen::Params* params, QWidget* view)
    : QObject(view), m_params(params), m_view(view)
{
}

QMenu* BrowserActionMenus::createMoreMenu(QVFileListMode viewMode)
{
    const AppLocalizations& l10n = AppLocalizations::of(m_view);
    QMenu* menu = newMenu(m_view);
    menu->setObjectName(QStringLiteral("browserMoreMenu"));
    // Shared by the rows and the handler that runs after closing, so the choice outlives the menu,
    // which deletes itself. It stays empty when the menu is dismissed without a choice, and then
    // nothing runs.
    auto chosen = std::make_shared<std::optional<BrowserMoreAction>>();
    const bool list = viewMode == QVFileListMode::list;
    for (const BrowserMoreAction action : browserMoreActions(m_params->isSSHConsoleSupported)) {
        switch (action) {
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
    // Passing `this` as the guard is what lets the lambda capture a raw `this`: the choice is
    // dropped if this object is destroyed before it runs.
    afterMenu<BrowserMoreAction>(menu, chosen, this, [this](BrowserMoreAction a) { runMoreAction(a); });
    return menu;
}

void BrowserActionMenus::runMoreAction(BrowserMoreAction action)
{
    using C = FileBrowserScreen::Callbacks;
    // Takes a pointer to member so that the test and the call name the same callback. A choice
    // whose callback is not offered does nothing, which matters because the parameters may have
    // changed since the menu was built.
    auto run = [this](FileBrowserScreen::Callback C::*member) {
        if (FileBrowserScreen::offers(*m_params, member))
            ((*m_params).*member)();
    };
    switch (action) {
    case BrowserMoreAction::view:
        // The one choice with no callback behind it: whoever listens to the signal holds the view
        // mode.
        Q_EMIT viewModeToggleRequested();
        break;
    case BrowserMoreAction::refresh:
        run(&C::onRefresh);
        break;
    case BrowserMoreAction::newFolder:
        run(&C::onNewFolder);
        break;
    case BrowserMoreAction::newFile:
        run(&C::onNewFile);
        break;
    case BrowserMoreAction::ssh:
        run(&C::onOpenSSHConsole);
        break;
    }
}

QMenu* BrowserActionMenus::createContextMenu(const QVFileItemData& entry)
{
    const AppLocalizations& l10n = AppLocalizations::of(m_view);
    QMenu* menu = newMenu(m_view);
    menu->setObjectName(QStringLiteral("browserContextMenu"));
    auto chosen = std::make_shared<std::optional<BrowserContextAction>>();
    // For a file that can only be downloaded the rows come out as download, rename, divider,
    // properties, divider, delete.
    for (const BrowserContextAction action : browserContextActions(entry, m_params->canExtractArchives)) {
        // Properties and Delete each stand after a divider.
        if (action == BrowserContextAction::properties || action == BrowserContextAction::remove)
            menu->addSeparator();
        QString hint;
        if (action == BrowserContextAction::preview)
            hint = l10n.browser_context_previewShortcut();
        else if (action == BrowserContextAction::properties)
            hint = browserShortcutHint(Qt::Key_I);
        const EntryActionLook look = entryActionLook(action, l10n);
        addMenuRow(menu, chosen, action, look.icon, look.label, hint, look.color);
    }
    // The entry is captured by value: the choice runs after this function has returned, when the
    // caller's reference may no longer be valid.
    afterMenu<BrowserContextAction>(menu, chosen, this,
                                    [this, entry](BrowserContextAction a) { runContextAction(entry, a); });
    return menu;
}

// Being a free function that takes the parameters and both dialog steps from outside, it can serve
// other views than these menus. Rename and remove are handed back to the caller because they need
// a question first; the remaining actions differ only in which callback they select.
void runEntryAction(const FileBrowserScreen::Params& params, const QVFileItemData& entry,
                    BrowserContextAction action, const std::function<void()>& rename,
                    const std::function<void()>& remove)
{
    using C = FileBrowserScreen::Callbacks;
    // Stays null if the value matches no case, which the test after the switch catches. With no
    // default label, the compiler can warn when a new action is left out.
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
    // Two separate tests: the first asks whether an action selected a member, the second whether
    // the screen has set that callback. An unset callback makes the action do nothing.
    if (callback && params.*callback)
        (params.*callback)(entry);
}

void BrowserActionMenus::runContextAction(const QVFileItemData& entry, BrowserContextAction action)
{
    // Capturing `entry` by reference holds here because runEntryAction calls these lambdas before
    // it returns. The dialog functions take the entry by value, so each has its own copy from then
    // on.
    runEntryAction(
        *m_params, entry, action,
        [this, &entry] { runDetached(showRenameDialog(entry), qvBrowser(), QStringLiteral("Renaming")); },
        [this, &entry] {
            runDetached(showDeleteConfirmation(entry), qvBrowser(), QStringLiteral("Deleting"));
        });
}

QCoro::Task<void> BrowserActionMenus::showDeleteConfirmation(QVFileItemData entry)
{
    // Not a coroutine itself: it returns the helper's task. `confirmDelete` is read now, when the
    // question is due, while the delete callback is looked up only when the deletion goes ahead.
    return deleteEntryAfterAsking(
        m_view, entry, m_params->confirmDelete, [this] { Q_EMIT dialogClosed(); },
        [this, entry] {
            if (m_params->onFileDelete)
                m_params->onFileDelete(entry);
        });
}

QCoro::Task<void> BrowserActionMenus::showRenameDialog(QVFileItemData entry)
{
    return renameEntryAfterAsking(
        m_view, entry, [this] { Q_EMIT dialogClosed(); },
        [this, entry](const QString& name) {
            if (!m_params->onFileRename)
                return;
            // Emitted before the callback, so listeners know both names before the rename can
            // start or change the listing. With no rename callback set, the signal is not sent
            // either, and nobody waits for a rename that will not come.
            Q_EMIT renaming(entry.name, name);
            m_params->onFileRename(entry, name);
        });
}

} // namespace quorvanth
