#pragma once

#include "core/di/provider_container.h"
#include "features/nodejs/views/node_js_dashboard.h"

#include <QPointer>
#include <QWidget>

namespace quorvanth {

class Router;

// The route "/nodejs/<serverId>": the Node.js dashboard of that server. Back
// goes back when it can, otherwise to the server's browser.
class NodeJsDashboardWrapper : public QWidget
{
    Q_OBJECT
public:
    NodeJsDashboardWrapper(ProviderContainer* container, Router* router, QString serverId,
                           QWidget* parent = nullptr);

    NodeJsDashboard* dashboard() const { return m_dashboard; }

    // The log viewer and the start form the dashboard opens.
    static void bindDialogs(NodeJsDashboard::Options& options, ProviderContainer& container,
                            const QString& serverId);

private:
    QPointer<Router> m_router;
    NodeJsDashboard* m_dashboard = nullptr;
};

} // namespace quorvanth
