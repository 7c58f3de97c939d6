#pragma once

#include "features/console/models/console_line.h"
#include "features/console/services/saved_commands.h"
#include "features/servers/services/trust_gate.h"

#include <QCoro/QCoroTask>

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;

namespace quorvanth::bridge {
class EngineLibApi;
}

namespace quorvanth {

class ConsoleSession;
class KeyValueBoxStore;
class QVIconButton;

// The SSH console over the browser on a wide window: title bar with its
// actions, an optional saved-commands panel, the tracked directory, the
// output and the input. Closing it ends the command in flight.
class SshConsoleDialog : public QWidget
{
    Q_OBJECT
public:
    SshConsoleDialog(ConsoleParams params, std::shared_ptr<bridge::EngineLibApi> engine, TrustPrompt prompt,
                     KeyValueBoxStore* store, QWidget* parent = nullptr);
    ~SshConsoleDialog() override;

    // Shows the console modally over `context`'s window (a click outside does
    // not close it) and completes when it has closed.
    static QCoro::Task<void> show(QWidget* context, ConsoleParams params,
                                  std::shared_ptr<bridge::EngineLibApi> engine, TrustPrompt prompt,
                                  KeyValueBoxStore* store);

    ConsoleSession* session() const { return m_session; }
    const QList<SavedCommand>& savedCommands() const { return m_saved; }
    bool isSavedPanelShown() const { return m_savedPanelShown; }
    QLineEdit* input() const { return m_input; }
    QPlainTextEdit* outputView() const { return m_output; }

    void toggleSavedPanel();
    QCoro::Task<void> saveCurrentCommand();
    void useSavedCommand(int index);
    void runSavedCommand(int index);
    void deleteSavedCommand(int index);
    void copyOutput();
    void close();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void appendLine(int index);
    void rebuildOutput();
    void refreshState();
    void rebuildSavedList();
    void persistSaved();
    void submit();

    ConsoleSession* m_session;
    KeyValueBoxStore* m_store;
    QList<SavedCommand> m_saved;
    bool m_savedPanelShown = false;
    bool m_closed = false;

    QVIconButton* m_savedToggle;
    QWidget* m_savedPanel;
    QListWidget* m_savedList;
    QLabel* m_noSaved;
    QLabel* m_directory;
    QPlainTextEdit* m_output;
    QLineEdit* m_input;
    QVIconButton* m_send;
};

} // namespace quorvanth
