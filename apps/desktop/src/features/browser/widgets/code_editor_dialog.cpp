/*
 * Edits a text in a code view, hands it to a callback to save, and asks about unsaved edits before
 * closing. The constructor puts the controls of both layouts into one column, and applyLayout
 * picks the set to show. Edits reach onTextChanged, which compares the view with m_saved, the
 * UTF-8 bytes of the last saved text. The widgets get m_hasChanges, m_saving and m_lineCount only
 * through refresh, so a change to one of these needs a refresh after it. Saving and asking are
 * coroutines that may resume after the dialog is gone, so they check a QPointer before touching it
 * again.
 */
#include "features/browser/widgets/code_editor_dialog.h"

#include "core/errors/exception_text.h"
#include "core/layout/adaptive_context.h"
#include "core/layout/circular_progress.h"
#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "features/browser/widgets/code_language.h"
#include "features/browser/widgets/code_view.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// What the unsaved-changes question answers.
enum class CloseChoice
{
    // The values travel as int through QVDialog::finish and come back in a QVariant, so both ends
    // must use this enum.
    cancel = 0,
    discard = 1,
    save = 2
};

// Each button finishes the dialog with its own CloseChoice, and the coroutine resumes with that
// number once the dialog has ended.
QCoro::Task<CloseChoice> askUnsavedChanges(QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* cancel = new QVButton(l10n.common_cancel(), QVButtonVariant::secondary);
    auto* discard = new QVButton(l10n.editor_discard(), QVButtonVariant::danger);
    auto* save = new QVButton(l10n.editor_save(), QVButtonVariant::primary);
    cancel->setObjectName(QStringLiteral("unsavedCancel"));
    discard->setObjectName(QStringLiteral("unsavedDiscard"));
    save->setObjectName(QStringLiteral("unsavedSave"));

    QVDialog::Options options;
    options.title = l10n.editor_unsavedChanges();
    options.message = l10n.editor_unsavedChangesMessage();
    options.actions = {cancel, discard, save};
    options.icon = QVIconId::warningAmber;
    options.iconColor = QVColorsExtension::of(context).warningColor();
    options.width = 480;
    auto* dialog = new QVDialog(std::move(options), context);
    dialog->setObjectName(QStringLiteral("unsavedChangesDialog"));
    // The button handlers hold the dialog weakly, so a press that arrives after its destruction
    // does nothing.
    QPointer<QVDialog> guard(dialog);
    // Makes one handler per choice; the inner lambda keeps its own copies of guard and choice, as
    // it outlives this call.
    const auto answer = [guard](CloseChoice choice) {
        return [guard, choice] {
            if (guard)
                guard->finish(int(choice));
        };
    };
    cancel->setOnPressed(answer(CloseChoice::cancel));
    discard->setOnPressed(answer(CloseChoice::discard));
    save->setOnPressed(answer(CloseChoice::save));

    // A click outside keeps the editor open, as Cancel does.
    const QVariant result = co_await QVDialog::open(context, dialog);
    // A press on Save arrives as 2 and becomes CloseChoice::save; a variant without a value counts
    // as cancel, the answer that loses nothing.
    co_return result.isValid() ? CloseChoice(result.toInt()) : CloseChoice::cancel;
}

} // namespace

