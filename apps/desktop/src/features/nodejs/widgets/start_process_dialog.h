#pragma once

#include "core/theme/qv_icons.h"
#include "features/nodejs/models/start_process_call.h"
#include "features/nodejs/providers/node_js_providers.h"
#include "shared/widgets/language_follower.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

class QAbstractButton;
class QScrollArea;

namespace quorvanth {

class QVSwitch;
class QVButton;
class QVText;
class QVTextField;

// The form that starts a Node.js process on a server: npm start, another
// npm script or a script file, under PM2 or in the background. A failed
// start keeps the form open with the service's reason. A modal dialog on a
// wide window, a full-screen page on a compact one; it follows the window
// across the boundary while open, keeping what was typed.
class StartProcessDialog : public QWidget
{
    Q_OBJECT
public:
    // `fullScreen`: the compact form's page instead of the dialog.
    StartProcessDialog(ProcessActionsSource actions, bool pm2Available, QString serverId,
                       bool fullScreen = false, QWidget* parent = nullptr);
    ~StartProcessDialog() override;

    // Shows the form over `context`'s window: a page on a compact window, a
    // dialog otherwise. True when a process
    // was started, false on Cancel or Close, none when dismissed otherwise
    // (a click outside, Escape).
    static QCoro::Task<std::optional<bool>> show(QWidget* context, ProcessActionsSource actions,
                                                 bool pm2Available, QString serverId);

    // The form as typed.
    StartForm form() const;
    void setMode(StartMode mode);
    void setUsePm2(bool on);
    // Checks the shown fields and, when they pass, runs the matching start.
    QCoro::Task<void> startProcess();
    // Closes with false; a start under way goes on unreported.
    void cancel();

    bool isStarting() const { return m_starting; }
    std::optional<QString> errorText() const { return m_error; }
    QVTextField* workingDirectoryField() const { return m_workingDirectory; }
    QVTextField* scriptNameField() const { return m_scriptName; }
    QVTextField* scriptPathField() const { return m_scriptPath; }
    QVTextField* processNameField() const { return m_processName; }
    QVTextField* logFileField() const { return m_logFile; }
    // The start button of the layout shown.
    QVButton* startButton() const { return m_fullScreen ? m_pageStart : m_start; }
    bool isFullScreen() const { return m_fullScreen; }
    void setFullScreen(bool fullScreen);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildForm();
    QWidget* buildFooter();
    QWidget* buildPageBar();
    QWidget* buildBottomBar();
    void applyLayout();
    QWidget* addField(QVTextField*& field, QVText*& helper, CatalogueText label, CatalogueText hint,
                      QVIconId icon, QWidget* parent);
    void applyForm();
    void showFieldErrors(const QList<StartFormError>& errors);
    QCoro::Task<void> runCall(StartCall call);
    void revealError();

    ProcessActionsSource m_actions;
    bool m_pm2Available;
    QString m_serverId;
    bool m_fullScreen;
    StartMode m_mode = StartMode::npmStart;
    bool m_usePm2;
    bool m_starting = false;
    bool m_closed = false;
    std::optional<QString> m_error;

    std::array<QAbstractButton*, 3> m_modeChips{};
    QVText* m_modeDescription = nullptr;
    QVTextField* m_workingDirectory = nullptr;
    QVText* m_workingDirectoryHelper = nullptr;
    QWidget* m_workingDirectoryBox = nullptr;
    QVTextField* m_scriptName = nullptr;
    QVText* m_scriptNameHelper = nullptr;
    QWidget* m_scriptNameBox = nullptr;
    QVTextField* m_scriptPath = nullptr;
    QVText* m_scriptPathHelper = nullptr;
    QWidget* m_scriptPathBox = nullptr;
    QVTextField* m_processName = nullptr;
    QVText* m_processNameHelper = nullptr;
    QWidget* m_processNameBox = nullptr;
    QVTextField* m_logFile = nullptr;
    QVText* m_logFileHelper = nullptr;
    QWidget* m_logFileBox = nullptr;
    QWidget* m_pm2Panel = nullptr;
    QVSwitch* m_pm2Switch = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_errorBox = nullptr;
    QVText* m_errorLine = nullptr;
    QVButton* m_start = nullptr;
    QVButton* m_pageStart = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_footer = nullptr;
    QWidget* m_pageBar = nullptr;
    QWidget* m_bottomBar = nullptr;
};

} // namespace quorvanth
