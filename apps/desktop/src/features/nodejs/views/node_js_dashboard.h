#pragma once

#include "core/di/provider_container.h"
#include "features/nodejs/models/dashboard_state.h"
#include "features/nodejs/models/node_models.h"
#include "features/nodejs/providers/node_js_providers.h"

#include <QCoro/QCoroTask>

#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace quorvanth {

class CapabilitiesBadges;
class ProcessCard;
class QVButton;
class QVText;

// The Node.js tools of one server: which of Node.js, npm and PM2 it has, and
// its Node.js processes with their actions. Watches the capabilities and the
// process list of the server for as long as it lives (the list refreshes
// itself every 5 s meanwhile); the actions go through the process actions.
// Below 600 pixels of window width it takes its compact layout: a toolbar
// header and a full-width start button under the heading.
class NodeJsDashboard : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        std::function<void()> onBack;
        // The log viewer of a process; completes when it has closed.
        std::function<QCoro::Task<void>(QWidget* context, ProcessInfo process)> openLogs;
        // The start form; true once a process was started, false or none
        // when the form was left without starting one.
        std::function<QCoro::Task<std::optional<bool>>(QWidget* context, bool pm2Available)> startProcess;
        // Asks before a stop; none: the kit's confirmation dialog.
        std::function<QCoro::Task<bool>(QWidget* context, QString message, QString title, QString confirm)>
            confirm;
    };

    // The server's Node.js state and actions the dashboard works with.
    struct Sources
    {
        // Watching starts the detection and the first listing; nothing is
        // watched once the app is closing.
        std::function<Watched<NodeCapabilitiesNotifier>()> capabilities;
        std::function<Watched<RunningProcessesNotifier>()> processes;
        ProcessActionsSource actions;
    };

    NodeJsDashboard(Sources sources, QString serverId, Options options, QWidget* parent = nullptr);
    ~NodeJsDashboard() override;

    const QString& serverId() const { return m_serverId; }
    DashboardBody body() const { return m_body; }
    ProcessSection section() const { return m_section; }
    QList<ProcessCard*> cards() const { return m_cards; }
    QString errorMessage() const;
    QString onlinePill() const; // empty while hidden
    QVButton* retryButton() const { return m_retry; }
    // The start button of the layout shown.
    QVButton* startButton() const { return m_compact ? m_pageStart : m_start; }
    bool isCompact() const { return m_compact; }
    void setCompact(bool compact);
    QString sectionMessage() const; // the failure or the empty box's text

    // The actions as the buttons run them.
    void refreshAll();
    void retry();
    QCoro::Task<void> startProcess();
    QCoro::Task<void> showLogs(ProcessInfo process);
    QCoro::Task<void> restartProcess(ProcessInfo process);
    QCoro::Task<void> stopProcess(ProcessInfo process);

private:
    QWidget* buildHeader(bool compact);
    void applyLayout();
    QWidget* buildErrorView();
    QWidget* buildNotAvailableView();
    QWidget* buildContent();
    void applyCapabilities();
    void applyProcesses();
    void rebuildCards(const QList<ProcessInfo>& list);
    ProcessCard* makeCard(const ProcessInfo& process);
    void showBar(const QString& message, int ms, bool failure);

    ProcessActionsSource m_actions;
    QString m_serverId;
    Options m_options;
    Watched<NodeCapabilitiesNotifier> m_capabilities;
    Watched<RunningProcessesNotifier> m_processes;
    DashboardBody m_body;
    ProcessSection m_section;

    QStackedLayout* m_bodyStack = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_errorPage = nullptr;
    QWidget* m_notAvailablePage = nullptr;
    QWidget* m_contentPage = nullptr;
    QVText* m_errorText = nullptr;
    QVButton* m_retry = nullptr;
    CapabilitiesBadges* m_badges = nullptr;
    QWidget* m_pill = nullptr;
    QVText* m_pillText = nullptr;
    QVButton* m_start = nullptr;
    QVButton* m_pageStart = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_pageBar = nullptr;
    QVBoxLayout* m_contentColumn = nullptr;
    bool m_compact = false;
    QStackedLayout* m_sectionStack = nullptr;
    QWidget* m_sectionLoading = nullptr;
    QWidget* m_failedBox = nullptr;
    QVText* m_failedText = nullptr;
    QWidget* m_emptyBox = nullptr;
    QWidget* m_cardsPage = nullptr;
    QVBoxLayout* m_cardsColumn = nullptr;
    QList<ProcessCard*> m_cards;
};

} // namespace quorvanth
