/*
 * Gives many threads access to one SQLite file: a pool lends out connections, one thread runs
 * queued write jobs in batches, and another copies the log back into the file. Write transactions
 * take a shared mutex, m_writeOrder, before SQLite's own write lock; a thread-local flag tells
 * those inside a writer batch that it is already held. Each commit reports the log's size to the
 * checkpointer, which wakes once enough pages are new. Statements are prepared once per connection
 * and reused, and a failure to open, prepare, bind or step surfaces as DatabaseError.
 */
#include "database.h"

#include "service_log.h"

#include <sqlite3.h>

#include <algorithm>

namespace quorvanth::account {
namespace {

// sqlite3_errmsg describes the connection's most recent failure, so this must run before any other
// call on that connection.
[[noreturn]] void fail(sqlite3* db, int rc, std::string_view what)
{
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw DatabaseError(std::string(what) + ": " + message, rc);
}

// Set on the writer thread while it holds the write turn for its batch.
thread_local bool t_holdsWriteTurn = false;

// Jobs the writer runs in one write turn at most.
constexpr std::size_t kWriterBatch = 32;

// SQLite's own threshold for an automatic checkpoint.
constexpr int kCheckpointPages = 1000;

// Run at every start, so each statement must do nothing when its object exists. A table that is
// already there keeps its columns: a column added here does not reach older databases. The
// cascades work only on connections with foreign_keys switched on, which Connection does.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY,
    public_id TEXT NOT NULL UNIQUE,
    email TEXT NOT NULL UNIQUE,
    name TEXT,
    verifier_hash BLOB NOT NULL,
    verifier_salt BLOB NOT NULL,
    argon2_iterations INTEGER NOT NULL,
    argon2_memory_kib INTEGER NOT NULL,
    argon2_parallelism INTEGER NOT NULL,
    encrypted_symmetric_key TEXT NOT NULL,
    key_salt TEXT NOT NULL,
    recovery_key_digest BLOB,
    recovery_encrypted_vault_key TEXT,
    reset_required INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    device_id TEXT,
    device_name TEXT,
    platform TEXT,
    created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_by_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS access_tokens (
    token_hash BLOB PRIMARY KEY,
    session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS access_tokens_by_session ON access_tokens(session_id);
CREATE TABLE IF NOT EXISTS refresh_tokens (
    token_hash BLOB PRIMARY KEY,
    session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL,
    used INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS refresh_tokens_by_session ON refresh_tokens(session_id);
CREATE TABLE IF NOT EXISTS server_records (
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    uuid TEXT NOT NULL,
    record TEXT,
    deleted INTEGER NOT NULL DEFAULT 0,
    client_time INTEGER,
    modified_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, uuid)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS server_records_by_change ON server_records(user_id, modified_at);
)sql";

} // namespace

bool DatabaseError::isConstraint() const
{
    // The low byte of an extended result code is its primary code: a unique violation, 2067, gives
    // 19, which is SQLITE_CONSTRAINT.
    return (m_code & 0xff) == SQLITE_CONSTRAINT;
}

// The handle belongs to the connection's cache. Two live Statements with the same SQL on one
// connection would share one cursor and one set of bindings, so their lifetimes must not overlap.
Statement::Statement(Connection& connection, std::string_view sql)
    : m_connection(connection), m_statement(connection.prepared(sql))
{
}

Statement::~Statement()
{
    // Without the reset a half-read query would keep its read snapshot open. The result is ignored
    // because it only repeats an error that step() has already thrown.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

Statement& Statement::bind(int index, std::int64_t value)
{
    if (const int rc = sqlite3_bind_int64(m_statement, index, value); rc != SQLITE_OK)
        fail(m_connection.handle(), rc, "bind");
    return *this;
}

Statement& Statement::bind(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the value, so the caller's buffer may go away before the
    // statement is stepped.
    if (const int rc = sqlite3_bind_text64(m_statement, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                           SQLITE_UTF8);
        rc != SQLITE_OK)
        fail(m_connection.handle(), rc, "bind");
    return *this;
}

Statement& Statement::bind(int index, const Bytes& value)
{
    if (const int rc = sqlite3_bind_blob64(m_statement, index, value.data(), value.size(), SQLITE_TRANSIENT);
        rc != SQLITE_OK)
        fail(m_connection.handle(), rc, "bind");
    return *this;
}

Statement& Statement::bindNull(int index)
{
    if (const int rc = sqlite3_bind_null(m_statement, index); rc != SQLITE_OK)
        fail(m_connection.handle(), rc, "bind");
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value)
{
    return value ? bind(index, std::string_view(*value)) : bindNull(index);
}

Statement& Statement::bind(int index, const std::optional<std::int64_t>& value)
{
    return value ? bind(index, *value) : bindNull(index);
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Everything but a row or the end throws, including SQLITE_BUSY once the busy timeout has run
    // out.
    fail(m_connection.handle(), rc, "step");
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

std::string Statement::text(int column) const
{
    // The text is fetched before its length, since fetching may convert the value and change its
    // size. NULL comes back as an empty string; optionalText() tells the two apart.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)))
                : std::string();
}

std::string_view Statement::textView(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return data ? std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column)))
                : std::string_view();
}

std::optional<std::string> Statement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

Bytes Statement::blob(int column) const
{
    // SQLite returns a null pointer for a zero-length blob as well, so NULL and an empty blob both
    // give empty Bytes.
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return data ? Bytes(data, data + size) : Bytes();
}

Checkpointer::Checkpointer(std::filesystem::path path, std::mutex& writeOrder)
    : m_path(std::move(path)), m_writeOrder(writeOrder)
{
    m_thread = std::thread([this] { run(); });
}

// A checkpoint under way is finished before the join returns; a request still pending is dropped,
// because run() looks at m_stopping first.
Checkpointer::~Checkpointer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

// Runs on the committing thread, often with the write turn held, so it only compares numbers and
// wakes the other thread.
int Checkpointer::onCommit(void* checkpointer, sqlite3*, const char*, int pages)
{
    auto* self = static_cast<Checkpointer*>(checkpointer);
    bool wake = false;
    {
        std::lock_guard lock(self->m_mutex);
        // A shorter log than was copied: it has started over.
        if (pages < self->m_copied)
            self->m_copied = 0;
        // With 1000 pages copied, a log of 1999 pages asks for nothing and one of 2000 does. While
        // a request is pending, further commits add no second one.
        if (pages - self->m_copied >= kCheckpointPages && !self->m_pending) {
            self->m_pending = true;
            wake = true;
        }
    }
    if (wake)
        self->m_wake.notify_one();
    return SQLITE_OK;
}

std::size_t Checkpointer::checkpointsRun() const
{
    std::lock_guard lock(m_mutex);
    return m_runs;
}

bool Checkpointer::waitForCheckpoints(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_ran.wait_for(lock, timeout, [&] { return m_runs >= count; });
}

void Checkpointer::run()
{
    // Opened on first use, on this thread. It never writes, so it needs no write turn of its own.
    std::mutex unused;
    std::unique_ptr<Connection> connection;
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_pending || m_stopping; });
        if (m_stopping)
            return;
        // Must be released before the write turn is taken below: a committing writer holds that
        // turn while onCommit waits for m_mutex, so holding both here could deadlock.
        lock.unlock();
        int logPages = 0;
        int copied = 0;
        try {
            // Kept for later rounds. If opening fails the pointer stays null, and the next request
            // tries again.
            if (!connection)
                connection = std::make_unique<Connection>(m_path, unused);
            // Passive: copies what no reader still needs, without waiting for anyone.
            sqlite3_wal_checkpoint_v2(connection->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages,
                                      &copied);
            // At 4000 pages the write turn keeps this process's writers from adding more, so the
            // second pass can reach the end of the log unless a reader still needs older pages.
            if (logPages >= 4 * kCheckpointPages) {
                const std::lock_guard writeTurn(m_writeOrder);
                sqlite3_wal_checkpoint_v2(connection->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages,
                                          &copied);
            }
        } catch (const DatabaseError& error) {
            logLine(LogLevel::error, std::string("checkpoint: ") + error.what());
        }
        lock.lock();
        // SQLite reports -1 when a checkpoint fails, and an exception leaves 0. Either way the
        // count restarts from 0, so the next commit with a log of 1000 pages or more asks again.
        m_copied = std::max(copied, 0);
        m_pending = false;
        // Failed rounds count too, so waitForCheckpoints() is not left waiting on an error.
        ++m_runs;
        m_ran.notify_all();
    }
}

