/*
 * Turns the loading state of the Node capabilities and of the process list into plain values that
 * say what the dashboard shows. Both functions leave early for loading and error, and only then
 * read the loaded value.
 */
#include "features/nodejs/models/dashboard_state.h"

#include <algorithm>

namespace quorvanth {

DashboardBody dashboardBody(const AsyncValue<NodeCapabilities>& caps)
{
    using K = DashboardBody::Kind;
    switch (caps.kind()) {
    case AsyncValue<NodeCapabilities>::Kind::loading:
        return {K::loading, {}};
    case AsyncValue<NodeCapabilities>::Kind::error:
        return {K::error, caps.errorText()};
    case AsyncValue<NodeCapabilities>::Kind::data:
        break;
    }
    // Only the data case gets past the switch, which is what makes this dereference valid.
    const NodeCapabilities& c = *caps.valueOrNull();
    // Detection can fail within a successfully loaded value; that gives the same error view as a
    // failed load.
    if (!c.detectionSuccessful)
        return {K::error, c.errorMessage.value_or(QString())};
    return {c.nodeVersion ? K::content : K::notAvailable, {}};
}

ProcessSection processSection(const AsyncValue<QList<ProcessInfo>>& list)
{
    using K = ProcessSection::Kind;
    switch (list.kind()) {
    case AsyncValue<QList<ProcessInfo>>::Kind::loading:
        return {K::loading, {}, std::nullopt};
    case AsyncValue<QList<ProcessInfo>>::Kind::error:
        return {K::failed, list.errorText(), std::nullopt};
    case AsyncValue<QList<ProcessInfo>>::Kind::data:
        break;
    }
    const QList<ProcessInfo>& all = *list.valueOrNull();
    const qsizetype online = std::count_if(
        all.begin(), all.end(), [](const ProcessInfo& p) { return p.status == ProcessStatus::online; });
    // An empty loaded list still carries a count of 0, while loading and failure carry none. Three
    // processes with two online give a list and 2.
    return {all.isEmpty() ? K::empty : K::list, {}, online};
}

} // namespace quorvanth
