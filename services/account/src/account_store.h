#pragma once

#include "clock.h"
#include "database.h"
#include "password_verifier.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanth::account {

struct DeviceInfo
{
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> platform;
};

struct UserRecord
{
    std::int64_t id = 0;
    std::string publicId;
    std::string email;
    std::optional<std::string> name;
    StoredVerifier verifier;
    std::string encryptedSymmetricKey;
    std::string keySalt;
    std::optional<Bytes> recoveryKeyDigest;
    std::optional<std::string> recoveryEncryptedVaultKey;
    bool resetRequired = false;
    std::int64_t createdAt = 0;
};

struct NewUser
{
    std::string email;
    std::optional<std::string> name;
    StoredVerifier verifier;
    std::string encryptedSymmetricKey;
    std::string keySalt;
};

struct KeyUpdate
{
    StoredVerifier verifier;
    std::string encryptedSymmetricKey;
    // Left as stored when not given (a password change sends none).
    std::optional<std::string> keySalt;
    bool clearResetRequired = false;
    // The recovery blob wraps the vault key; when that key is replaced the blob
    // would only ever open the old one.
    bool dropRecovery = false;
    // A new password ends every session of the account but this one (0: all),
    // in the same transaction, so no token issued under the old one lives on.
    bool endOtherSessions = false;
    std::int64_t keepSessionId = 0;
};

struct IssuedTokens
{
    std::string accessToken;
    std::string refreshToken;
    std::int64_t accessExpiresAt = 0;
};

struct AuthContext
{
    std::int64_t userId = 0;
    std::int64_t sessionId = 0;
};

struct TokenLifetimes
{
    std::int64_t accessSeconds = 15 * 60;
    std::int64_t refreshSeconds = 30 * 24 * 3600;
};

enum class RefreshStatus
{
    Rotated,
    Unknown,
    Expired,
    Reused
};

struct RefreshOutcome
{
    RefreshStatus status = RefreshStatus::Unknown;
    IssuedTokens tokens;
};

struct IncomingServerRecord
{
    std::string uuid;
    std::string json;
    // The record's own updated_at (else created_at), when it has a readable one.
    std::optional<std::int64_t> clientTime;
};

// What one account may keep: rows (tombstones too) and bytes of record text.
struct StorageQuota
{
    std::size_t records = 10000;
    std::size_t bytes = 16 * 1024 * 1024;
    // The answer that fetches the whole account (its records, the commas
    // between them and the envelope) never grows past this: the app refuses
    // longer answers (24 MiB), so a larger account could not be synced at all.
    std::size_t answerBytes = 24 * 1024 * 1024;
};

// What a fetch answer adds to its records' text: the envelope with its
// timestamp, and a comma between records.
constexpr std::size_t kFetchEnvelopeBytes = 128;

struct PushOutcome
{
    // The push would take the account past its quota; nothing of it was stored.
    bool overQuota = false;
    std::vector<std::string> synced;
    std::vector<std::string> deleted;
    std::vector<std::string> stale;
    std::int64_t timestamp = 0;
};

struct FetchOutcome
{
    std::vector<std::string> records;
    std::int64_t timestamp = 0;
};

// The records a fetch answers with, to be read a page at a time: their uuids
// and sizes, in the order they are served. A plan lives as long as its answer
// is being sent, so it keeps the uuids end to end in one text, a few bytes
// per record beside it, instead of a string per record.
class FetchPlan
{
public:
    void add(std::string_view uuid, std::size_t bytes);
    std::size_t size() const { return m_rows.size(); }
    std::string_view uuid(std::size_t index) const;
    std::size_t recordBytes(std::size_t index) const { return m_rows[index].bytes; }
    // The records' text and a comma after each.
    std::uint64_t bytes = 0;
    std::int64_t timestamp = 0;

private:
    friend class AccountStore;
    struct Row
    {
        std::uint32_t uuidEnd;
        std::uint32_t bytes;
    };
    std::string m_uuids;
    std::vector<Row> m_rows;
};

