/*
 * Keeps accounts, sessions with their tokens, and synced server records in one SQLite database.
 * Apart from pushes, which run on the database's writer thread, a public method borrows a
 * connection and, if it changes rows, does so in one write transaction; leaving before commit() is
 * how a refused or failed change is dropped. Sessions lead to a pair of tokens stored as hashes,
 * and refreshing trades one pair for the next within the same session. Record writes are stamped
 * while their stamp sits in a shared, mutex-guarded set, and a timestamp handed to a client passes
 * through safeTimestamp() so that it stays at or below any open stamp.
 */
#include "account_store.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace quorvanth::account {
namespace {

// Ten minutes, the least time between two sweeps by purgeExpiredTokens().
constexpr std::int64_t kPurgeEveryMicros = 10 * 60 * kMicrosPerSecond;
constexpr std::size_t kTokenBytes = 32;

// The column order is a contract with readUser(), which reads by index 0 to 14, so a column added
// or moved here must move there too. The trailing space lets callers append their WHERE clause
// directly.
constexpr const char* kSelectUser =
    "SELECT id, public_id, email, name, verifier_hash, verifier_salt, argon2_iterations, argon2_memory_kib,"
    " argon2_parallelism, encrypted_symmetric_key, key_salt, recovery_key_digest,"
    " recovery_encrypted_vault_key, reset_required, created_at FROM users ";

// The hash has no salt, so the same token gives the same digest and a row can be found by equality
// on token_hash.
Bytes tokenHash(const std::string& token)
{
    return sha256(token);
}

// The five verifier columns (hash, salt, iterations, memory, lanes) from `first` on.
Statement& bindVerifier(Statement& statement, int first, const StoredVerifier& verifier)
{
    return statement.bind(first, verifier.hash)
        .bind(first + 1, verifier.salt)
        .bind(first + 2, std::int64_t{verifier.params.iterations})
        .bind(first + 3, std::int64_t{verifier.params.memoryKiB})
        .bind(first + 4, std::int64_t{verifier.params.parallelism});
}

} // namespace

// The database and the clock are held by reference and must outlive the store; lifetimes and quota
// are copied, so later changes to the caller's values have no effect here.
AccountStore::AccountStore(Database& database, const Clock& clock, TokenLifetimes lifetimes,
                           StorageQuota quota)
    : m_database(database), m_clock(clock), m_lifetimes(lifetimes), m_quota(quota)
{
}

// Counts inside whatever transaction the caller has open, so a push sees its own uncommitted rows.
// Live records of 100 and 50 bytes plus one tombstone give 3 records, 150 bytes and 2 live ones,
// and fetchAnswerBytes() makes that 128 + 150 + 1 = 279.
AccountStore::Usage AccountStore::usage(Connection& connection, std::int64_t userId)
{
    // The cast to BLOB makes LENGTH count bytes, not characters. A tombstone's NULL record is
    // skipped by SUM, and COALESCE turns the NULL that SUM gives for an account without rows into
    // 0.
    Statement statement(connection, "SELECT COUNT(*), COALESCE(SUM(LENGTH(CAST(record AS BLOB))), 0),"
                                    " COALESCE(SUM(deleted = 0), 0) FROM server_records WHERE user_id = ?");
    statement.bind(1, userId);
    statement.step();
    return Usage{static_cast<std::size_t>(statement.integer(0)),
                 static_cast<std::size_t>(statement.integer(1)),
                 static_cast<std::size_t>(statement.integer(2))};
}

// Steps the statement itself, so callers pass it bound but not yet stepped. No row becomes an
// empty optional; further rows would not be looked at.
std::optional<UserRecord> AccountStore::readUser(Statement& statement)
{
    if (!statement.step())
        return std::nullopt;
    UserRecord user;
    user.id = statement.integer(0);
    user.publicId = statement.text(1);
    user.email = statement.text(2);
    user.name = statement.optionalText(3);
    user.verifier.hash = statement.blob(4);
    user.verifier.salt = statement.blob(5);
    user.verifier.params.iterations = static_cast<std::uint32_t>(statement.integer(6));
    user.verifier.params.memoryKiB = static_cast<std::uint32_t>(statement.integer(7));
    user.verifier.params.parallelism = static_cast<std::uint32_t>(statement.integer(8));
    user.encryptedSymmetricKey = statement.text(9);
    user.keySalt = statement.text(10);
    // NULL means no recovery key is set up, which must stay distinct from an empty digest.
    if (!statement.isNull(11))
        user.recoveryKeyDigest = statement.blob(11);
    user.recoveryEncryptedVaultKey = statement.optionalText(12);
    user.resetRequired = statement.integer(13) != 0;
    user.createdAt = statement.integer(14);
    return user;
}

