// The database's writer thread: the order writes run in, what a failed one
// leaves behind, and readers beside a write in progress.
#include "database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorvanth::account::test {
namespace {

class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qv-account-db-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        database = std::make_unique<Database>(m_dir / "account.sqlite");
        database->acquire()->execute("CREATE TABLE log (seq INTEGER PRIMARY KEY, who TEXT NOT NULL)");
    }
    void TearDown() override
    {
        database.reset();
        std::filesystem::remove_all(m_dir);
    }

    static void append(Connection& connection, const std::string& who)
    {
        Statement insert(connection, "INSERT INTO log (who) VALUES (?)");
        insert.bind(1, who);
        insert.run();
    }

    std::vector<std::string> logged()
    {
        auto connection = database->acquire();
        Statement select(*connection, "SELECT who FROM log ORDER BY seq");
        std::vector<std::string> rows;
        while (select.step())
            rows.push_back(select.text(0));
        return rows;
    }

    // Starts a write that holds the writer inside its open transaction until `release` is set.
    std::thread blockingWrite(std::shared_future<void> release)
    {
        auto started = std::make_shared<std::promise<void>>();
        std::future<void> running = started->get_future();
        std::thread writer([this, release, started] {
            database->write([&](Connection& connection) {
                Transaction tx(connection, Transaction::Kind::Write);
                append(connection, "first");
                started->set_value();
                release.wait();
                tx.commit();
            });
        });
        running.wait();
        return writer;
    }

    std::unique_ptr<Database> database;
    std::filesystem::path m_dir;
};

TEST_F(DatabaseTest, WritesRunInTheOrderTheyCame)
{
    std::promise<void> release;
    std::vector<std::thread> threads;
    threads.push_back(blockingWrite(release.get_future().share()));
    const std::vector<std::string> names = {"b", "c", "d", "e", "f"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        threads.emplace_back([this, name = names[i]] {
            database->write([&](Connection& connection) {
                Transaction tx(connection, Transaction::Kind::Write);
                append(connection, name);
                tx.commit();
            });
        });
        // The next one comes only once this one waits in the queue.
        while (database->queuedWrites() < i + 1)
            std::this_thread::yield();
    }
    release.set_value();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(logged(), (std::vector<std::string>{"first", "b", "c", "d", "e", "f"}));
}

TEST_F(DatabaseTest, AFailedWriteIsUndoneAndThrownAtItsCallerOnly)
{
    EXPECT_THROW(database->write([](Connection& connection) {
        Transaction tx(connection, Transaction::Kind::Write);
        append(connection, "lost");
        throw std::runtime_error("refused");
    }),
                 std::runtime_error);
    // A statement SQLite itself refuses.
    EXPECT_THROW(database->write([](Connection& connection) {
        Transaction tx(connection, Transaction::Kind::Write);
        append(connection, "lost too");
        connection.execute("INSERT INTO log (seq, who) VALUES (1, 'clash')");
        tx.commit();
    }),
                 DatabaseError);
    database->write([](Connection& connection) {
        Transaction tx(connection, Transaction::Kind::Write);
        append(connection, "kept");
        tx.commit();
    });
    EXPECT_EQ(logged(), std::vector<std::string>{"kept"});
}

TEST_F(DatabaseTest, ReadersGoOnBesideAWriteInProgress)
{
    std::promise<void> release;
    std::thread writer = blockingWrite(release.get_future().share());
    // The write is open and uncommitted: a reader sees the state before it, at once.
    EXPECT_EQ(logged(), std::vector<std::string>{});
    release.set_value();
    writer.join();
    EXPECT_EQ(logged(), std::vector<std::string>{"first"});
}

TEST_F(DatabaseTest, TheLogIsCopiedBackByTheCheckpointerNotByTheWriter)
{
    // About 1200 pages of log in twelve writes, none of them past the threshold on its own.
    const std::string page(4000, 'x');
    for (int job = 0; job < 12; ++job) {
        database->write([&](Connection& connection) {
            Transaction tx(connection, Transaction::Kind::Write);
            for (int row = 0; row < 100; ++row)
                append(connection, page);
            tx.commit();
        });
    }
    ASSERT_TRUE(database->waitForCheckpoints(1, std::chrono::seconds(30)));
    // What was copied is in the database file itself.
    EXPECT_GT(std::filesystem::file_size(m_dir / "account.sqlite"), 1000u * 4000u);
    EXPECT_EQ(logged().size(), 1200u);
}

} // namespace
} // namespace quorvanth::account::test
