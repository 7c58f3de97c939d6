#include "features/browser/views/file_browser_screen.h"

#include "features/browser/models/browser_shortcuts.h"
#include "features/browser/views/browser_menu.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_confirm_dialog.h"
#include "shared/widgets/qv_input_dialog.h"

// The context menu of an entry, the narrow toolbar's "more" menu, and the
// dialogs their choices open (delete confirmation, rename).

namespace quorvanth {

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
    auto chosen = std::make_shared<std::optional<BrowserMoreAction>>();
    const bool list = m_viewMode == QVFileListMode::list;
    for (const BrowserMoreAction action : browserMoreActions(m_params.isSSHConsoleSupported)) {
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
    afterMenu<BrowserMoreAction>(menu, chosen, this, [this](BrowserMoreAction a) { runMoreAction(a); });
    return menu;
}

void FileBrowserScreen::runMoreAction(BrowserMoreAction action)
{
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
        switch (action) {
        case BrowserContextAction::preview:
            addMenuRow(menu, chosen, action, QVIconId::visibilityOutlined, l10n.browser_context_preview(),
                       l10n.browser_context_previewShortcut());
            break;
        case BrowserContextAction::download:
            addMenuRow(menu, chosen, action, QVIconId::download, l10n.browser_context_download());
            break;
        case BrowserContextAction::extract:
            addMenuRow(menu, chosen, action, QVIconId::archive, l10n.browser_context_extract());
            break;
        case BrowserContextAction::edit:
            addMenuRow(menu, chosen, action, QVIconId::code, l10n.browser_context_edit());
            break;
        case BrowserContextAction::rename:
            addMenuRow(menu, chosen, action, QVIconId::editOutlined, l10n.browser_context_rename());
            menu->addSeparator();
            break;
        case BrowserContextAction::properties:
            addMenuRow(menu, chosen, action, QVIconId::info, l10n.browser_context_properties(),
                       browserShortcutHint(Qt::Key_I));
            menu->addSeparator();
            break;
        case BrowserContextAction::remove:
            addMenuRow(menu, chosen, action, QVIconId::deleteOutline, l10n.browser_context_delete(),
                       QString(), [](const QVColorsExtension& c) { return c.errorColor(); });
            break;
        }
    }
    afterMenu<BrowserContextAction>(menu, chosen, this,
                                    [this, entry](BrowserContextAction a) { runContextAction(entry, a); });
    return menu;
}

void FileBrowserScreen::showContextMenu(const QVFileItemData& entry, const QPoint& globalPos)
{
    createContextMenu(entry)->popup(globalPos);
}

void FileBrowserScreen::runContextAction(const QVFileItemData& entry, BrowserContextAction action)
{
    auto run = [&entry](const EntryCallback& callback) {
        if (callback)
            callback(entry);
    };
    switch (action) {
    case BrowserContextAction::preview:
        run(m_params.onFilePreview);
        break;
    case BrowserContextAction::download:
        run(m_params.onFileDownload);
        break;
    case BrowserContextAction::extract:
        run(m_params.onFileExtract);
        break;
    case BrowserContextAction::edit:
        run(m_params.onFileEdit);
        break;
    case BrowserContextAction::rename:
        showRenameDialog(entry);
        break;
    case BrowserContextAction::properties:
        run(m_params.onFileProperties);
        break;
    case BrowserContextAction::remove:
        showDeleteConfirmation(entry);
        break;
    }
}

QCoro::Task<void> FileBrowserScreen::showDeleteConfirmation(QVFileItemData entry)
{
    if (!m_params.confirmDelete) {
        if (m_params.onFileDelete)
            m_params.onFileDelete(entry);
        co_return;
    }
    QPointer<FileBrowserScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool folder = entry.type == QVFileType::folder;
    // Named arguments: GCC 12 destroys temporaries passed to a coroutine twice.
    QString message =
        folder ? l10n.dialog_deleteFolder_message(entry.name) : l10n.dialog_deleteFile_message(entry.name);
    QString title = folder ? l10n.dialog_deleteFolder_title() : l10n.dialog_deleteFile_title();
    std::optional<QString> confirmLabel = l10n.common_delete();
    const bool confirmed = co_await QVConfirmDialog::show(this, QVIconId::deleteOutline, std::move(message),
                                                          std::move(title), std::move(confirmLabel));
    if (!self)
        co_return;
    self->refocus();
    if (confirmed && self->m_params.onFileDelete)
        self->m_params.onFileDelete(entry);
}

QCoro::Task<void> FileBrowserScreen::showRenameDialog(QVFileItemData entry)
{
    QPointer<FileBrowserScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool folder = entry.type == QVFileType::folder;
    QVInputDialog::Options options;
    options.title = folder ? l10n.dialog_renameFolder_title() : l10n.dialog_renameFile_title();
    options.label = l10n.dialog_rename_label();
    options.hint = l10n.dialog_rename_hint();
    options.confirmLabel = l10n.common_rename();
    options.initialValue = entry.name;
    options.validator = newNameValidator(l10n.validation_nameRequired(), l10n.validation_nameInvalidChars());
    const std::optional<QString> answer = co_await QVInputDialog::show(this, std::move(options));
    if (!self)
        co_return;
    self->refocus();
    if (!answer)
        co_return;
    const QString name = answer->trimmed();
    if (name == entry.name || !self->m_params.onFileRename)
        co_return;
    // Selected under its old name: stays selected under the new one once
    // the listing shows the rename.
    if (self->m_selectedNames.contains(entry.name))
        self->m_pendingRenames.insert(entry.name, name);
    self->m_params.onFileRename(entry, name);
}

} // namespace quorvanth
