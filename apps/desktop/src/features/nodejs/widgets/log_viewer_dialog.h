#pragma once

#include "features/nodejs/models/log_view_rules.h"
#include "features/nodejs/models/node_models.h"
#include "features/nodejs/providers/node_js_providers.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

#include <array>
#include <optional>

class QAbstractButton;
class QStackedWidget;
class QTextEdit;

namespace quorvanth {

class QVSwitch;
class QVText;

// The recent log lines of one process: fetched when the viewer opens and
// again on Refresh, filtered by level, copied whole, selectable across rows.
// A modal dialog on a wide window, a full-screen page on a compact one; it
// follows the window across the boundary while open, keeping its filter,
// auto-scroll and lines.
class LogViewerDialog : public QWidget
{
    Q_OBJECT
public:
    // `fullScreen`: the compact form's page instead of the dialog.
    LogViewerDialog(const ProcessLogsSource& logs, ProcessInfo process, QString serverId,
                    bool fullScreen = false, QWidget* parent = nullptr);
    ~LogViewerDialog() override;

    // Shows the viewer over `context`'s window, a page on a compact window and
    // a dialog otherwise, and completes when it has closed. It closes with
    // `context` too.
    static QCoro::Task<void> show(QWidget* context, ProcessLogsSource logs, ProcessInfo process,
                                  QString serverId);

    const LogLevelFilter& filter() const { return m_filter; }
    void toggleFilter(NodeLogLevel level);
    bool autoScroll() const { return m_autoScroll; }
    void setAutoScroll(bool on);
    // Fetches the lines again; a failure is shown in place of the list.
    QCoro::Task<void> refresh();
    // Every fetched line, whatever the filter, to the clipboard.
    void copyLogs();
    void close();

    // What the list shows now: the rows' entries in order.
    const QList<LogEntry>& shownRows() const { return m_shown; }
    QTextEdit* logView() const { return m_view; }
    bool isFullScreen() const { return m_fullScreen; }
    void setFullScreen(bool fullScreen);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildFilterBar();
    QWidget* buildBody();
    QWidget* buildFooter();
    // The process id line, in the current language.
    QVText* pidText(QWidget* parent);
    QWidget* buildPageBar();
    QWidget* buildPageFilterBar();
    void applyLayout();
    void showAutoScroll();
    void applyState();
    void fillRows();
    void scrollToEndIfFollowing();
    void restorePosition();

    ProcessInfo m_process;
    QString m_serverId;
    bool m_fullScreen;
    Watched<ProcessLogsNotifier> m_logs;
    LogLevelFilter m_filter;
    bool m_autoScroll = true;
    bool m_closed = false;
    // A refresh that failed: the provider stays loading, the viewer says why.
    std::optional<QString> m_refreshError;
    QList<LogEntry> m_shown;
    std::optional<int> m_restoreTo;

    std::array<QWidget*, 4> m_chips{};
    std::array<QWidget*, 4> m_pageChips{};
    QWidget* m_header = nullptr;
    QWidget* m_filterBar = nullptr;
    QWidget* m_pageBar = nullptr;
    QWidget* m_pageFilterBar = nullptr;
    QWidget* m_footer = nullptr;
    QWidget* m_footerButtons = nullptr;
    QAbstractButton* m_pageAutoScroll = nullptr;
    QVSwitch* m_autoScrollSwitch = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_errorPage = nullptr;
    QVText* m_errorDetail = nullptr;
    QWidget* m_emptyPage = nullptr;
    QVText* m_emptyText = nullptr;
    QTextEdit* m_view = nullptr;
    QVText* m_count = nullptr;
};

} // namespace quorvanth
