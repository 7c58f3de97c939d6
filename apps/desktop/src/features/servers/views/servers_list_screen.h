#pragma once

#include "core/utils/timestamp.h"
#include "shared/widgets/qv_connection_indicator.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace quorvanth {

class AppLocalizations;

// One row of the servers list, built from a server and its connection state.
struct ServerListItem
{
    QString id;
    QString name;
    QString host;
    int port = 0;
    QString protocol;
    bool isConnected = false;
    bool isFavorite = false;
    std::optional<Timestamp> lastConnected;
    QVConnectionState status = QVConnectionState::disconnected;
    std::optional<QString> errorMessage;

    bool operator==(const ServerListItem&) const = default;
};

// The saved servers as cards, or the empty state.
class ServersListScreen : public QWidget
{
    Q_OBJECT
public:
    struct Params
    {
        QList<ServerListItem> servers;
        std::function<void(const ServerListItem&)> onConnect;
        std::function<void(const ServerListItem&)> onEdit;
        std::function<void(const ServerListItem&)> onDelete;
        std::function<void()> onAdd;
        std::function<void()> onSettings;
        std::function<void()> onTransfers;
        // Now, for the "last connected" texts; the system clock when absent.
        std::function<Timestamp()> now;
    };

    explicit ServersListScreen(Params params, QWidget* parent = nullptr);

    void setServers(QList<ServerListItem> servers);
    const QList<ServerListItem>& servers() const { return m_params.servers; }

    // "just now", "5m ago", … or month/day/year in the time's own zone.
    static QString formatDate(const AppLocalizations& l10n, const Timestamp& time, const Timestamp& now);

private:
    void rebuild();

    Params m_params;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QWidget* m_listPage = nullptr;
    QVBoxLayout* m_list = nullptr;
};

} // namespace quorvanth
