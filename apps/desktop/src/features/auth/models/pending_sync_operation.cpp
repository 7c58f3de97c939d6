/*
 * Turns one queued server change into JSON and back. Reading insists on an object with a text
 * "serverId" and falls back to defaults for the other fields, so an entry with a damaged date or
 * type still loads.
 */
#include "features/auth/models/pending_sync_operation.h"

#include <stdexcept>

namespace quorvanth {

nlohmann::ordered_json PendingSyncOperation::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["type"] = type == SyncOperationType::deleteServer ? "delete" : "push";
    json["serverId"] = serverId.toStdString();
    // The key is written even without data; fromJson() takes null as no data.
    json["serverData"] = serverData ? *serverData : nlohmann::ordered_json(nullptr);
    json["createdAt"] = createdAt.toIso8601String().toStdString();
    return json;
}

PendingSyncOperation PendingSyncOperation::fromJson(const nlohmann::ordered_json& json, Timestamp now)
{
    if (!json.is_object())
        throw std::invalid_argument("a pending operation is not an object");
    const auto id = json.find("serverId");
    if (id == json.end() || !id->is_string())
        throw std::invalid_argument("a pending operation has no server id");
    PendingSyncOperation op;
    op.serverId = QString::fromStdString(id->get<std::string>());
    const auto type = json.find("type");
    // is_string() has to come before get<std::string>(), which throws on another JSON type.
    op.type = type != json.end() && type->is_string() && type->get<std::string>() == "delete"
                  ? SyncOperationType::deleteServer
                  : SyncOperationType::push;
    const auto data = json.find("serverData");
    if (data != json.end() && !data->is_null())
        op.serverData = *data;
    // Set first, then replaced only if the stored text can be parsed.
    op.createdAt = now;
    const auto created = json.find("createdAt");
    if (created != json.end() && created->is_string()) {
        if (auto t = Timestamp::parse(QString::fromStdString(created->get<std::string>())))
            op.createdAt = *t;
    }
    return op;
}

} // namespace quorvanth
