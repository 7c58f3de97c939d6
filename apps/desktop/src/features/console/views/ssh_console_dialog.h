#pragma once

#include "features/console/models/console_line.h"
#include "features/console/services/saved_commands.h"
#include "shared/services/trust_gate.h"

#include <QCoro/QCoroTask>

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;

namespace quorvanth::bridge {
class EngineLibApi;
}

namespace quorvanth {

class ConsoleSession;
class KeyValueBoxStore;
class QVIconButton;

// The SSH console over the browser. On a wide window a dialog: title bar
// with its actions, an optional saved-commands panel, the tracked
// directory, the output and the input. On a compact window a full-screen
// page: a top bar with the saved-commands sheet and an overflow menu, and a
// key toolbar under the input. It follows the window across the compact
// boundary while open. Closing it ends the command in flight.
class SshConsoleDialog : public QWidget
{
    Q_OBJECT
public:
    SshConsoleDialog(ConsoleParams params, std::shared_ptr<bridge::EngineLibApi> engine, TrustPrompt prompt,
                     KeyValueBoxStore* store, bool fullScreen = false, QWidget* parent = nullptr);
    ~SshConsoleDialog() override;

    // Shows the console over `context`'s window, full-screen when that is
    // compact, else as a dialog that a click outside does not close;
    // completes when it has closed.
    static QCoro::Task<void> show(QWidget* context, ConsoleParams params,
                                  std::shared_ptr<bridge::EngineLibApi> engine, TrustPrompt prompt,
                                  KeyValueBoxStore* store);

    ConsoleSession* session() const { return m_session; }
    const QList<SavedCommand>& savedCommands() const { return m_saved; }
    bool isSavedPanelShown() const { return m_savedPanelShown; }
    QLineEdit* input() const { return m_input; }
    QPlainTextEdit* outputView() const { return m_output; }
    bool isFullScreen() const { return m_fullScreen; }
    QWidget* keyToolbar() const { return m_keyBar; }

    void toggleSavedPanel();
    QCoro::Task<void> saveCurrentCommand();
    bool hasCommandToSave() const;
    void useSavedCommand(int index);
    void runSavedCommand(int index);
    void deleteSavedCommand(int index);
    void copyOutput();
    void close();

    // The key toolbar's actions.
    void insertText(const QString& text);
    void hideKeyboard();
    void interrupt();
    QCoro::Task<void> showSavedCommandsSheet();
    // The full-screen page's overflow menu, deleted once closed.
    QMenu* createMoreMenu();

    void setFullScreen(bool fullScreen);

Q_SIGNALS:
    void savedCommandsChanged();

public:
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool isInterruptKey(QObject* watched, QEvent* event) const;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void appendLine(int index);
    void rebuildOutput();
    void refreshState();
    void rebuildSavedList();
    void persistSaved();
    void submit();
    QWidget* buildPageBar();
    QWidget* buildKeyBar();
    void refreshPageSavedIcon();
    void applyLayout();
    // On the page the input and the keys sit above an on-screen keyboard.
    void followKeyboard();

    ConsoleSession* m_session;
    KeyValueBoxStore* m_store;
    QList<SavedCommand> m_saved;
    bool m_savedPanelShown = false;
    bool m_closed = false;
    bool m_fullScreen;
    // The output was at its end before its height last changed.
    bool m_outputAtEnd = true;

    QWidget* m_titleBar;
    QWidget* m_pageBar;
    QWidget* m_keyBar;
    QVIconButton* m_pageSavedButton = nullptr;
    QVIconButton* m_moreButton = nullptr;

    QVIconButton* m_savedToggle;
    QWidget* m_savedPanel;
    QListWidget* m_savedList;
    QLabel* m_noSaved;
    QLabel* m_directory;
    QPlainTextEdit* m_output;
    QLineEdit* m_input;
    QVIconButton* m_send;
    QVIconButton* m_saveButton;
};

} // namespace quorvanth