Connection::Connection(const std::filesystem::path& path, std::mutex& writeOrder, Checkpointer* checkpointer)
    : m_writeOrder(writeOrder)
{
    const int rc = sqlite3_open_v2(path.c_str(), &m_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still hand back a handle. Its message is read before it is closed, and
        // it is closed here because the destructor does not run when the constructor throws.
        sqlite3* db = m_db;
        m_db = nullptr;
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw DatabaseError("cannot open " + path.string() + ": " + message, rc);
    }
    // Waits up to 10 seconds for locks that the write turn does not cover, such as those of
    // another process.
    sqlite3_busy_timeout(m_db, 10000);
    // A small page cache: there is one per pooled connection, each up to a
    // worker thread's, and a scan through a large account would fill every
    // one of them. A reader's cache is emptied anyway whenever another
    // connection has written since its last read; the writer sets its own.
    execute("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -256;");
    // Takes the place of SQLite's automatic checkpoint in the committing writer.
    if (checkpointer)
        sqlite3_wal_hook(m_db, &Checkpointer::onCommit, checkpointer);
}

Connection::~Connection()
{
    // sqlite3_close refuses to close a connection that still has statements, so the cache goes
    // first.
    for (auto& [sql, statement] : m_cache)
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

void Connection::execute(std::string_view sql)
{
    char* error = nullptr;
    // The view need not end in a NUL, hence the copy. Several statements may be given; they stop
    // at the first failure, and outside a transaction the earlier ones stay in effect.
    const int rc = sqlite3_exec(m_db, std::string(sql).c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw DatabaseError(message, rc);
    }
}

sqlite3_stmt* Connection::prepared(std::string_view sql)
{
    // Each distinct SQL text stays prepared until the connection closes, so values belong in
    // bindings: written into the text, they would grow the cache without end.
    const std::string key(sql);
    if (const auto it = m_cache.find(key); it != m_cache.end())
        return it->second;
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, key.c_str(), static_cast<int>(key.size()),
                                      SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK)
        fail(m_db, rc, "prepare");
    m_cache.emplace(key, statement);
    return statement;
}

