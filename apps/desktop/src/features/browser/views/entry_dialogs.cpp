/*
 * Asks the user about one entry in a modal question and then runs the caller's callbacks. The
 * inner coroutines build the texts and turn the dialog's result into a plain answer; the two outer
 * ones check that the view still exists, call afterDialog, and only then act. That order lets the
 * caller restore its focus before the listing changes.
 */
#include "features/browser/views/entry_dialogs.h"

#include "features/browser/views/file_browser_screen.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_confirm_dialog.h"
#include "shared/widgets/qv_input_dialog.h"

namespace quorvanth {

namespace {

// The entry is taken by value because the coroutine's frame outlives the caller's statement while
// the dialog is open.
QCoro::Task<bool> confirmEntryDelete(QWidget* context, QVFileItemData entry)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    const bool folder = entry.type == QVFileType::folder;
    // Named arguments: GCC 12 destroys temporaries passed to a coroutine twice.
    QString message =
        folder ? l10n.dialog_deleteFolder_message(entry.name) : l10n.dialog_deleteFile_message(entry.name);
    QString title = folder ? l10n.dialog_deleteFolder_title() : l10n.dialog_deleteFile_title();
    std::optional<QString> confirmLabel = l10n.common_delete();
    const bool confirmed = co_await QVConfirmDialog::show(
        context, QVIconId::deleteOutline, std::move(message), std::move(title), std::move(confirmLabel));
    co_return confirmed;
}

QCoro::Task<std::optional<QString>> askEntryRename(QWidget* context, QVFileItemData entry)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    const bool folder = entry.type == QVFileType::folder;
    QVInputDialog::Options options;
    options.title = folder ? l10n.dialog_renameFolder_title() : l10n.dialog_renameFile_title();
    options.label = l10n.dialog_rename_label();
    options.hint = l10n.dialog_rename_hint();
    options.confirmLabel = l10n.common_rename();
    options.initialValue = entry.name;
    // Checks the text by the same rule as validateNewName(), so an accepted answer is not blank
    // once trimmed.
    options.validator = newNameValidator(l10n.validation_nameRequired(), l10n.validation_nameInvalidChars());
    const std::optional<QString> answer = co_await QVInputDialog::show(context, std::move(options));
    if (!answer)
        co_return std::nullopt;
    const QString name = answer->trimmed();
    // An unchanged name counts as dismissed: for a.txt, the answer " a.txt " trims to the same
    // name and gives nullopt.
    if (name == entry.name)
        co_return std::nullopt;
    co_return name;
}

} // namespace

QCoro::Task<void> deleteEntryAfterAsking(QPointer<QWidget> view, QVFileItemData entry, bool ask,
                                         std::function<void()> afterDialog, std::function<void()> remove)
{
    // Without a question nothing suspends: remove runs straight away and afterDialog is not
    // called.
    if (ask) {
        const bool confirmed = co_await confirmEntryDelete(view, entry);
        // The view may have been destroyed during the wait, and the callbacks may refer to it.
        if (!view)
            co_return;
        afterDialog();
        if (!confirmed)
            co_return;
    }
    remove();
}

QCoro::Task<void> renameEntryAfterAsking(QPointer<QWidget> view, QVFileItemData entry,
                                         std::function<void()> afterDialog,
                                         std::function<void(const QString& name)> rename)
{
    const std::optional<QString> name = co_await askEntryRename(view, entry);
    if (!view)
        co_return;
    afterDialog();
    // Empty for a dismissed dialog and for an unchanged name alike; both end here without a
    // rename.
    if (name)
        rename(*name);
}

} // namespace quorvanth
