#pragma once

#include "core/theme/qv_icons.h"
#include "features/nodejs/models/node_models.h"
#include "features/nodejs/models/process_card_rules.h"

#include <QWidget>

class QMenu;

#include <functional>

namespace quorvanth {

class FlowRow;
class QVColorsExtension;
class QVIconButton;
class QVText;

// The status dot: the status's colour; an online process's dot glows.
class ProcessStatusDot : public QWidget
{
    Q_OBJECT
public:
    explicit ProcessStatusDot(ProcessStatus status, QWidget* parent = nullptr);
    void setStatus(ProcessStatus status);
    ProcessStatus status() const { return m_status; }
    QColor color() const;
    bool glows() const { return m_status == ProcessStatus::online; }

    static QColor colorOf(ProcessStatus status, const QVColorsExtension& colors);

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ProcessStatus m_status;
};

// A metric in a rounded pill: icon and value; the label is the tooltip.
class ProcessMetricChip : public QWidget
{
    Q_OBJECT
public:
    ProcessMetricChip(QVIconId icon, const QString& label, const QString& value, bool highlighted,
                      QWidget* parent = nullptr);
    void setValue(const QString& value, bool highlighted);
    const QString& value() const { return m_value; }
    bool isHighlighted() const { return m_highlighted; }
    // What the icon and the value are drawn in.
    QColor foreground() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVIconId m_icon;
    QString m_value;
    bool m_highlighted;
};

// One Node.js process of a server: status, name, PID, command line and
// metrics, with the actions the dashboard hands it. Restart is offered only
// when an action for it is given. On a compact window the actions sit in a
// pop-up menu, the command line gets more lines and the metrics wrap.
class ProcessCard : public QWidget
{
    Q_OBJECT
public:
    using Action = std::function<void(const ProcessInfo&)>;
    struct Actions
    {
        Action viewLogs;
        Action restart; // none: no Restart entry
        Action stop;
    };

    ProcessCard(ProcessInfo process, Actions actions, QWidget* parent = nullptr);

    // The same process with newer figures; the actions stay.
    void setProcess(ProcessInfo process);
    const ProcessInfo& process() const { return m_process; }

    QString shownName() const;
    QString shownPid() const;
    QString shownScript() const;
    // The script's lines as drawn at the card's width.
    QStringList shownScriptLines() const;
    bool showsPm2Tag() const;
    ProcessStatusDot* statusDot() const { return m_dot; }
    QVIconButton* viewLogsButton() const { return m_viewLogs; }
    QVIconButton* restartButton() const { return m_restart; } // null when not offered
    QVIconButton* stopButton() const { return m_stop; }
    ProcessMetricChip* restartsChip() const { return m_restarts; } // null when hidden
    QList<ProcessMetricChip*> metricChips() const;

    bool isCompact() const { return m_compact; }
    void setCompact(bool compact);
    QVIconButton* actionsButton() const { return m_menuButton; }
    // The compact pop-up menu as the actions button opens it, built afresh.
    QMenu* createActionsMenu();
    // How many lines the command line may take in the current layout.
    int scriptMaxLines() const;
    int metricLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();
    void run(const Action& action);
    void applyLayout();

    ProcessInfo m_process;
    Actions m_actions;
    ProcessStatusDot* m_dot;
    QVText* m_name;
    QWidget* m_pm2Tag;
    QVText* m_pid;
    QWidget* m_script;
    QVIconButton* m_viewLogs;
    QVIconButton* m_restart = nullptr;
    QVIconButton* m_stop;
    ProcessMetricChip* m_cpu;
    ProcessMetricChip* m_memory;
    ProcessMetricChip* m_uptime;
    ProcessMetricChip* m_restarts = nullptr;
    FlowRow* m_chipsRow;
    QVIconButton* m_menuButton;
    bool m_compact = false;
};

} // namespace quorvanth
