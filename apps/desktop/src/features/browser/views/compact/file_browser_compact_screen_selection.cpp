// Multi-select of the compact browser: picking rows by long press and tap,
// select all, and the bulk download and delete of the picked rows.

#include "features/browser/views/compact/file_browser_compact_screen.h"

#include "core/platform/haptics.h"
#include "core/utils/release_on_worker.h"
#include "features/browser/views/compact/compact_browser_rules.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_confirm_dialog.h"

#include <QPointer>

namespace quorvanth {

// Runs last in every change of the selection: the bars and the body redraw from the finished
// fields, and listeners of viewStateChanged hear of it after that.
void FileBrowserCompactScreen::changedSelection()
{
    applyBars();
    applyBody();
    Q_EMIT viewStateChanged();
}

void FileBrowserCompactScreen::enterMultiSelect(const QVFileItemData& entry)
{
    // A second long press leaves the running selection as it is instead of starting over with one
    // name.
    if (m_multiSelect)
        return;
    Haptics::mediumImpact();
    m_multiSelect = true;
    m_selected = {entry.name};
    m_selectedIndex = {entry.name};
    // Names are unique only within a folder, so the path is kept beside them.
    m_selectedIn = params().currentPath;
    changedSelection();
}

void FileBrowserCompactScreen::toggleSelection(const QVFileItemData& entry)
{
    // remove() tells whether the name was picked, so one lookup both tests and unpicks. With a and
    // b picked, toggling a leaves b; toggling b as well empties the selection and ends
    // multi-select.
    if (m_selectedIndex.remove(entry.name)) {
        m_selected.removeOne(entry.name);
        if (m_selected.isEmpty())
            m_multiSelect = false;
    } else {
        m_selected << entry.name;
        m_selectedIndex.insert(entry.name);
    }
    changedSelection();
}

void FileBrowserCompactScreen::exitMultiSelect()
{
    m_multiSelect = false;
    // The exchange empties the members at once, so changedSelection() sees no picks, while the old
    // containers go to releaseOnWorker.
    releaseOnWorker(std::exchange(m_selected, {}));
    releaseOnWorker(std::exchange(m_selectedIndex, {}));
    changedSelection();
}

void FileBrowserCompactScreen::selectAll()
{
    const QList<QVFileItemData>& rows = sortedFiles();
    m_selected.reserve(rows.size());
    m_selectedIndex.reserve(rows.size());
    for (const QVFileItemData& entry : rows) {
        // Earlier picks keep their place and the rest follow in shown order: b picked among rows
        // a, b, c gives b, a, c. With a search active only its matches are added.
        if (!m_selectedIndex.contains(entry.name)) {
            m_selected << entry.name;
            m_selectedIndex.insert(entry.name);
        }
    }
    changedSelection();
}

void FileBrowserCompactScreen::performBulkDownload()
{
    const FileBrowserScreen::Params& p = params();
    // The picked names are looked up in the listing of the parameters, not in the shown rows.
    const QList<QVFileItemData> entries = selectedEntries(p.files, m_selectedIndex, true);
    if (!entries.isEmpty()) {
        // One batch, so the download folder is asked for once.
        if (p.onFilesDownload) {
            p.onFilesDownload(entries);
        } else if (p.onFileDownload) {
            for (const QVFileItemData& entry : entries)
                p.onFileDownload(entry);
        }
    }
    // Multi-select ends even when no entry matched or no download callback is set.
    Haptics::mediumImpact();
    exitMultiSelect();
}

QCoro::Task<void> FileBrowserCompactScreen::showBulkDeleteConfirmation()
{
    if (!params().confirmDelete) {
        performBulkDelete();
        co_return;
    }
    // The screen can be destroyed while the dialog is open, so after the wait members are reached
    // only through this pointer, once it is checked.
    QPointer<FileBrowserCompactScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QString message = l10n.browser_deleteSelectedConfirm(m_selected.size());
    QString title = l10n.dialog_deleteFile_title();
    std::optional<QString> confirmLabel = l10n.common_delete();
    const bool confirmed = co_await QVConfirmDialog::show(this, QVIconId::deleteOutline, std::move(message),
                                                          std::move(title), std::move(confirmLabel));
    if (!self)
        co_return;
    // Focus comes back from the dialog on either answer, hence before the answer is looked at.
    self->refocus();
    if (!confirmed)
        co_return;
    Haptics::heavyImpact();
    self->performBulkDelete();
}

void FileBrowserCompactScreen::performBulkDelete()
{
    const FileBrowserScreen::Params& p = params();
    if (p.onFileDelete) {
        // selectedEntries() runs once, before the first delete callback.
        for (const QVFileItemData& entry : selectedEntries(p.files, m_selectedIndex, false))
            p.onFileDelete(entry);
    }
    exitMultiSelect();
}

} // namespace quorvanth
