/*
 * Keeps the device's saved servers and the account's sealed copies in step. A single change is
 * sent at once by pushServer or deleteServerFromCloud and, when offline or on a failed request,
 * goes into a queue kept in the store. A run first sends that queue, then fetches and decrypts the
 * account's records, merges them with the local servers, stores secrets and servers on the device,
 * pushes the merged list and removes what the service reports as deleted. m_running admits one run
 * at a time, and the queue is worked on in m_queue once loadQueue has filled it.
 */
#include "features/auth/services/account_sync_service.h"

#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "features/auth/services/api_exception.h"
#include "features/auth/services/api_service.h"
#include "features/auth/services/auth_failure_text.h"
#include "features/auth/services/cloud_server_record.h"
#include "features/servers/repositories/servers_repository.h"
#include "shared/services/encryption_service.h"
#include "shared/services/keychain_service.h"
#include "shared/services/secure_file_storage.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QPromise>
#include <QSet>

#include <QCoro/QCoroFuture>

namespace quorvanth {

namespace {

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

AccountSyncService::AccountSyncService(Dependencies deps) : d(std::move(deps))
{
    // Without a callback of the caller's, removal goes to the repository alone. The captured
    // repository lives in the closure held by d, not in the coroutine's frame, so d has to outlive
    // a removal under way.
    if (!d.removeLocally) {
        d.removeLocally = [repository = d.repository](QString id) -> QCoro::Task<void> {
            co_await repository->deleteServer(std::move(id));
        };
    }
}

AccountSyncService::~AccountSyncService() = default;

Timestamp AccountSyncService::now() const
{
    return Timestamp::fromMicrosecondsSinceEpoch(d.clock->nowMicros(), true);
}

QCoro::Task<bool> AccountSyncService::hostResolves(QString host)
{
    // Shared because the look-up callback outlives this statement and QPromise itself can only be
    // moved. The callback is delivered through the application object, and the coroutine resumes
    // when it finishes the promise. A failed look-up, or one with no usable address, answers
    // false.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> answer = promise->future();
    QHostInfo::lookupHost(host, QCoreApplication::instance(), [promise](const QHostInfo& info) {
        bool found = false;
        if (info.error() == QHostInfo::NoError) {
            for (const QHostAddress& address : info.addresses())
                found = found || !address.isNull();
        }
        promise->addResult(found);
        promise->finish();
    });
    co_return co_await answer;
}

// ---- the queue ---------------------------------------------------------------

QCoro::Task<void> AccountSyncService::loadQueue()
{
    // On return m_queue holds a value; otherwise the call has thrown. The code below relies on
    // this when it dereferences m_queue.
    if (m_queue)
        co_return;
    if (m_queueLoading) {
        // A second caller waits for the read under way instead of starting its own. It copies the
        // future because the loader resets m_queueLoading before finishing the promise. A queue
        // still missing afterwards means that read failed, so the waiter throws as well.
        const QFuture<void> loading = *m_queueLoading;
        co_await loading;
        if (!m_queue)
            throw SecureStorageError("the pending operations could not be read");
        co_return;
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    m_queueLoading = promise->future();
    QList<PendingSyncOperation> ops;
    std::optional<QString> stored;
    try {
        stored = co_await d.store->read(QLatin1String(kQueueKey));
    } catch (...) {
        // Not taken for an empty queue: the next write would drop what is
        // queued there.
        m_queueLoading.reset();
        promise->finish();
        throw;
    }
    if (stored) {
        try {
            const Json json = Json::parse(stored->toStdString());
            if (!json.is_array())
                throw std::invalid_argument("not a list");
            const Timestamp readAt = now();
            for (const Json& item : json)
                ops << PendingSyncOperation::fromJson(item, readAt);
        } catch (const std::exception&) {
            // Unreadable: an empty queue, replaced at the next write.
            ops.clear();
        }
    }
    // clearPendingOperations may have set an empty queue while the store was being read; assigning
    // ops regardless would bring the cleared operations back.
    if (!m_queue)
        m_queue = ops;
    m_queueLoading.reset();
    promise->finish();
}

// Needs a loaded queue. The text is built before the store is awaited, so a change made to m_queue
// during the write is not part of it and needs a write of its own.
QCoro::Task<void> AccountSyncService::writeQueue()
{
    Json json = Json::array();
    for (const PendingSyncOperation& op : *m_queue)
        json.push_back(op.toJson());
    co_await d.store->write(QLatin1String(kQueueKey), QString::fromStdString(json.dump()));
}

QCoro::Task<void> AccountSyncService::addPendingOperation(PendingSyncOperation op)
{
    co_await loadQueue();
    const QList<PendingSyncOperation> before = *m_queue;
    // A new operation replaces whatever is queued for its server: a push followed by a delete of
    // the same server leaves just the delete, so the outdated push is not sent later.
    m_queue->removeIf([&](const PendingSyncOperation& o) { return o.serverId == op.serverId; });
    m_queue->append(std::move(op));
    try {
        co_await writeQueue();
    } catch (...) {
        // Not kept in memory either: the caller hears that the change is
        // neither sent nor queued, rather than lose it at the next restart.
        *m_queue = before;
        throw;
    }
}

QCoro::Task<QList<PendingSyncOperation>> AccountSyncService::pendingOperations()
{
    co_await loadQueue();
    QList<PendingSyncOperation> copy = *m_queue; // co_return would move from the member
    co_return copy;
}

QCoro::Task<int> AccountSyncService::getPendingOperationsCount()
{
    try {
        co_await loadQueue();
    } catch (const std::exception&) {
        // Only shown; whatever needs the queue itself hears the failure.
        co_return 0;
    }
    co_return int(m_queue->size());
}

QCoro::Task<void> AccountSyncService::clearPendingOperations()
{
    // Set to an empty list rather than reset, so the queue counts as loaded and a read still under
    // way cannot refill it.
    m_queue = QList<PendingSyncOperation>();
    co_await d.store->remove(QLatin1String(kQueueKey));
}

QCoro::Task<std::optional<Timestamp>> AccountSyncService::getLastSyncTime()
{
    // A missing, unreadable or unparsable time all come back as none, and an incremental run then
    // fetches without a starting time.
    try {
        const std::optional<QString> stored = co_await d.store->read(QLatin1String(kLastSyncKey));
        if (stored)
            co_return Timestamp::parse(*stored);
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

QCoro::Task<void> AccountSyncService::processPendingOperations()
{
    co_await loadQueue();
    // The loop walks a copy, because other calls may change m_queue while a request is awaited.
    const QList<PendingSyncOperation> ops = *m_queue;
    if (ops.isEmpty())
        co_return;
    QList<PendingSyncOperation> done;
    for (const PendingSyncOperation& op : ops) {
        // One failure does not stop the rest: with three operations of which the second fails, the
        // first and third leave the queue and the second waits for the next run. A push without
        // data sends nothing and counts as done.
        bool ok = true;
        try {
            if (op.type == SyncOperationType::deleteServer)
                co_await d.api->deleteServer(op.serverId);
            else if (op.serverData)
                co_await d.api->syncServers(std::vector<Json>(1, *op.serverData));
        } catch (const std::exception&) {
            ok = false;
            qCWarning(qvSync).noquote() << QStringLiteral("queued change of server %1 failed: %2")
                                               .arg(op.serverId, authFailureText(std::current_exception()));
        }
        if (ok)
            done << op;
    }
    if (done.isEmpty())
        co_return;
    // Only the operations sent go; a newer change queued meanwhile stays.
    m_queue->removeIf([&](const PendingSyncOperation& o) { return done.contains(o); });
    co_await writeQueue();
}

// ---- records -----------------------------------------------------------------

QCoro::Task<std::optional<AccountSyncService::Json>> AccountSyncService::recordFor(ServerModel server)
{
    std::optional<QString> password;
    std::optional<QString> keyPassphrase;
    bool readable = true;
    try {
        password = co_await d.keychain->readPassword(server.id);
        keyPassphrase = co_await d.keychain->readKeyPassphrase(server.id);
    } catch (const std::exception&) {
        // Kept apart from "no secret stored": both optionals may be empty here, and sealing them
        // would describe the server as having no secrets.
        readable = false;
    }
    co_return sealRecord(server, readable, password, keyPassphrase);
}

std::optional<AccountSyncService::Json>
AccountSyncService::sealRecord(const ServerModel& server, bool readable,
                               const std::optional<QString>& password,
                               const std::optional<QString>& keyPassphrase)
{
    // No record is ever built without its encrypted payload; a locked vault, unreadable secrets or
    // a failed encryption give none, and the caller decides what that means for the server.
    if (!readable || !d.encryption->isUnlocked()) {
        qCWarning(qvSync).noquote()
            << QStringLiteral("server %1 not sent: its secrets cannot be read").arg(server.id);
        return std::nullopt;
    }
    std::optional<QString> blob;
    try {
        blob = d.encryption->encryptServerData(cloud_record::payload(server, password, keyPassphrase));
    } catch (const std::exception& e) {
        qCWarning(qvSync).noquote()
            << QStringLiteral("server %1 not sent: %2").arg(server.id, QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    return cloud_record::fromServer(server, blob);
}

// ---- runs --------------------------------------------------------------------

QCoro::Task<SyncResult> AccountSyncService::syncServers(bool incrementalOnly)
{
    auto refuse = [](SyncErrorCode code, const char* why, bool offline = false) {
        return SyncResult{false, QString::fromLatin1(why), code, std::nullopt, offline};
    };
    // These refusals happen before anything is awaited or changed, so a refused call leaves
    // m_running as it found it.
    if (m_running)
        co_return refuse(SyncErrorCode::alreadyRunning, "Sync already in progress");
    if (!d.api->accessToken())
        co_return refuse(SyncErrorCode::notLoggedIn, "Not logged in");
    if (!d.encryption->isUnlocked())
        co_return refuse(SyncErrorCode::vaultLocked, "Vault is locked");
    // Marked before the online test, so a second run cannot slip in while
    // the look-up is under way.
    m_running = true;
    bool online = true;
    try {
        // Without an isOnline callback the device counts as online; a check that throws counts as
        // offline.
        online = !d.isOnline || co_await d.isOnline();
    } catch (const std::exception&) {
        online = false;
    }
    if (!online) {
        m_running = false;
        co_return refuse(SyncErrorCode::offline, "No connection to the server", true);
    }
    // run turns every exception into a result, which is what guarantees that the flag is cleared.
    // If one escaped, each later call would answer alreadyRunning.
    SyncResult result = co_await run(incrementalOnly);
    m_running = false;
    co_return result;
}

QCoro::Task<SyncResult> AccountSyncService::run(bool incrementalOnly)
{
    SyncResult result;
    try {
        // Queued changes go out before the fetch, so that a deletion made offline can reach the
        // service before its list is read.
        co_await processPendingOperations();
        const QList<ServerModel> local = co_await d.repository->getAllServers();
        std::optional<Timestamp> since;
        if (incrementalOnly)
            since = co_await getLastSyncTime();
        const ServersFetchResult fetched = co_await d.api->fetchServers(since);

        // The two lists are filled together and must stay parallel: an index from the merge of
        // cloudServers is used below to look into cloud, where the secrets are. A skipped record
        // has to be missing from both.
        QList<cloud_record::CloudServer> cloud;
        QList<ServerModel> cloudServers;
        for (const Json& record : fetched.servers) {
            const std::optional<QString> id = cloud_record::idOf(record);
            if (!id) {
                qCWarning(qvSync).noquote() << QStringLiteral("a server record without an id was skipped");
                continue;
            }
            // Only what the vault key sealed is believed: a record the
            // service could have written itself would send a password
            // wherever it names.
            const auto blob = record.find("encrypted_data");
            if (blob == record.end() || !blob->is_string()) {
                qCWarning(qvSync).noquote()
                    << QStringLiteral("server %1 has no encrypted payload, ignored").arg(*id);
                continue;
            }
            Json payload;
            try {
                payload = d.encryption->decryptServerData(text(blob->get<std::string>()), *id);
            } catch (const std::exception&) {
                qCWarning(qvSync).noquote() << QStringLiteral("cannot decrypt server %1: %2")
                                                   .arg(*id, authFailureText(std::current_exception()));
                continue;
            }
            std::optional<cloud_record::CloudServer> server;
            // toServer refuses in two ways: it throws for a record it cannot convert and returns
            // none for one that disagrees with its payload. Either way just this record is dropped
            // and the run goes on.
            try {
                server = cloud_record::toServer(record, payload);
            } catch (const std::invalid_argument& e) {
                qCWarning(qvSync).noquote()
                    << QStringLiteral("server %1 was skipped: %2").arg(*id, QString::fromUtf8(e.what()));
                continue;
            }
            if (!server) {
                qCWarning(qvSync).noquote()
                    << QStringLiteral("server %1 does not match its encrypted payload, ignored").arg(*id);
                continue;
            }
            cloud << std::move(*server);
            cloudServers << cloud.last().server;
        }

        const cloud_record::MergeResult merged = cloud_record::merge(local, cloudServers);
        QStringList ids;
        for (const ServerModel& server : merged.servers)
            ids << server.id;
        // What the device holds before the account's secrets join it; a
        // store that cannot be read fails the run rather than pass for empty.
        QList<KeychainService::StoredSecrets> held = co_await d.keychain->readSecrets(ids);
        // held, ids and merged.servers are read by the same index from here on, so a shorter
        // answer would pair secrets with the wrong server or run past the end.
        if (held.size() != merged.servers.size())
            throw SecureStorageError("the stored secrets could not be read");

        // The account's copy of each server's secrets: the version kept, else
        // any copy read (a lost local store must not stay lost because the
        // local version of the server won the merge).
        QHash<QString, qsizetype> accountCopy = merged.cloudWon;
        for (qsizetype i = 0; i < cloud.size(); ++i) {
            // Does not overwrite the index the merge chose, and among several copies of one id
            // takes the first.
            if (!accountCopy.contains(cloud[i].server.id))
                accountCopy.insert(cloud[i].server.id, i);
        }
        // A secret of the version kept replaces the local one; otherwise one
        // is stored only where the device has none. All in one write.
        QList<KeychainService::Secret> secrets;
        for (qsizetype i = 0; i < merged.servers.size(); ++i) {
            const QString& id = ids[i];
            const auto at = accountCopy.constFind(id);
            if (at == accountCopy.constEnd())
                continue;
            const cloud_record::CloudServer& copy = cloud[*at];
            const bool won = merged.cloudWon.contains(id);
            // Say the local version won: a password in the account copy is stored if the device
            // has none and ignored if it has one. Had the account's version won, it would replace
            // the local one. A copy without a password never erases the device's.
            if (copy.password && (won || !held[i].password)) {
                secrets.append({id, false, *copy.password});
                // held follows what is about to be stored, so the records sealed for the push
                // below carry the same secrets as the device.
                held[i].password = copy.password;
            }
            if (copy.keyPassphrase && (won || !held[i].keyPassphrase)) {
                secrets.append({id, true, *copy.keyPassphrase});
                held[i].keyPassphrase = copy.keyPassphrase;
            }
        }
        // Secrets are stored before the server list; if that fails, the run ends with the saved
        // servers untouched.
        if (!secrets.isEmpty() && !co_await d.keychain->storeSecrets(std::move(secrets)))
            throw SecureStorageError("the secrets of the account's servers could not be stored");
        co_await d.repository->saveServers(merged.servers);

        std::vector<Json> records;
        records.reserve(size_t(merged.servers.size()));
        for (qsizetype i = 0; i < merged.servers.size(); ++i) {
            // The secrets were read above, hence true, but the vault may have been locked since;
            // sealRecord then gives none and that server is left out of the push.
            std::optional<Json> record =
                sealRecord(merged.servers[i], true, held[i].password, held[i].keyPassphrase);
            if (record)
                records.push_back(std::move(*record));
        }
        const ServersPushResult pushed = co_await d.api->pushServers(std::move(records));
        // A rejected server is only logged; the run still counts as successful.
        for (const Json& error : pushed.errors()) {
            const auto uuid = error.find("uuid");
            const auto why = error.find("error");
            qCWarning(qvSync).noquote()
                << QStringLiteral("server %1 rejected: %2")
                       .arg(uuid != error.end() && uuid->is_string() ? text(uuid->get<std::string>())
                                                                     : QString(),
                            why != error.end() && why->is_string() ? text(why->get<std::string>())
                                                                   : QString());
        }
        QSet<QString> deleted;
        for (const QString& id : pushed.deleted()) {
            // An id reported twice is removed once.
            if (deleted.contains(id))
                continue;
            deleted.insert(id);
            co_await d.removeLocally(id);
        }

        // The service's own time is preferred, the push's before the fetch's, and the device clock
        // is the last resort. It is written as the final step, so a run that failed earlier leaves
        // the old mark and the next incremental fetch starts from there.
        const Timestamp syncedAt = pushed.timestamp    ? *pushed.timestamp
                                   : fetched.timestamp ? *fetched.timestamp
                                                       : now();
        co_await d.store->write(QLatin1String(kLastSyncKey), syncedAt.toIso8601String());
        result.success = true;
        result.syncedAt = syncedAt;
    } catch (const NetworkException&) {
        result.error = authFailureText(std::current_exception());
        result.isOffline = true;
    } catch (const ApiException& e) {
        result.error = authFailureText(std::current_exception());
        // Only a 401 marks the session as ended; other refusals by the service are reported as
        // plain failures.
        result.sessionEnded = e.statusCode() == 401;
    } catch (...) {
        result.error = authFailureText(std::current_exception());
    }
    co_return result;
}

// True means the service took the record now. False covers both a change queued for later and one
// dropped because there is no session, the vault is locked or the record could not be sealed. A
// queue that cannot be written throws.
QCoro::Task<bool> AccountSyncService::pushServer(ServerModel server)
{
    if (!d.api->accessToken() || !d.encryption->isUnlocked())
        co_return false;
    const std::optional<Json> record = co_await recordFor(server);
    if (!record)
        co_return false;
    if (!d.isOnline || co_await d.isOnline()) {
        bool sent = true;
        try {
            co_await d.api->syncServers(std::vector<Json>(1, *record));
        } catch (const std::exception&) {
            sent = false;
        }
        if (sent)
            co_return true;
    }
    // A named operation: GCC 12 destroys braced temporaries of a co_await
    // expression twice.
    PendingSyncOperation op{SyncOperationType::push, server.id, *record, now()};
    co_await addPendingOperation(std::move(op));
    co_return false;
}

QCoro::Task<bool> AccountSyncService::deleteServerFromCloud(QString serverId)
{
    // Unlike a push, a deletion carries no sealed data, so a locked vault does not hold it back.
    if (!d.api->accessToken())
        co_return false;
    if (!d.isOnline || co_await d.isOnline()) {
        bool sent = true;
        try {
            co_await d.api->deleteServer(serverId);
        } catch (const std::exception&) {
            sent = false;
        }
        if (sent)
            co_return true;
    }
    PendingSyncOperation op{SyncOperationType::deleteServer, serverId, std::nullopt, now()};
    co_await addPendingOperation(std::move(op));
    co_return false;
}

void AccountSyncService::startPeriodicSync(int minutes, std::function<void(const SyncResult&)> onRun)
{
    // The old timer goes first, so calling again replaces the interval, and zero or fewer minutes
    // simply turns the periodic sync off.
    m_timer.reset();
    if (minutes <= 0)
        return;
    // The timer callback holds only a weak reference, since m_timer belongs to the service and a
    // strong one would keep it alive for good. This needs the service to be owned by a shared_ptr.
    std::weak_ptr<AccountSyncService> weak = weak_from_this();
    m_timer = d.timers->periodic(std::chrono::minutes(minutes), [weak, onRun] {
        auto self = weak.lock();
        if (!self)
            return;
        // Keeps the service alive until the run ends.
        [](std::shared_ptr<AccountSyncService> s,
           std::function<void(const SyncResult&)> told) -> QCoro::Task<void> {
            // The service and callback come in as parameters because those are copied into the
            // coroutine's frame, while captures would die with the temporary lambda at the first
            // suspension. A tick during another run gets the alreadyRunning result, and onRun
            // hears that too.
            const SyncResult result = co_await s->syncServers(false);
            if (told)
                told(result);
        }(self, onRun);
    });
}

bool AccountSyncService::isPeriodicSyncRunning() const
{
    // Tells whether the timer is set, not whether a run is under way.
    return m_timer && m_timer->isActive();
}

void AccountSyncService::stopPeriodicSync()
{
    // Stops further ticks only; a run already started holds its own reference and goes on to its
    // end.
    m_timer.reset();
}

} // namespace quorvanth