// Takes the initial content as the saved state, so the editor starts unmodified. The line count
// comes from the static helper because the view does not exist yet.
CodeEditorDialog::CodeEditorDialog(QString fileName, const QString& initialContent, SaveCallback onSave,
                                   bool fullScreen, QWidget* parent)
    : CodePanel(fullScreen, parent), m_fileName(std::move(fileName)), m_onSave(std::move(onSave)),
      m_saved(initialContent.toUtf8()), m_lineCount(CodeView::lineCountOf(initialContent))
{
    setObjectName(QStringLiteral("codeEditorDialog"));
    const AppLocalizations& l10n = AppLocalizations::of(this);

    // One column holds both layouts from top to bottom: page bar, header, divider, frame, page
    // footer, dialog footer. Only the frame serves both.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The full-screen page's top bar: close, name over "Modified", Save.
    m_pageBar = new CodePageBar(
        m_fileName, [this] { requestClose(); }, this);
    m_pageBar->subtitle()->setText(l10n.editor_modified());
    m_pageSpinner = new CircularProgress(16, 2, m_pageBar);
    m_pageSpinner->setObjectName(QStringLiteral("editorPageSaving"));
    m_pageBar->addAction(m_pageSpinner);
    m_pageSave =
        new QVButton(l10n.editor_save(), QVButtonVariant::ghost, QVButtonSize::medium, {}, m_pageBar);
    m_pageSave->setObjectName(QStringLiteral("editorPageSave"));
    m_pageBar->addAction(m_pageSave);
    column->addWidget(m_pageBar);

    auto* header = new QWidget(this);
    m_header = header;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 12, 14);
    headerRow->setSpacing(0);
    headerRow->addWidget(new QVGlyph(
        QVIconId::code, 20, [](const QVColorsExtension& c) { return c.accentColor(); }, header));
    headerRow->addSpacing(12);
    // A file name is outside text: QVText draws it as it is, never as markup.
    auto* title = new QVText(m_fileName, QVTypography::titleMedium(), primaryText, header);
    title->setObjectName(QStringLiteral("editorFileName"));
    title->setElide(true);
    // With the Ignored policy the length of the name does not widen the header; the title takes
    // the space left by its neighbours and elides a longer name.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(title, 1);
    headerRow->addSpacing(8);
    m_badge = new CodeBadge(l10n.editor_modified(), header);
    m_badge->setObjectName(QStringLiteral("editorModified"));
    headerRow->addWidget(m_badge);
    headerRow->addSpacing(8);
    auto* closeIcon = new QVIconButton(
        QVIconId::close, [this] { requestClose(); }, l10n.common_close(), QVButtonSize::small);
    closeIcon->setObjectName(QStringLiteral("editorCloseIcon"));
    headerRow->addWidget(closeIcon);
    column->addWidget(header);
    m_divider = new CodeDivider(this);
    column->addWidget(m_divider);

    m_view = new CodeView;
    m_view->setObjectName(QStringLiteral("editorView"));
    // Stays empty for a name the language table does not know, and is passed on to the view like
    // that.
    const std::optional<QString> language = CodeLanguage::forFileName(m_fileName);
    m_view->setLanguage(language);
    m_view->setContent(initialContent);
    auto* frameBox = new QVBoxLayout;
    m_frameBox = frameBox;
    m_frame = new CodeFrame(m_view, this);
    frameBox->addWidget(m_frame);
    column->addLayout(frameBox, 1);

    m_pageFooter = new CodePageFooter(this);
    m_pageFooter->text()->setObjectName(QStringLiteral("editorPageLines"));
    column->addWidget(m_pageFooter);

    m_lines = new QVText(l10n.editor_linesCount(m_lineCount), QVTypography::bodySmall(), secondaryText);
    m_lines->setObjectName(QStringLiteral("editorLines"));
    m_spinner = new CircularProgress(16, 2);
    m_spinner->setObjectName(QStringLiteral("editorSaving"));
    auto* closeButton = new QVButton(l10n.common_close(), QVButtonVariant::ghost, QVButtonSize::medium,
                                     [this] { requestClose(); });
    closeButton->setObjectName(QStringLiteral("editorClose"));
    m_saveButton = new QVButton(l10n.editor_save(), QVButtonVariant::primary, QVButtonSize::medium, {});
    m_saveButton->setObjectName(QStringLiteral("editorSave"));
    m_saveButton->setIcon(QVIconId::save);
    m_saveButton->setToolTip(QKeySequence(QKeySequence::Save).toString(QKeySequence::NativeText));
    m_footer = newDialogFooter(this, m_lines, {m_spinner, closeButton, m_saveButton});
    column->addWidget(m_footer);

    // Works while the focus is in the panel or any child, the code view included. It calls save()
    // whatever state the buttons are in, so save() makes its own checks.
    m_saveShortcut = new QShortcut(QKeySequence::Save, this, this, &CodeEditorDialog::save,
                                   Qt::WidgetWithChildrenShortcut);

    // Connected only after all widgets exist: onTextChanged can run refresh, which uses the
    // footer's label and buttons, while setContent above runs before they are made.
    connect(m_view, &QsciScintilla::textChanged, this, &CodeEditorDialog::onTextChanged);
    applyLayout();
    refresh();
    // Focus given to the panel goes on to the code view, so typing can start at once.
    setFocusProxy(m_view);
    closeOnEscape(m_view);
}

