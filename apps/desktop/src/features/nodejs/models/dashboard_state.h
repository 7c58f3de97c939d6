#pragma once

#include "core/di/async_value.h"
#include "features/nodejs/models/node_models.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvanth {

// What the dashboard's body shows for the capabilities.
struct DashboardBody
{
    enum class Kind
    {
        loading,
        error, // the error view; Retry runs detection again
        notAvailable,
        content,
    };
    Kind kind = Kind::loading;
    QString errorText; // error only; empty means the "failed to detect" text

    bool operator==(const DashboardBody&) const = default;
};
DashboardBody dashboardBody(const AsyncValue<NodeCapabilities>& caps);

// What the processes section shows for the list.
struct ProcessSection
{
    enum class Kind
    {
        loading,
        failed, // "Failed to load processes: <error>"
        empty,
        list,
    };
    Kind kind = Kind::loading;
    QString errorText;
    std::optional<qsizetype> onlineCount; // the pill: loaded lists only

    bool operator==(const ProcessSection&) const = default;
};
ProcessSection processSection(const AsyncValue<QList<ProcessInfo>>& list);

} // namespace quorvanth
