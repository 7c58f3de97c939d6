// The server-list side of the API: each user's encrypted server records, with
// "since" for incremental fetches and tombstones for deletions.
#include "iso_time.h"
#include "service_context.h"
#include "service_log.h"

#include <memory>
#include <string>

namespace quorvanth::account {
namespace {

constexpr std::size_t kMaxUuidBytes = 128;
constexpr std::size_t kMaxDeviceIdBytes = 200;
// Answers past this size are streamed, a page of records at a time.
constexpr std::uint64_t kStreamedAnswerBytes = 1024 * 1024;
constexpr std::size_t kAnswerPageBytes = 64 * 1024;

std::optional<std::int64_t> recordTime(const Json& record)
{
    for (const char* key : {"updated_at", "created_at"}) {
        const auto it = record.find(key);
        if (it != record.end() && it->is_string()) {
            if (auto time = parseIsoTime(it->get_ref<const std::string&>()))
                return time;
        }
    }
    return std::nullopt;
}

// Only a well-formed uuid is echoed: the answer must not grow with what a
// client puts where a uuid belongs.
Json recordError(const Json& uuid, const std::string& message)
{
    Json error = Json::object();
    const bool shortValue = uuid.is_primitive() &&
                            !(uuid.is_string() && uuid.get_ref<const std::string&>().size() > kMaxUuidBytes);
    error["uuid"] = shortValue ? uuid : Json(nullptr);
    error["error"] = message;
    return error;
}

std::string quotaError(const StorageQuota& quota)
{
    return "The account's storage is full: it keeps at most " + std::to_string(quota.records) +
           " server records and " + std::to_string(quota.bytes / 1024) + " KiB";
}

void fetchServers(ServiceContext& context, const httplib::Request& request, httplib::Response& response)
{
    const AuthContext auth = context.requireAuth(request);
    std::optional<std::int64_t> since;
    if (request.has_param("since")) {
        since = parseIsoTime(request.get_param_value("since"));
        if (!since)
            throw ApiError(400, "Invalid 'since' time");
    }
    auto plan = std::make_shared<FetchPlan>(context.store.planFetch(auth.userId, since));
    const std::string closing = R"(],"timestamp":")" + formatIsoTime(plan->timestamp) + "\"}";
    std::string opening = R"({"success":true,"data":[)";
    if (plan->bytes <= kStreamedAnswerBytes) {
        std::string body = opening;
        body.reserve(opening.size() + plan->bytes + closing.size());
        context.store.appendPlannedRows(auth.userId, *plan, 0, plan->size(), body, false);
        body += closing;
        response.status = 200;
        response.set_content(std::move(body), "application/json");
        return;
    }
    // A large answer is read from the database a page at a time as the client
    // takes it, so one the client leaves unread holds a page, not the account.
    ConnectionGate::answering(request, plan->bytes);
    response.status = 200;
    struct Progress
    {
        std::size_t next = 0;
        bool anyRecord = false;
    };
    auto progress = std::make_shared<Progress>();
    const std::int64_t userId = auth.userId;
    response.set_chunked_content_provider(
        "application/json",
        [&context, plan, progress, userId, opening, closing](std::size_t, httplib::DataSink& sink) {
            try {
                const std::size_t first = progress->next;
                std::size_t last = first;
                std::size_t bytes = 0;
                while (last < plan->size() && (last == first || bytes < kAnswerPageBytes))
                    bytes += plan->recordBytes(last++) + 1;
                // One buffer for the page, sized once: it is what an unread answer holds.
                std::string piece;
                piece.reserve((first == 0 ? opening.size() : 0) + bytes + closing.size());
                if (first == 0)
                    piece += opening;
                if (context.store.appendPlannedRows(userId, *plan, first, last, piece, progress->anyRecord))
                    progress->anyRecord = true;
                progress->next = last;
                if (last == plan->size()) {
                    piece += closing;
                    if (!sink.write(piece.data(), piece.size()))
                        return false;
                    sink.done();
                    return true;
                }
                return sink.write(piece.data(), piece.size());
            } catch (const std::exception& error) {
                logLine(LogLevel::error, std::string("a streamed fetch failed: ") + error.what());
                return false;
            }
        });
}

// Records are taken one by one: a bad record is reported in "errors" and the
// others are still stored. Servers deleted in the account come back in
// "deleted" so the device removes them instead of bringing them back; a
// record older than the stored one (by its own updated_at) does not replace it.
void pushServers(ServiceContext& context, const httplib::Request& request, httplib::Response& response)
{
    const AuthContext auth = context.requireAuth(request);
    const Json body = parseJsonObject(request.body);
    const Json& servers = requireArray(body, "servers");
    optionalString(body, "device_id", kMaxDeviceIdBytes);
    if (servers.size() > context.config.maxRecordsPerPush)
        throw ApiError(413, "A push carries at most " + std::to_string(context.config.maxRecordsPerPush) +
                                " server records");

    std::vector<IncomingServerRecord> records;
    Json errors = Json::array();
    for (const Json& server : servers) {
        if (!server.is_object()) {
            errors.push_back(recordError(nullptr, "A server record must be a JSON object"));
            continue;
        }
        const auto uuid = server.find("uuid");
        if (uuid == server.end() || !uuid->is_string() || uuid->get_ref<const std::string&>().empty() ||
            uuid->get_ref<const std::string&>().size() > kMaxUuidBytes) {
            errors.push_back(recordError(uuid == server.end() ? Json(nullptr) : *uuid,
                                         "A server record needs a 'uuid' text of at most 128 bytes"));
            continue;
        }
        records.push_back({uuid->get<std::string>(),
                           server.dump(-1, ' ', false, Json::error_handler_t::replace), recordTime(server)});
    }
    const PushOutcome outcome = context.store.pushServers(auth.userId, records);
    if (outcome.overQuota)
        throw ApiError(413, quotaError(context.store.quota()));
    for (const std::string& uuid : outcome.stale)
        errors.push_back(recordError(uuid, "The account holds a newer version of this server"));

    Json data = Json::object();
    data["synced"] = outcome.synced;
    data["deleted"] = outcome.deleted;
    data["errors"] = errors;
    Json answer = Json::object();
    answer["success"] = true;
    answer["data"] = data;
    answer["timestamp"] = formatIsoTime(outcome.timestamp);
    sendJson(response, 200, answer);
}

void deleteServer(ServiceContext& context, const httplib::Request& request, httplib::Response& response)
{
    const AuthContext auth = context.requireAuth(request);
    const Json body = parseJsonObject(request.body);
    const std::string uuid = requireString(body, "uuid", kMaxUuidBytes);
    optionalString(body, "device_id", kMaxDeviceIdBytes);
    const std::optional<std::int64_t> stamp = context.store.deleteServer(auth.userId, uuid);
    if (!stamp)
        throw ApiError(413, quotaError(context.store.quota()));
    Json answer = Json::object();
    answer["success"] = true;
    answer["data"] = Json{{"uuid", uuid}};
    answer["timestamp"] = formatIsoTime(*stamp);
    sendJson(response, 200, answer);
}

} // namespace

void registerSyncRoutes(httplib::Server& server, ServiceContext& context)
{
    server.Get("/api/sync/servers",
               context.handler([&context](const auto& rq, auto& rs) { fetchServers(context, rq, rs); }));
    server.Post("/api/sync/servers",
                context.handler([&context](const auto& rq, auto& rs) { pushServers(context, rq, rs); }));
    server.Post("/api/sync/delete",
                context.handler([&context](const auto& rq, auto& rs) { deleteServer(context, rq, rs); }));
}

} // namespace quorvanth::account