// Every statement is bound and every account-owned row is reached through the
// user id of the authenticated session, never through an id the client sends.
class AccountStore
{
public:
    AccountStore(Database& database, const Clock& clock, TokenLifetimes lifetimes, StorageQuota quota = {});

    std::optional<UserRecord> userByEmail(const std::string& email);
    std::optional<UserRecord> userById(std::int64_t userId);
    // Nothing when the e-mail is already registered.
    std::optional<std::int64_t> createUser(const NewUser& user);
    void updateKeys(std::int64_t userId, const KeyUpdate& update);
    // Puts `fresh` in place of the verifier `old` of the same secret; false,
    // and nothing changed, when the user's verifier is no longer `old` (the
    // password was changed meanwhile).
    bool replaceVerifier(std::int64_t userId, const StoredVerifier& old, const StoredVerifier& fresh);
    void setRecovery(std::int64_t userId, const Bytes& recoveryKeyDigest, const std::string& wrappedVaultKey);
    bool markResetRequired(const std::string& email);
    void deleteUser(std::int64_t userId);

    IssuedTokens startSession(std::int64_t userId, const DeviceInfo& device);
    std::optional<AuthContext> authenticate(const std::string& accessToken);
    // Rotation: the presented token is spent and a new pair issued. A spent
    // token presented again means it leaked, so the whole session ends.
    RefreshOutcome refresh(const std::string& refreshToken);
    void endSession(std::int64_t sessionId);
    // Ends the session of a refresh token only when it belongs to this user.
    void endSessionOfRefreshToken(std::int64_t userId, const std::string& refreshToken);

    PushOutcome pushServers(std::int64_t userId, const std::vector<IncomingServerRecord>& records);
    FetchOutcome fetchServers(std::int64_t userId, std::optional<std::int64_t> since);
    FetchPlan planFetch(std::int64_t userId, std::optional<std::int64_t> since);
    // The plan's records [first, last) as they are now, each appended to `out`
    // behind a comma unless `out` has none before it yet (`anyBefore`); one
    // deleted since is left out. Returns whether any record was appended.
    bool appendPlannedRows(std::int64_t userId, const FetchPlan& plan, std::size_t first, std::size_t last,
                           std::string& out, bool anyBefore);
    // Nothing when a new tombstone would take the account past its quota.
    std::optional<std::int64_t> deleteServer(std::int64_t userId, const std::string& uuid);
    const StorageQuota& quota() const { return m_quota; }
    std::size_t cachedPageBytes() { return m_database.cachedPageBytes(); }

private:
    // One write statement in its own write transaction.
    void writeOne(std::string_view sql, const std::function<void(Statement&)>& bind);
    IssuedTokens issueTokens(Connection& connection, std::int64_t sessionId, std::int64_t now);
    void purgeExpiredTokens(Connection& connection, std::int64_t now);
    std::optional<UserRecord> readUser(Statement& statement);
    struct Usage
    {
        std::size_t records = 0;
        std::size_t bytes = 0;
        std::size_t liveRecords = 0;
        std::size_t fetchAnswerBytes() const
        {
            return kFetchEnvelopeBytes + bytes + (liveRecords > 0 ? liveRecords - 1 : 0);
        }
    };
    Usage usage(Connection& connection, std::int64_t userId);
    PushOutcome pushOnWriter(Connection& connection, std::int64_t userId,
                             const std::vector<IncomingServerRecord>& records);

    Database& m_database;
    const Clock& m_clock;
    TokenLifetimes m_lifetimes;
    StorageQuota m_quota;
    // A sync write stamps its records when it starts and commits later. A
    // timestamp handed out (the "since" of a later fetch) never passes the
    // stamp of a write still open, so no record can commit behind it unseen.
    struct StampGuard
    {
        explicit StampGuard(AccountStore& store);
        ~StampGuard();
        AccountStore& store;
        std::int64_t micros = 0;
    };
    std::int64_t safeTimestamp(std::int64_t candidate);

    std::atomic<std::int64_t> m_lastPurge{0};
    std::mutex m_stampMutex;
    std::multiset<std::int64_t> m_openStamps;
};

} // namespace quorvanth::account
