#include "app/screen_wrappers/node_js_dashboard_wrapper.h"

#include "core/router/app_routes.h"
#include "core/router/route_navigation.h"
#include "core/router/router.h"

#include <QVBoxLayout>

namespace quorvanth {

NodeJsDashboardWrapper::NodeJsDashboardWrapper(ProviderContainer* container, Router* router, QString serverId,
                                               QWidget* parent)
    : QWidget(parent), m_router(router)
{
    setObjectName(QStringLiteral("nodeJsDashboardWrapper"));
    NodeJsDashboard::Options options;
    options.onBack = [this, serverId] {
        if (m_router)
            popOr(*m_router, AppRoutes::browserPath(serverId));
    };
    bindDialogs(options, *container, serverId);
    m_dashboard = new NodeJsDashboard(*container, serverId, std::move(options), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_dashboard);
}

void NodeJsDashboardWrapper::bindDialogs(NodeJsDashboard::Options& options, ProviderContainer& container,
                                         const QString& serverId)
{
    // Until the log viewer and the start form exist, their entries do nothing.
    // They go here as:
    //   options.openLogs: LogViewerDialog::show(context, container, process, serverId)
    //   options.startProcess: StartProcessDialog::show(context, container, pm2Available, serverId)
    Q_UNUSED(options);
    Q_UNUSED(container);
    Q_UNUSED(serverId);
}

} // namespace quorvanth
