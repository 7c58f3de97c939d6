#pragma once

#include "features/nodejs/models/node_models.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvanth {

// One of the three tool badges of a server.
struct CapabilityBadge
{
    enum class Tool
    {
        node,
        npm,
        pm2
    };
    enum class Caption
    {
        version,      // the version text
        available,    // "Available"
        notInstalled, // "Not installed"
    };
    Tool tool = Tool::node;
    QString name; // "Node.js", "npm", "PM2"
    std::optional<QString> version;
    bool available = false;
    Caption caption = Caption::notInstalled;

    bool operator==(const CapabilityBadge&) const = default;
};
// Node.js, npm, PM2 in this order. A badge is available with a non-empty
// version; PM2 also when detection found it without one.
QList<CapabilityBadge> capabilityBadges(const NodeCapabilities& caps);

enum class RestartsChip
{
    hidden,
    normal,
    highlighted
};
// Shown for a known count above 0, highlighted above 5.
RestartsChip restartsChip(const std::optional<qint64>& restarts);

// The "PM2" tag: an id or a name from PM2.
bool showsPm2Tag(const ProcessInfo& process);
// Restart works only through PM2 by name: without one it is not offered.
bool offersRestart(const ProcessInfo& process);

} // namespace quorvanth