std::optional<UserRecord> AccountStore::userByEmail(const std::string& email)
{
    auto connection = m_database.acquire();
    Statement statement(*connection, std::string(kSelectUser) + "WHERE email = ?");
    statement.bind(1, email);
    return readUser(statement);
}

std::optional<UserRecord> AccountStore::userById(std::int64_t userId)
{
    auto connection = m_database.acquire();
    Statement statement(*connection, std::string(kSelectUser) + "WHERE id = ?");
    statement.bind(1, userId);
    return readUser(statement);
}

// The insert itself decides whether the account can exist: there is no look-up first, so two
// sign-ups racing for one e-mail cannot both pass a check. A constraint failure becomes an empty
// result and other database errors go on to the caller.
std::optional<std::int64_t> AccountStore::createUser(const NewUser& user)
{
    const std::int64_t now = m_clock.nowMicros();
    auto connection = m_database.acquire();
    Transaction tx(*connection, Transaction::Kind::Write);
    try {
        Statement statement(
            *connection, "INSERT INTO users (public_id, email, name, verifier_hash, verifier_salt,"
                         " argon2_iterations, argon2_memory_kib, argon2_parallelism, encrypted_symmetric_key,"
                         " key_salt, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        statement.bind(1, newUuid()).bind(2, user.email).bind(3, user.name);
        // The verifier takes parameters 4 to 8, so the chain goes on at 9.
        bindVerifier(statement, 4, user.verifier)
            .bind(9, user.encryptedSymmetricKey)
            .bind(10, user.keySalt)
            .bind(11, now)
            .bind(12, now);
        statement.run();
    } catch (const DatabaseError& error) {
        if (error.isConstraint())
            return std::nullopt;
        throw;
    }
    // Read before the connection goes back to the pool, as the last insert id belongs to the
    // connection and another user of it could change it.
    const std::int64_t id = connection->lastInsertId();
    tx.commit();
    return id;
}

// Verifier, wrapped key, flags and session clean-up commit together, so a failure halfway leaves
// the old password and its sessions as they were.
void AccountStore::updateKeys(std::int64_t userId, const KeyUpdate& update)
{
    auto connection = m_database.acquire();
    Transaction tx(*connection, Transaction::Kind::Write);
    {
        // The optional parts are settled in SQL: a NULL salt falls back to the stored one through
        // COALESCE, and a 0 flag makes its CASE return the column's present value. One statement
        // thus serves all combinations of KeyUpdate.
        Statement statement(*connection,
                            "UPDATE users SET verifier_hash = ?, verifier_salt = ?, argon2_iterations = ?,"
                            " argon2_memory_kib = ?, argon2_parallelism = ?, encrypted_symmetric_key = ?,"
                            " key_salt = COALESCE(?, key_salt),"
                            " reset_required = CASE WHEN ? THEN 0 ELSE reset_required END,"
                            " recovery_key_digest = CASE WHEN ? THEN NULL ELSE recovery_key_digest END,"
                            " recovery_encrypted_vault_key ="
                            "   CASE WHEN ? THEN NULL ELSE recovery_encrypted_vault_key END,"
                            " updated_at = ? WHERE id = ?");
        bindVerifier(statement, 1, update.verifier)
            .bind(6, update.encryptedSymmetricKey)
            .bind(7, update.keySalt)
            .bind(8, std::int64_t{update.clearResetRequired})
            .bind(9, std::int64_t{update.dropRecovery})
            .bind(10, std::int64_t{update.dropRecovery})
            .bind(11, m_clock.nowMicros())
            .bind(12, userId);
        statement.run();
    }
    if (update.endOtherSessions) {
        // Their tokens go with them (ON DELETE CASCADE).
        Statement end(*connection, "DELETE FROM sessions WHERE user_id = ? AND id != ?");
        end.bind(1, userId).bind(2, update.keepSessionId);
        end.run();
    }
    tx.commit();
}

// A compare-and-swap: the WHERE clause matches on the old hash and salt, so a verifier recomputed
// from the former password cannot overwrite one set in the meantime. The test and the write are
// one statement, and updated_at is left alone.
bool AccountStore::replaceVerifier(std::int64_t userId, const StoredVerifier& old,
                                   const StoredVerifier& fresh)
{
    auto connection = m_database.acquire();
    Transaction tx(*connection, Transaction::Kind::Write);
    Statement statement(*connection,
                        "UPDATE users SET verifier_hash = ?, verifier_salt = ?, argon2_iterations = ?,"
                        " argon2_memory_kib = ?, argon2_parallelism = ?"
                        " WHERE id = ? AND verifier_hash = ? AND verifier_salt = ?");
    bindVerifier(statement, 1, fresh).bind(6, userId).bind(7, old.hash).bind(8, old.salt);
    statement.run();
    const bool changed = connection->changes() > 0;
    tx.commit();
    return changed;
}

// Digest and wrapped key are written in one statement, so a reader does not see a new key's digest
// beside the old key's blob.
void AccountStore::setRecovery(std::int64_t userId, const Bytes& recoveryKeyDigest,
                               const std::string& wrappedVaultKey)
{
    writeOne("UPDATE users SET recovery_key_digest = ?, recovery_encrypted_vault_key = ?, updated_at = ?"
             " WHERE id = ?",
             [&](Statement& statement) {
                 statement.bind(1, recoveryKeyDigest).bind(2, wrappedVaultKey).bind(3, m_clock.nowMicros());
                 statement.bind(4, userId);
             });
}

bool AccountStore::markResetRequired(const std::string& email)
{
    auto connection = m_database.acquire();
    Transaction tx(*connection, Transaction::Kind::Write);
    Statement statement(*connection, "UPDATE users SET reset_required = 1, updated_at = ? WHERE email = ?");
    statement.bind(1, m_clock.nowMicros()).bind(2, email);
    statement.run();
    // SQLite counts matched rows, even if the flag was already 1, so true means that the e-mail
    // has an account, not that the flag was newly set.
    const bool changed = connection->changes() > 0;
    tx.commit();
    return changed;
}

void AccountStore::deleteUser(std::int64_t userId)
{
    writeOne("DELETE FROM users WHERE id = ?", [&](Statement& statement) { statement.bind(1, userId); });
}

// The callback runs before this returns, so callers may capture their arguments by reference. How
// many rows were touched is not reported: an id that matches nothing passes silently.
void AccountStore::writeOne(std::string_view sql, const std::function<void(Statement&)>& bind)
{
    auto connection = m_database.acquire();
    Transaction tx(*connection, Transaction::Kind::Write);
    {
        // The inner block ends the statement before the commit.
        Statement statement(*connection, sql);
        bind(statement);
        statement.run();
    }
    tx.commit();
}

AccountStore::StampGuard::StampGuard(AccountStore& store) : store(store)
{
    // Reading the clock and entering the stamp happen under one lock. Otherwise safeTimestamp()
    // could run between the two, miss this write and hand out a later time than its stamp.
    std::lock_guard lock(store.m_stampMutex);
    micros = store.m_clock.nowMicros();
    store.m_openStamps.insert(micros);
}

AccountStore::StampGuard::~StampGuard()
{
    std::lock_guard lock(store.m_stampMutex);
    // Erasing through an iterator removes a single entry. Two writes may share a stamp, say 500,
    // and erasing by value would drop both while one is still open.
    store.m_openStamps.erase(store.m_openStamps.find(micros));
}

// The set is ordered, so its first entry is the oldest open write. With stamps 900 and 950 open, a
// candidate of 1000 comes back as 900; with none open it stays 1000.
std::int64_t AccountStore::safeTimestamp(std::int64_t candidate)
{
    std::lock_guard lock(m_stampMutex);
    return m_openStamps.empty() ? candidate : std::min(candidate, *m_openStamps.begin());
}

// Runs in the caller's transaction and does not commit. The plain tokens exist just in the
// returned value, as the tables get their hashes, so they cannot be read back later.
IssuedTokens AccountStore::issueTokens(Connection& connection, std::int64_t sessionId, std::int64_t now)
{
    IssuedTokens tokens;
    tokens.accessToken = base64UrlEncode(randomBytes(kTokenBytes));
    tokens.refreshToken = base64UrlEncode(randomBytes(kTokenBytes));
    // With the default of 900 seconds, the access token expires 900 * kMicrosPerSecond after
    // `now`.
    tokens.accessExpiresAt = now + m_lifetimes.accessSeconds * kMicrosPerSecond;
    {
        Statement access(connection,
                         "INSERT INTO access_tokens (token_hash, session_id, expires_at) VALUES (?, ?, ?)");
        access.bind(1, tokenHash(tokens.accessToken)).bind(2, sessionId).bind(3, tokens.accessExpiresAt);
        access.run();
    }
    Statement refresh(connection,
                      "INSERT INTO refresh_tokens (token_hash, session_id, expires_at) VALUES (?, ?, ?)");
    refresh.bind(1, tokenHash(tokens.refreshToken))
        .bind(2, sessionId)
        .bind(3, now + m_lifetimes.refreshSeconds * kMicrosPerSecond);
    refresh.run();
    return tokens;
}

// Called from within the write transactions of startSession() and refresh(), so the sweep needs no
// timer of its own.
void AccountStore::purgeExpiredTokens(Connection& connection, std::int64_t now)
{
    std::int64_t last = m_lastPurge.load();
    // The exchange succeeds for one caller: if two threads read the same `last`, the second finds
    // it changed and returns without sweeping.
    if (now - last < kPurgeEveryMicros || !m_lastPurge.compare_exchange_strong(last, now))
        return;
    {
        Statement access(connection, "DELETE FROM access_tokens WHERE expires_at <= ?");
        access.bind(1, now);
        access.run();
    }
    Statement refresh(connection, "DELETE FROM refresh_tokens WHERE expires_at <= ?");
    refresh.bind(1, now);
    refresh.run();
}

IssuedTokens AccountStore::startSession(std::int64_t userId, const DeviceInfo& device)
{
    const std::int64_t now = m_clock.nowMicros();
    auto connection = m_database.acquire();
    Transaction tx(*connection, Transaction::Kind::Write);
    purgeExpiredTokens(*connection, now);
    {
        Statement session(*connection,
                          "INSERT INTO sessions (user_id, device_id, device_name, platform, created_at)"
                          " VALUES (?, ?, ?, ?, ?)");
        session.bind(1, userId).bind(2, device.id).bind(3, device.name).bind(4, device.platform).bind(5, now);
        session.run();
    }
    // The session id is taken as the argument, before issueTokens() makes inserts of its own that
    // would change it.
    IssuedTokens tokens = issueTokens(*connection, connection->lastInsertId(), now);
    tx.commit();
    return tokens;
}

// A token counts until the microsecond before expires_at, matching the `<=` of the purge and of
// refresh(). Ending a session deletes its tokens too, so this look-up fails from then on.
std::optional<AuthContext> AccountStore::authenticate(const std::string& accessToken)
{
    auto connection = m_database.acquire();
    Statement statement(*connection,
                        "SELECT s.user_id, s.id FROM access_tokens a JOIN sessions s ON s.id = a.session_id"
                        " WHERE a.token_hash = ? AND a.expires_at > ?");
    statement.bind(1, tokenHash(accessToken)).bind(2, m_clock.nowMicros());
    if (!statement.step())
        return std::nullopt;
    return AuthContext{statement.integer(0), statement.integer(1)};
}

// Look-up, spending and issuing share one write transaction, so two requests with the same token
// cannot both rotate it: the later one finds it used. An expired token may already have been
// purged and then reports Unknown instead of Expired.
RefreshOutcome AccountStore::refresh(const std::string& refreshToken)
{
    const std::int64_t now = m_clock.nowMicros();
    auto connection = m_database.acquire();
    Transaction tx(*connection, Transaction::Kind::Write);
    purgeExpiredTokens(*connection, now);
    std::int64_t sessionId = 0;
    std::int64_t expiresAt = 0;
    bool used = false;
    {
        Statement find(*connection,
                       "SELECT session_id, expires_at, used FROM refresh_tokens WHERE token_hash = ?");
        find.bind(1, tokenHash(refreshToken));
        if (!find.step())
            return {RefreshStatus::Unknown, {}};
        sessionId = find.integer(0);
        expiresAt = find.integer(1);
        used = find.integer(2) != 0;
    }
    // Tested before the expiry, so a spent token ends the session even when it has expired, as
    // long as its row is still there. This path must commit, or the session would survive.
    if (used) {
        Statement end(*connection, "DELETE FROM sessions WHERE id = ?");
        end.bind(1, sessionId);
        end.run();
        tx.commit();
        return {RefreshStatus::Reused, {}};
    }
    if (expiresAt <= now)
        return {RefreshStatus::Expired, {}};
    {
        // The row is marked and kept, not deleted: without it a second use would look like an
        // unknown token and the session would go on.
        Statement spend(*connection, "UPDATE refresh_tokens SET used = 1 WHERE token_hash = ?");
        spend.bind(1, tokenHash(refreshToken));
        spend.run();
    }
    // The new pair leaves this method only after the commit; if that throws, the old token is
    // still unspent.
    RefreshOutcome outcome{RefreshStatus::Rotated, issueTokens(*connection, sessionId, now)};
    tx.commit();
    return outcome;
}

void AccountStore::endSession(std::int64_t sessionId)
{
    writeOne("DELETE FROM sessions WHERE id = ?",
             [&](Statement& statement) { statement.bind(1, sessionId); });
}

void AccountStore::endSessionOfRefreshToken(std::int64_t userId, const std::string& refreshToken)
{
    // For an unknown token the subquery yields NULL, which equals no id, so nothing is deleted. A
    // token already spent still leads to its session while its row exists.
    writeOne("DELETE FROM sessions WHERE user_id = ? AND id ="
             " (SELECT session_id FROM refresh_tokens WHERE token_hash = ?)",
             [&](Statement& statement) { statement.bind(1, userId).bind(2, tokenHash(refreshToken)); });
}

// The callback writes into a local by reference, which relies on write() returning after the
// callback has finished.
PushOutcome AccountStore::pushServers(std::int64_t userId, const std::vector<IncomingServerRecord>& records)
{
    PushOutcome outcome;
    // Pushes are most of the writes: they run on the database's writer thread.
    m_database.write([&](Connection& connection) { outcome = pushOnWriter(connection, userId, records); });
    return outcome;
}

// All records are taken or refused as one transaction, though single ones may be sorted out as
// deleted or stale. A uuid that occurs twice is handled in order: the second sees the row the
// first has just written, so it is counted once as a new record.
PushOutcome AccountStore::pushOnWriter(Connection& connection, std::int64_t userId,
                                       const std::vector<IncomingServerRecord>& records)
{
    PushOutcome outcome;
    Transaction tx(connection, Transaction::Kind::Write);
    // Held past the commit, so no fetch gets a timestamp beyond this stamp while the records are
    // still invisible to it.
    const StampGuard stamp(*this);
    // What the push adds; the account's totals are only read when it grows.
    std::int64_t addedRecords = 0;
    std::int64_t addedBytes = 0;
    for (const IncomingServerRecord& record : records) {
        bool known = false;
        bool deleted = false;
        std::optional<std::int64_t> storedTime;
        std::size_t storedBytes = 0;
        {
            Statement find(connection, "SELECT deleted, client_time, LENGTH(CAST(record AS BLOB))"
                                       " FROM server_records WHERE user_id = ? AND uuid = ?");
            find.bind(1, userId).bind(2, record.uuid);
            if (find.step()) {
                known = true;
                deleted = find.integer(0) != 0;
                if (!find.isNull(1))
                    storedTime = find.integer(1);
                if (!find.isNull(2))
                    storedBytes = static_cast<std::size_t>(find.integer(2));
            }
        }
        // A tombstone wins over any client time, so a push cannot revive a record. The upsert
        // below therefore meets live rows or none and need not reset `deleted`.
        if (deleted) {
            outcome.deleted.push_back(record.uuid);
            continue;
        }
        // Only a strictly older time is stale. Against a stored 200, an incoming 150 is turned
        // away while 200 is taken; if either side has no time, the incoming record wins.
        if (storedTime && record.clientTime && *record.clientTime < *storedTime) {
            outcome.stale.push_back(record.uuid);
            continue;
        }
        Statement upsert(
            connection,
            "INSERT INTO server_records (user_id, uuid, record, deleted, client_time, modified_at)"
            " VALUES (?, ?, ?, 0, ?, ?) ON CONFLICT (user_id, uuid) DO UPDATE SET"
            " record = excluded.record, client_time = excluded.client_time,"
            " modified_at = excluded.modified_at");
        upsert.bind(1, userId).bind(2, record.uuid).bind(3, record.json).bind(4, record.clientTime);
        upsert.bind(5, stamp.micros);
        upsert.run();
        outcome.synced.push_back(record.uuid);
        addedRecords += known ? 0 : 1;
        // Signed, because a replacement may shrink: 80 bytes over 120 add -40, which can offset
        // growth elsewhere in the push.
        addedBytes += static_cast<std::int64_t>(record.json.size()) - static_cast<std::int64_t>(storedBytes);
    }
    // A push that does not grow the account is taken even over the quota
    // (one lowered since), so a device can still bring its records up to date.
    if (addedRecords > 0 || addedBytes > 0) {
        // Read after the upserts and in their transaction, so these are the totals the account
        // would have. Record and byte limits apply if that measure grew: a new 30-byte record
        // beside one cut from 100 to 40 bytes gives +1 record and -30 bytes, so the record limit
        // is tested and the byte limit is not. The answer limit is tested in either case.
        const Usage after = usage(connection, userId);
        if ((addedRecords > 0 && after.records > m_quota.records) ||
            (addedBytes > 0 && after.bytes > m_quota.bytes) ||
            after.fetchAnswerBytes() > m_quota.answerBytes) {
            // A fresh outcome, as the lists gathered so far name records that are not going to be
            // stored. Returning here skips the commit.
            PushOutcome refused;
            refused.overQuota = true;
            return refused;
        }
    }
    tx.commit();
    // The own stamp is still open, so the result is never later than it. A fetch from this time on
    // includes the records just pushed, since the comparison there is `>=`.
    outcome.timestamp = safeTimestamp(stamp.micros);
    return outcome;
}

FetchOutcome AccountStore::fetchServers(std::int64_t userId, std::optional<std::int64_t> since)
{
    FetchOutcome outcome;
    auto connection = m_database.acquire();
    // The timestamp first, then the snapshot: every record stamped before it
    // has committed by now, so the snapshot holds it.
    outcome.timestamp = safeTimestamp(m_clock.nowMicros());
    Transaction tx(*connection, Transaction::Kind::Read);
    Statement statement(
        *connection,
        "SELECT record FROM server_records WHERE user_id = ? AND deleted = 0 AND modified_at >= ?"
        " ORDER BY modified_at, uuid");
    // Without `since` the smallest possible value lets all live records through. With it the bound
    // is inclusive: a record stamped exactly then may be sent twice, but is not missed.
    statement.bind(1, userId).bind(2, since.value_or(std::numeric_limits<std::int64_t>::min()));
    while (statement.step())
        outcome.records.push_back(statement.text(0));
    return outcome;
}

// Stores where the uuid ends; its start is the end of the row before. Adding "ab" and "cde" gives
// ends 2 and 5. Both the joined uuid text and a single record's size have to fit in 32 bits.
void FetchPlan::add(std::string_view uuid, std::size_t bytes)
{
    m_uuids += uuid;
    m_rows.push_back({static_cast<std::uint32_t>(m_uuids.size()), static_cast<std::uint32_t>(bytes)});
}

// For the rows "ab" and "cde", index 1 begins at 2 and takes 5 - 2 = 3 characters. The index must
// be below size(), and the view is valid until the plan is changed or destroyed.
std::string_view FetchPlan::uuid(std::size_t index) const
{
    const std::size_t begin = index == 0 ? 0 : m_rows[index - 1].uuidEnd;
    return std::string_view(m_uuids).substr(begin, m_rows[index].uuidEnd - begin);
}

// Selects the same rows in the same order as fetchServers() but keeps uuids and sizes; the text is
// read later through appendPlannedRows(). As there, the timestamp is fixed before the snapshot
// opens.
FetchPlan AccountStore::planFetch(std::int64_t userId, std::optional<std::int64_t> since)
{
    FetchPlan plan;
    auto connection = m_database.acquire();
    plan.timestamp = safeTimestamp(m_clock.nowMicros());
    {
        Transaction tx(*connection, Transaction::Kind::Read);
        Statement statement(
            *connection,
            "SELECT uuid, length(CAST(record AS BLOB)) FROM server_records"
            " WHERE user_id = ? AND deleted = 0 AND modified_at >= ? ORDER BY modified_at, uuid");
        statement.bind(1, userId).bind(2, since.value_or(std::numeric_limits<std::int64_t>::min()));
        while (statement.step()) {
            const auto bytes = static_cast<std::size_t>(statement.integer(1));
            plan.add(statement.text(0), bytes);
            // One byte more for the comma: records of 100 and 50 bytes make 152.
            plan.bytes += bytes + 1;
        }
    }
    // The plan is kept while its answer goes out, maybe for a minute.
    plan.m_uuids.shrink_to_fit();
    plan.m_rows.shrink_to_fit();
    // The scan went through every page of the account: they would stay in
    // this pooled connection's cache, one cache per connection that ever
    // planned a large fetch.
    connection->execute("PRAGMA shrink_memory;");
    return plan;
}

// Each call reads its own snapshot, so a record rewritten since planning comes out with its new
// text, whose length may differ from recordBytes(). `last` must not exceed the plan's size; an
// empty range appends nothing and returns false.
bool AccountStore::appendPlannedRows(std::int64_t userId, const FetchPlan& plan, std::size_t first,
                                     std::size_t last, std::string& out, bool anyBefore)
{
    bool appended = false;
    auto connection = m_database.acquire();
    {
        Transaction tx(*connection, Transaction::Kind::Read);
        Statement statement(
            *connection, "SELECT record FROM server_records WHERE user_id = ? AND uuid = ? AND deleted = 0");
        for (std::size_t index = first; index < last; ++index) {
            statement.bind(1, userId).bind(2, plan.uuid(index));
            if (statement.step()) {
                // The comma goes in front, so a skipped record leaves no stray one: with anyBefore
                // false and the first of three rows deleted, the result is the second, a comma and
                // the third.
                if (anyBefore || appended)
                    out += ',';
                // Copied into `out` before the reset below, which ends the life of the text SQLite
                // lends for the current row.
                out += statement.textView(0);
                appended = true;
            }
            // SQLite refuses new bindings on a stepped statement until it is reset, so this is
            // needed for rows that were not found as well.
            statement.reset();
        }
        tx.commit();
    }
    // Pages of a large fetch would otherwise stay in this pooled connection's cache.
    connection->execute("PRAGMA shrink_memory;");
    return appended;
}

std::optional<std::int64_t> AccountStore::deleteServer(std::int64_t userId, const std::string& uuid)
{
    auto connection = m_database.acquire();
    Transaction tx(*connection, Transaction::Kind::Write);
    const StampGuard stamp(*this);
    // At the limit, a uuid that already has a row may still be deleted, since the row is reused
    // and the count stays the same. With 10000 of 10000 rows, a known uuid passes and an unknown
    // one returns nothing; below the limit an unknown uuid gets a tombstone too.
    if (usage(*connection, userId).records >= m_quota.records) {
        Statement find(*connection, "SELECT 1 FROM server_records WHERE user_id = ? AND uuid = ?");
        find.bind(1, userId).bind(2, uuid);
        if (!find.step())
            return std::nullopt;
    }
    {
        // A tombstone, so a device that still holds the server learns of the
        // deletion at its next push instead of bringing the server back.
        Statement statement(
            *connection,
            "INSERT INTO server_records (user_id, uuid, record, deleted, client_time, modified_at)"
            " VALUES (?, ?, NULL, 1, NULL, ?) ON CONFLICT (user_id, uuid) DO UPDATE SET"
            " record = NULL, deleted = 1, client_time = NULL, modified_at = excluded.modified_at");
        statement.bind(1, userId).bind(2, uuid).bind(3, stamp.micros);
        statement.run();
    }
    tx.commit();
    // Taken while the own stamp is still open, as in a push, so other writes in progress can hold
    // it back further.
    return safeTimestamp(stamp.micros);
}

} // namespace quorvanth::account