// Switches whole bars first; refresh then settles the controls inside them, whose visibility
// depends on the layout as well as on the state.
void CodeEditorDialog::applyLayout()
{
    showLayoutParts({m_pageBar, m_pageFooter, m_header, m_divider, m_footer, m_frame, m_frameBox});
    // On a page the last line can rise clear of the screen's lower edge.
    m_view->setEndRoom(isFullScreen() ? kPageEndRoom : 0);
    refresh();
}

QCoro::Task<void> CodeEditorDialog::show(QWidget* context, QString fileName, QString initialContent,
                                         SaveCallback onSave)
{
    // The lambda keeps its own copies of the name, content and callback, because the references of
    // this call need not last until it runs.
    return present(context, [fileName, initialContent, onSave](bool fullScreen) -> CodePanel* {
        return new CodeEditorDialog(fileName, initialContent, onSave, fullScreen);
    });
}

// The common entry of the shortcut and both Save buttons; does nothing on a closed panel, during a
// save or without changes.
void CodeEditorDialog::save()
{
    if (isClosed() || m_saving || !m_hasChanges)
        return;
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle,
    // and the outcome is reported through saveFinished.
    runSave();
}

// Sends a snapshot of the text to the callback and answers whether it was saved. Exceptions from
// the callback end here as a message and the answer false.
QCoro::Task<bool> CodeEditorDialog::runSave()
{
    // Checked here too, since askBeforeClosing calls this directly and not through save().
    if (m_saving)
        co_return false;
    m_saving = true;
    refresh();
    const QString text = m_view->text();
    // A copy in the coroutine's own frame keeps the callable alive during the await, even if the
    // dialog and its m_onSave are destroyed.
    const SaveCallback onSave = m_onSave;
    QPointer<CodeEditorDialog> self(this);
    bool saved = false;
    // Stays null unless the callback throws, which tells a plain false, which shows no message,
    // from a failure with text.
    QString failure;
    try {
        if (onSave)
            saved = co_await onSave(text);
    } catch (...) {
        // Only stores the text; the message needs the dialog, and whether that still exists is
        // checked first.
        failure = exceptionText(std::current_exception());
    }
    // A save that ends after the editor closed changes nothing.
    if (!self || isClosed())
        co_return saved;
    m_saving = false;
    if (saved) {
        // Uses the text that was sent, not the view's present one. If "abc" was sent and "d" typed
        // meanwhile, m_saved is "abc", the view holds "abcd" and the editor stays modified.
        m_saved = text.toUtf8();
        // Edits typed while the save ran keep the text marked modified.
        m_hasChanges = !m_view->hasUtf8(m_saved);
        showSnackBar(AppLocalizations::of(this).editor_fileSavedSuccess());
    } else if (!failure.isNull()) {
        showSnackBar(AppLocalizations::of(this).editor_errorSavingFile(failure));
    }
    // Comes before the signal, so a listener of saveFinished finds the flags and widgets already
    // up to date.
    refresh();
    Q_EMIT saveFinished(saved);
    co_return saved;
}

// Every Close button and Escape end up here. m_asking keeps a second request from opening another
// question over the first.
void CodeEditorDialog::requestClose()
{
    if (isClosed() || m_asking)
        return;
    if (!m_hasChanges) {
        close();
        return;
    }
    askBeforeClosing();
}