std::int64_t Connection::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Connection::changes() const
{
    // Counts the latest INSERT, UPDATE or DELETE on this connection; rows removed through a
    // cascade are not included.
    return sqlite3_changes(m_db);
}

Transaction::Transaction(Connection& connection, Kind kind) : m_connection(connection)
{
    // Inside a writer batch this thread already holds the mutex, and locking it a second time
    // would deadlock.
    if (kind == Kind::Write && !t_holdsWriteTurn)
        m_writeTurn = std::unique_lock(connection.m_writeOrder);
    // If this throws, the destructor does not run, but the m_writeTurn member still gives the turn
    // back.
    m_connection.execute(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction()
{
    // The rollback comes before the members are destroyed, so the next writer gets the turn only
    // after it.
    if (m_open) {
        try {
            m_connection.execute("ROLLBACK");
        } catch (const DatabaseError&) {
            // Nothing more to undo: SQLite has already rolled back after the failure.
        }
    }
}

void Transaction::commit()
{
    // If COMMIT throws, m_open stays true and the destructor rolls back. On success the turn is
    // passed on at once rather than at the end of the scope.
    m_connection.execute("COMMIT");
    m_open = false;
    if (m_writeTurn.owns_lock())
        m_writeTurn.unlock();
}

// Lives on the stack of the thread in Writer::run() and refers to that caller's function; the
// queue holds bare pointers, valid because run() does not return before `done`.
struct Writer::Job
{
    explicit Job(const std::function<void(Connection&)>& job) : work(job) {}
    const std::function<void(Connection&)>& work;
    std::exception_ptr error;
    bool done = false;
    std::condition_variable finished;
};

Writer::Writer(const std::filesystem::path& path, std::mutex& writeOrder, Checkpointer& checkpointer)
    : m_writeOrder(writeOrder), m_connection(std::make_unique<Connection>(path, writeOrder, &checkpointer))
{
    // The writer touches every page a push changes; with SQLite's default 2 MB
    // cache the records of a few dozen accounts no longer fit and each push
    // reads its pages back from the file.
    m_connection->execute("PRAGMA cache_size = -65536;");
    // From here on only this thread uses m_connection, as a connection without a mutex requires.
    m_thread = std::thread([this] { loop(); });
}

// Jobs already queued still run: loop() returns only once the queue is empty.
Writer::~Writer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

// Must not be called from within a job: the writer thread would wait for an entry that only it can
// run.
void Writer::run(const std::function<void(Connection&)>& job)
{
    Job entry(job);
    std::unique_lock lock(m_mutex);
    m_queue.push_back(&entry);
    // Only the first entry needs a wake-up. With others already queued the writer has been
    // notified or is at work, and it looks at the queue again before it sleeps.
    if (m_queue.size() == 1)
        m_wake.notify_one();
    entry.finished.wait(lock, [&] { return entry.done; });
    if (entry.error)
        std::rethrow_exception(entry.error);
}

std::size_t Writer::queued() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void Writer::loop()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
        if (m_queue.empty())
            return;
        lock.unlock();
        {
            // Taken with m_mutex released, so callers can go on queueing while the writer waits
            // for its turn.
            const std::lock_guard writeTurn(m_writeOrder);
            t_holdsWriteTurn = true;
            // With 40 jobs waiting, 32 run in this turn and 8 in the next, and another writer may
            // get in between.
            for (std::size_t n = 0; n < kWriterBatch; ++n) {
                lock.lock();
                if (m_queue.empty()) {
                    lock.unlock();
                    break;
                }
                Job* job = m_queue.front();
                m_queue.pop_front();
                lock.unlock();
                try {
                    job->work(*m_connection);
                } catch (...) {
                    // Handed to the caller, which rethrows it; the batch goes on with the next
                    // job.
                    job->error = std::current_exception();
                }
                lock.lock();
                job->done = true;
                // The job lives on its caller's stack: notified under the lock, so
                // the caller cannot return (and end it) before this is done.
                job->finished.notify_one();
                lock.unlock();
            }
            t_holdsWriteTurn = false;
        }
        lock.lock();
    }
}

