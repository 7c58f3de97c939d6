/*
 * Runs the logind keep-alive against a private bus, so a sleep lock can be watched without
 * touching the real system. The fixture starts a dbus-daemon from a generated config and reads the
 * address it prints. The keep-alive and FakeLogind then join that bus under two connection names
 * in this one process. Both sides are served by the same event loop, so a test must pump events
 * with runFor or waitFor before a call or a reply can arrive. The fake passes out a pipe's write
 * end as the lock, and polling the read end tells whether a copy is still open.
 */
#include "core/platform/transfer_keep_alive.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

using namespace quorvanth;

namespace {

// logind's manager as far as the keep-alive uses it: every Inhibit hands out
// the write end of a pipe, so the test sees the lock released as end of file.
class FakeLogind : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // One entry per Inhibit call, its four arguments joined with '|', so a single comparison
    // covers both their values and their order.
    QStringList calls;
    int readEnd = -1;
    ~FakeLogind() override
    {
        if (readEnd >= 0)
            ::close(readEnd);
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode)
    {
        calls << QStringList{what, who, why, mode}.join(QLatin1Char('|'));
        int fds[2];
        if (::pipe(fds) != 0)
            return {};
        // The read end stays here for the test to poll, and the destructor closes it; -1 means
        // that no lock was handed out yet.
        readEnd = fds[0];
        QDBusUnixFileDescriptor lock(fds[1]); // a duplicate
        ::close(fds[1]);
        // The local write end is already closed and the duplicates on this side go away with the
        // reply, so in the end only the client's copy keeps the pipe open. A copy left behind here
        // would hide the client's release.
        return lock;
    }
};

// Looks without waiting: once the last write end is closed, poll reports POLLHUP. A readEnd of -1
// is skipped by poll, which then returns 0, so a lock never handed out does not count as released.
bool released(int readEnd)
{
    pollfd p{readEnd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLIN));
}

// Keeps D-Bus traffic moving for the whole time given, for checks that something does not happen.
void runFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

bool waitFor(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    // Asked once more after the loop, so a condition met in the last round before the ten seconds
    // ran out still counts.
    return done();
}

// A dbus-daemon of our own stands in for the system bus.
class TransferKeepAliveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // A skip in SetUp leaves out the test body, but TearDown still runs, which is why that
        // checks the process state.
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral(
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                         "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                         "<auth>EXTERNAL</auth><policy context=\"default\">"
                         "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                         "<allow own=\"*\"/></policy></busconfig>")
                         .arg(m_dir.path())
                         .toUtf8());
        // Closing flushes the text to disk before the daemon is started and reads it.
        config.close();
        m_daemon.start(daemon, {QStringLiteral("--config-file=") + config.fileName(),
                                QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        // The printed address also shows that the bus is listening, so no test connects too early.
        while (!m_daemon.canReadLine())
            ASSERT_TRUE(m_daemon.waitForReadyRead(60000)) << "dbus-daemon printed no address";
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    void TearDown() override
    {
        // Qt keeps connections by name for the whole process. Without this, the next test's
        // connectToBus would get the old connection, whose daemon is gone, in place of one to its
        // own bus.
        QDBusConnection::disconnectFromBus(QStringLiteral("qv-keepalive-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("qv-keepalive-logind"));
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }
    QDBusConnection client()
    {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("qv-keepalive-client"));
    }
    void offer(FakeLogind& logind)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("qv-keepalive-logind"));
        // The object is registered before the service name, so whoever sees the name on the bus
        // can already call Inhibit.
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.login1")));
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

} // namespace

TEST_F(TransferKeepAliveTest, WithoutLogindNothingIsHeldAndNothingFails)
{
    // No offer() here, so nobody owns the login1 name and the Inhibit call can only fail. The
    // second start checks that such a failure does not spoil later use.
    auto keepAlive = makeLogindTransferKeepAlive(client());
    keepAlive->start(QStringLiteral("Quorvanth"), QStringLiteral("Transferring files…"));
    runFor(200);
    keepAlive->stop();
    keepAlive->start(QStringLiteral("Quorvanth"), QStringLiteral("Transferring files…"));
    runFor(100);
}

TEST_F(TransferKeepAliveTest, HoldsASleepInhibitorFromStartToStop)
{
    FakeLogind logind;
    offer(logind);
    auto keepAlive = makeLogindTransferKeepAlive(client());
    keepAlive->start(QStringLiteral("Quorvanth"), QStringLiteral("Transferring files…"));
    ASSERT_TRUE(waitFor([&] { return !logind.calls.isEmpty(); }));
    EXPECT_EQ(logind.calls, QStringList{QStringLiteral("sleep|Quorvanth|Transferring files…|block")});
    // Gives the reply time to reach the client and the fake's own copies time to close; from then
    // on an open pipe means that the keep-alive holds it.
    runFor(300);
    EXPECT_FALSE(released(logind.readEnd)) << "the lock is held while transfers run";
    keepAlive->stop();
    EXPECT_TRUE(waitFor([&] { return released(logind.readEnd); }));
}

TEST_F(TransferKeepAliveTest, AStopBeforeLogindAnswersDropsTheLockWhenItComes)
{
    FakeLogind logind;
    offer(logind);
    auto keepAlive = makeLogindTransferKeepAlive(client());
    keepAlive->start(QStringLiteral("Quorvanth"), QStringLiteral("x"));
    // The test pumps no events between start and stop, so the fake, served by this thread's loop,
    // has not answered yet. The lock arrives after the stop and has to be closed on arrival.
    keepAlive->stop();
    ASSERT_TRUE(waitFor([&] { return !logind.calls.isEmpty(); }));
    EXPECT_TRUE(waitFor([&] { return released(logind.readEnd); }));
}

#include "transfer_keep_alive_test.moc"
