#pragma once

#include "crypto.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvanth::account {

class DatabaseError : public std::runtime_error
{
public:
    DatabaseError(const std::string& what, int code) : std::runtime_error(what), m_code(code) {}
    int code() const { return m_code; }
    bool isConstraint() const;

private:
    int m_code;
};

class Connection;

// Copies the write-ahead log back into the database file on a thread of its
// own. SQLite would do it inside the commit that takes the log past 1000
// pages, while that writer still holds the write turn: one push in forty or so
// paid for copying the log and two fsyncs, and every writer queued behind it.
// A passive checkpoint takes no write lock, so writers go on meanwhile. The
// log only starts over once a checkpoint has copied all of it, which cannot
// happen while writers keep adding to it; so when it has grown to four times
// the threshold, the checkpointer takes the write turn for one more pass,
// which copies only what was added during the first.
class Checkpointer
{
public:
    Checkpointer(std::filesystem::path path, std::mutex& writeOrder);
    ~Checkpointer();
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Installed on every connection: called after each commit with the log's size in pages.
    static int onCommit(void* checkpointer, sqlite3* db, const char* name, int pages);
    std::size_t checkpointsRun() const;
    // Waits until `count` checkpoints have run; false after `timeout`.
    bool waitForCheckpoints(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    void run();

    std::filesystem::path m_path;
    std::mutex& m_writeOrder;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    mutable std::condition_variable m_ran;
    bool m_pending = false;
    bool m_stopping = false;
    // Pages of the log the last checkpoint had copied: a new one is asked for
    // once as many again have been added since.
    int m_copied = 0;
    std::size_t m_runs = 0;
    std::thread m_thread;
};

// One prepared statement, reset on destruction so the connection can reuse it.
// Values only ever reach SQL through bind().
class Statement
{
public:
    Statement(Connection& connection, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const Bytes& value);
    Statement& bindNull(int index);
    Statement& bind(int index, const std::optional<std::string>& value);
    Statement& bind(int index, const std::optional<std::int64_t>& value);

    // True while a row is available.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    // Ready to be bound and stepped again.
    void reset();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    // Valid until the next step or reset.
    std::string_view textView(int column) const;
    std::optional<std::string> optionalText(int column) const;
    Bytes blob(int column) const;

private:
    Connection& m_connection;
    sqlite3_stmt* m_statement;
};

class Connection
{
public:
    // Write transactions on connections sharing writeOrder take it in turn.
    // With a checkpointer, it and not the committing writer checkpoints the log.
    Connection(const std::filesystem::path& path, std::mutex& writeOrder,
               Checkpointer* checkpointer = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void execute(std::string_view sql);
    std::int64_t lastInsertId() const;
    int changes() const;
    sqlite3* handle() const { return m_db; }

private:
    friend class Statement;
    sqlite3_stmt* prepared(std::string_view sql);

    friend class Transaction;
    sqlite3* m_db = nullptr;
    std::mutex& m_writeOrder;
    std::unordered_map<std::string, sqlite3_stmt*> m_cache;
};

// BEGIN IMMEDIATE for writers (takes the write lock up front, so two writers
// never deadlock upgrading), plain BEGIN for readers; rolls back unless
// committed. Writers of this process queue on a mutex first: SQLite's own busy
// wait polls with sleeps, which under load lets some writers starve.
class Transaction
{
public:
    enum class Kind
    {
        Read,
        Write
    };
    Transaction(Connection& connection, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& m_connection;
    std::unique_lock<std::mutex> m_writeTurn;
    bool m_open = true;
};

// Runs write jobs one after another on a thread of its own, over one
// connection whose page cache stays valid from one job to the next. With each
// request thread taking the write turn itself, the turn sat idle after every
// write until the next waiter was scheduled, and under load that wait was as
// long as the write; and each write started on a connection whose cache
// another writer had made stale. Jobs run in the order they came, a batch at a
// time within one write turn, so other writers get their turn between batches.
class Writer
{
public:
    Writer(const std::filesystem::path& path, std::mutex& writeOrder, Checkpointer& checkpointer);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Runs the job on the writer's connection and waits for it; what it throws is thrown here.
    void run(const std::function<void(Connection&)>& job);
    // Jobs waiting, not counting the one running.
    std::size_t queued() const;

private:
    struct Job;
    void loop();

    std::mutex& m_writeOrder;
    std::unique_ptr<Connection> m_connection;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job*> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

// A pool of connections to one SQLite file in WAL mode: readers run beside the
// one writer, and each worker thread borrows its own connection.
class Database
{
public:
    explicit Database(std::filesystem::path path);

    struct Return
    {
        Database* owner;
        void operator()(Connection* connection) const;
    };
    using Lease = std::unique_ptr<Connection, Return>;
    Lease acquire();
    // Runs `job` on the writer thread (see Writer); for the frequent writes.
    void write(const std::function<void(Connection&)>& job) { m_writer->run(job); }
    std::size_t queuedWrites() const { return m_writer->queued(); }
    // Bytes of pages the pool's idle connections keep cached.
    std::size_t cachedPageBytes();
    // Checkpoints the background thread has run so far.
    std::size_t checkpointsRun() const { return m_checkpointer.checkpointsRun(); }
    bool waitForCheckpoints(std::size_t count, std::chrono::milliseconds timeout) const
    {
        return m_checkpointer.waitForCheckpoints(count, timeout);
    }

private:
    void migrate(Connection& connection);

    std::filesystem::path m_path;
    std::mutex m_writeOrder;
    Checkpointer m_checkpointer;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_idle;
    std::unique_ptr<Writer> m_writer;
};

} // namespace quorvanth::account
