/*
 * Builds the Node.js dashboard page of one server. The constructor fills a set of options with the
 * back action, bindDialogs adds the log viewer and the start form, and the finished options are
 * moved into the dashboard that fills this widget. The dialogs have to be bound before that move,
 * because the options are given away there.
 */
#include "app/screen_wrappers/node_js_dashboard_wrapper.h"

#include "app/wiring/node_js_wiring.h"
#include "core/router/app_routes.h"
#include "core/router/route_navigation.h"
#include "core/router/router.h"
#include "features/nodejs/widgets/log_viewer_dialog.h"
#include "features/nodejs/widgets/start_process_dialog.h"

#include <QVBoxLayout>

namespace quorvanth {

NodeJsDashboardWrapper::NodeJsDashboardWrapper(ProviderContainer* container, Router* router, QString serverId,
                                               QWidget* parent)
    : QWidget(parent), m_router(router)
{
    setObjectName(QStringLiteral("nodeJsDashboardWrapper"));
    NodeJsDashboard::Options options;
    // The router is held through a QPointer, so going back after it was destroyed does nothing.
    options.onBack = [this, serverId] {
        if (m_router)
            popOr(*m_router, AppRoutes::browserPath(serverId));
    };
    bindDialogs(options, *container, serverId);
    m_dashboard =
        new NodeJsDashboard(nodeJsDashboardSources(*container, serverId), serverId, std::move(options), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_dashboard);
}

void NodeJsDashboardWrapper::bindDialogs(NodeJsDashboard::Options& options, ProviderContainer& container,
                                         const QString& serverId)
{
    // Both sources are read here and captured by value, so the callbacks keep no reference to the
    // container.
    const ProcessLogsSource logs = processLogsOf(container);
    const ProcessActionsSource actions = processActionsOf(container);
    options.openLogs = [logs, serverId](QWidget* context, ProcessInfo process) {
        return LogViewerDialog::show(context, logs, std::move(process), serverId);
    };
    options.startProcess = [actions, serverId](QWidget* context, bool pm2Available) {
        return StartProcessDialog::show(context, actions, pm2Available, serverId);
    };
}

} // namespace quorvanth
