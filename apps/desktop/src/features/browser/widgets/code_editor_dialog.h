#pragma once

#include "features/browser/widgets/code_dialog_parts.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <functional>

class QShortcut;

namespace quorvanth {

class CircularProgress;
class CodeBadge;
class CodeFrame;
class CodePageBar;
class CodePageFooter;
class CodeView;
class QVButton;
class QVText;

// Edits the text of a remote file; saving hands the whole text to a
// callback that writes it back. Closing with unsaved changes asks whether
// to discard them, keep editing or save first. Ctrl+S saves.
class CodeEditorDialog : public CodePanel
{
    Q_OBJECT
public:
    // Answers true once the text is saved, false when it was not (silently);
    // a failure arrives as an exception and is shown.
    using SaveCallback = std::function<QCoro::Task<bool>(QString text)>;
    // Room below the last line on the page layout.
    static constexpr int kPageEndRoom = 48;

    CodeEditorDialog(QString fileName, const QString& initialContent, SaveCallback onSave,
                     bool fullScreen = false, QWidget* parent = nullptr);

    // Shows the editor over `context`'s window, a full-screen page when that
    // is compact, else a dialog that a click outside does not close;
    // completes when it has closed.
    static QCoro::Task<void> show(QWidget* context, QString fileName, QString initialContent,
                                  SaveCallback onSave);

    bool hasChanges() const { return m_hasChanges; }
    bool isSaving() const { return m_saving; }
    int lineCount() const { return m_lineCount; }
    CodeView* view() const { return m_view; }

    // Saves the current text unless a save is running or nothing changed.
    void save();
    // Closes at once without changes; otherwise asks first.
    void requestClose();

Q_SIGNALS:
    // hasChanges, isSaving or the line count changed.
    void stateChanged();
    // A save ended (true: saved).
    void saveFinished(bool saved);

protected:
    // The page's back action too: with changes it asks first.
    void escapePressed() override { requestClose(); }
    void applyLayout() override;

private:
    QCoro::Task<bool> runSave();
    QCoro::Task<void> askBeforeClosing();
    void close();
    void onTextChanged();
    void refresh();
    void showSnackBar(const QString& message);

    QString m_fileName;
    SaveCallback m_onSave;
    QByteArray m_saved;
    bool m_hasChanges = false;
    bool m_saving = false;
    bool m_asking = false;
    int m_lineCount = 1;

    CodeView* m_view;
    CodeBadge* m_badge;
    QVText* m_lines;
    CircularProgress* m_spinner;
    QVButton* m_saveButton;
    QShortcut* m_saveShortcut;

    QWidget* m_header;
    QWidget* m_divider;
    QWidget* m_footer;
    CodeFrame* m_frame;
    QLayout* m_frameBox;
    CodePageBar* m_pageBar;
    CodePageFooter* m_pageFooter;
    QVButton* m_pageSave;
    CircularProgress* m_pageSpinner;
};

// The browser screen's entry point: opens the editor over `parent`'s window
// and returns when it has closed.
QCoro::Task<void> showCodeEditorDialog(QWidget* parent, QString fileName, QString initialContent,
                                       CodeEditorDialog::SaveCallback onSave);

} // namespace quorvanth
