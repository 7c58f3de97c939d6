/*
 * Decides what the Node.js cards show: the caption of each tool badge, the look of the restart
 * count, and whether the PM2 tag and the restart action appear. Each function works from its
 * arguments alone and keeps no state, so they can be called in any order.
 */
#include "features/nodejs/models/process_card_rules.h"

namespace quorvanth {

namespace {

CapabilityBadge badge(CapabilityBadge::Tool tool, const char* name, const std::optional<QString>& version,
                      bool flag)
{
    CapabilityBadge b;
    b.tool = tool;
    b.name = QString::fromLatin1(name);
    b.version = version;
    // An empty version counts as none: Node.js with "" becomes notInstalled, while PM2 with "" and
    // its flag set becomes available.
    const bool hasVersion = version && !version->isEmpty();
    b.available = hasVersion || (tool == CapabilityBadge::Tool::pm2 && flag);
    b.caption = hasVersion    ? CapabilityBadge::Caption::version
                : b.available ? CapabilityBadge::Caption::available
                              : CapabilityBadge::Caption::notInstalled;
    return b;
}

} // namespace

QList<CapabilityBadge> capabilityBadges(const NodeCapabilities& caps)
{
    return {badge(CapabilityBadge::Tool::node, "Node.js", caps.nodeVersion, false),
            badge(CapabilityBadge::Tool::npm, "npm", caps.npmVersion, false),
            badge(CapabilityBadge::Tool::pm2, "PM2", caps.pm2Version, caps.pm2Available)};
}

RestartsChip restartsChip(const std::optional<qint64>& restarts)
{
    if (!restarts || *restarts <= 0)
        return RestartsChip::hidden;
    return *restarts > 5 ? RestartsChip::highlighted : RestartsChip::normal;
}

bool showsPm2Tag(const ProcessInfo& process)
{
    return process.pm2Id.has_value() || process.pm2Name.has_value();
}

// Stricter than showsPm2Tag: a process with only a PM2 id, or with an empty PM2 name, carries the
// tag but gets no restart.
bool offersRestart(const ProcessInfo& process)
{
    return process.pm2Name && !process.pm2Name->isEmpty();
}

} // namespace quorvanth
