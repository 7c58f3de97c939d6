#pragma once

#include "core/utils/timestamp.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace quorvanth {

enum class SyncOperationType
{
    push,
    deleteServer, // "delete" on the wire
};

// A server change that could not reach the account yet; at most one per
// server waits in the queue.
struct PendingSyncOperation
{
    SyncOperationType type = SyncOperationType::push;
    QString serverId;
    // The server's cloud record, for a push.
    std::optional<nlohmann::ordered_json> serverData;
    Timestamp createdAt;

    // {"type", "serverId", "serverData", "createdAt"}.
    nlohmann::ordered_json toJson() const;
    // An unknown or missing "type" reads as a push, a missing or unreadable
    // "createdAt" as `now`. Throws std::invalid_argument when "serverId" is no
    // text.
    static PendingSyncOperation fromJson(const nlohmann::ordered_json& json, Timestamp now);

    bool operator==(const PendingSyncOperation&) const = default;
};

} // namespace quorvanth