// Holds m_asking from before the question until its answer, then acts on the choice.
QCoro::Task<void> CodeEditorDialog::askBeforeClosing()
{
    QPointer<CodeEditorDialog> self(this);
    m_asking = true;
    const CloseChoice choice = co_await askUnsavedChanges(this);
    if (!self)
        co_return;
    m_asking = false;
    switch (choice) {
    case CloseChoice::cancel:
        m_view->setFocus();
        break;
    case CloseChoice::discard:
        close();
        break;
    case CloseChoice::save: {
        // If a save was already running, runSave answers false at once and the editor stays open.
        const bool saved = co_await runSave();
        // Closes only when everything is saved: a failed save stays open
        // with its message, and so do edits typed during the save.
        if (self && saved && !m_hasChanges)
            close();
        break;
    }
    }
}

// Leaves the panel without asking; a second call has no effect. Once disconnected, later text
// changes no longer reach refresh.
void CodeEditorDialog::close()
{
    if (isClosed())
        return;
    disconnect(m_view, &QsciScintilla::textChanged, this, &CodeEditorDialog::onTextChanged);
    closePanel();
}

void CodeEditorDialog::onTextChanged()
{
    const int lines = m_view->lineCount();
    // Compares the content instead of counting edits, so undoing back to the saved text clears the
    // modified mark.
    const bool changed = !m_view->hasUtf8(m_saved);
    // Most keystrokes end here: a second letter typed on the same line changes neither value, and
    // the widgets are left alone.
    if (changed == m_hasChanges && lines == m_lineCount)
        return;
    m_hasChanges = changed;
    m_lineCount = lines;
    refresh();
}

// Brings the controls of both layouts in line with the flags. It is safe to repeat, as it sets
// every value anew and changes none of the flags.
void CodeEditorDialog::refresh()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_badge->setVisible(m_hasChanges);
    m_lines->setText(l10n.editor_linesCount(m_lineCount));
    m_spinner->setVisible(m_saving);
    m_saveButton->setLabel(m_saving ? l10n.editor_saving() : l10n.editor_save());
    m_saveButton->setIcon(m_saving ? std::nullopt : std::optional<QVIconId>(QVIconId::save));
    // Without changes or during a save the button gets an empty handler, so a press has nothing to
    // call.
    m_saveButton->setOnPressed(m_hasChanges && !m_saving ? std::function<void()>([this] { save(); })
                                                         : std::function<void()>());
    const bool page = isFullScreen();
    // The page controls also test the layout, so they stay hidden in the dialog whatever the state
    // is.
    m_pageBar->subtitle()->setVisible(page && m_hasChanges);
    m_pageFooter->text()->setText(l10n.editor_linesCount(m_lineCount));
    m_pageSpinner->setVisible(page && m_saving);
    m_pageSave->setVisible(page && !m_saving);
    m_pageSave->setOnPressed(m_hasChanges && !m_saving ? std::function<void()>([this] { save(); })
                                                       : std::function<void()>());
    // Sent on every refresh, also when applyLayout caused it, so a listener should read the
    // current values rather than expect a difference.
    Q_EMIT stateChanged();
}

void CodeEditorDialog::showSnackBar(const QString& message)
{
    SnackBarHost* bars = SnackBarHost::of(this);
    // Without a host for this widget the message is dropped.
    if (!bars)
        return;
    SnackBar bar;
    bar.message = message;
    bar.duration = std::chrono::milliseconds(4000);
    bars->showSnackBar(std::move(bar));
}

QCoro::Task<void> showCodeEditorDialog(QWidget* parent, QString fileName, QString initialContent,
                                       CodeEditorDialog::SaveCallback onSave)
{
    return CodeEditorDialog::show(parent, std::move(fileName), std::move(initialContent), std::move(onSave));
}

} // namespace quorvanth