Database::Database(std::filesystem::path path) : m_path(std::move(path)), m_checkpointer(m_path, m_writeOrder)
{
    auto first = std::make_unique<Connection>(m_path, m_writeOrder, &m_checkpointer);
    // WAL mode is recorded in the file, so connections opened later find it set.
    first->execute("PRAGMA journal_mode = WAL;");
    migrate(*first);
    m_idle.push_back(std::move(first));
    // Created after the schema exists, and as the last member destroyed first, so its remaining
    // jobs can still commit through the checkpointer's hook.
    m_writer = std::make_unique<Writer>(m_path, m_writeOrder, m_checkpointer);
}

void Database::migrate(Connection& connection)
{
    Transaction tx(connection, Transaction::Kind::Write);
    connection.execute(kSchema);
    tx.commit();
}

Database::Lease Database::acquire()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            // Released from the pool's plain unique_ptr so that the lease's deleter returns it
            // instead of closing it. The last one returned goes out first.
            Connection* connection = m_idle.back().release();
            m_idle.pop_back();
            return Lease(connection, Return{this});
        }
    }
    // Opened outside the lock, so a slow open does not hold up other threads. There is no upper
    // limit: the pool grows to the largest number of leases held at once.
    return Lease(new Connection(m_path, m_writeOrder, &m_checkpointer), Return{this});
}

std::size_t Database::cachedPageBytes()
{
    std::lock_guard lock(m_mutex);
    std::size_t bytes = 0;
    // Leased connections are left out, since another thread may be using them.
    for (const auto& connection : m_idle) {
        int current = 0;
        int highest = 0;
        sqlite3_db_status(connection->handle(), SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
        bytes += static_cast<std::size_t>(current);
    }
    return bytes;
}

// Nothing is rolled back or reset here, so transactions and statements must end before their lease
// does, and the lease before the Database.
void Database::Return::operator()(Connection* connection) const
{
    std::lock_guard lock(owner->m_mutex);
    owner->m_idle.emplace_back(connection);
}

} // namespace quorvanth::account
