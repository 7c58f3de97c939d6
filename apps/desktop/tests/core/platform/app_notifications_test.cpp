/*
 * Checks the path of a notification from show, through a single shared preparation, to a post by
 * the backend. A fake backend with a gate covers concurrency, refusal and failure. The D-Bus
 * backend then talks to a fake service on a private daemon, where the waitFor calls spin the event
 * loop that also lets the service answer. The log is captured along the way, because a refusal
 * must stay silent while a failure leaves one line. The bus connections have fixed names, so they
 * must be dropped before they are opened again.
 */
#include "core/platform/app_notifications.h"

#include "core/platform/dbus_notification_backend.h"
#include "support/log_capture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <stdexcept>

using namespace quorvanth;
using quorvanth::testing::LogCapture;

namespace {

struct Post
{
    int id;
    QString title;
    QString body;
};

// A backend whose preparation waits until the test opens the gate.
class FakeBackend final : public NotificationBackend
{
public:
    // A started promise keeps its future pending until finish is called. After that each wait
    // passes at once, so a test may open the gate before the first show.
    FakeBackend() { m_gate.start(); }

    QCoro::Task<bool> init() override
    {
        // Counted before the wait, so a second preparation would be noticed even while the gate is
        // still closed.
        ++initCalls;
        co_await m_gate.future();
        // Checked after the gate, so a failure reaches callers that are already waiting. It takes
        // precedence over granted.
        if (!initError.empty())
            throw std::runtime_error(initError);
        co_return granted;
    }

    QCoro::Task<void> post(int id, QString title, QString body) override
    {
        // Thrown before the post is recorded, so posts holds just the successful ones.
        if (!postError.empty())
            throw std::runtime_error(postError);
        posts.push_back({id, title, body});
        co_return;
    }

    void openGate() { m_gate.finish(); }

    int initCalls = 0;
    bool granted = true;
    std::string initError;
    std::string postError;
    std::vector<Post> posts;

private:
    QPromise<void> m_gate;
};

TEST(AppNotificationsTest, ConcurrentCallersShareOnePreparation)
{
    LogCapture debug;
    auto backend = std::make_shared<FakeBackend>();
    AppNotifications notifications(backend);

    // Each of these three calls runs until it meets the closed gate. They must share one init, and
    // nothing may be posted before it has finished.
    auto first = notifications.show(QStringLiteral("Upload complete"), QStringLiteral("a.txt"));
    auto second = notifications.show(QStringLiteral("Download complete"), QStringLiteral("b.txt"));
    auto ready = notifications.ensureReady();
    EXPECT_EQ(backend->initCalls, 1);
    EXPECT_TRUE(backend->posts.empty());

    backend->openGate();
    QCoro::waitFor(first);
    QCoro::waitFor(second);
    QCoro::waitFor(ready);
    QCoro::waitFor(notifications.show(QStringLiteral("Third"), QString()));

    EXPECT_EQ(backend->initCalls, 1);
    ASSERT_EQ(backend->posts.size(), 3u);
    // The last id stays out of the sort: the third show begins after the other two are done, so it
    // must hold 3.
    std::vector<int> ids;
    for (const Post& p : backend->posts)
        ids.push_back(p.id);
    std::sort(ids.begin(), ids.end() - 1); // the two concurrent ones may resume in either order
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(backend->posts.back().title, QStringLiteral("Third"));
    EXPECT_TRUE(debug.lines().isEmpty());
}

TEST(AppNotificationsTest, RefusalPostsNothingAndLogsNothing)
{
    LogCapture debug;
    auto backend = std::make_shared<FakeBackend>();
    backend->granted = false;
    backend->openGate();
    AppNotifications notifications(backend);

    QCoro::waitFor(notifications.ensureReady());
    QCoro::waitFor(notifications.show(QStringLiteral("t"), QStringLiteral("b")));
    QCoro::waitFor(notifications.show(QStringLiteral("t"), QStringLiteral("b")));

    // A refusal is remembered: three calls lead to a single init.
    EXPECT_EQ(backend->initCalls, 1);
    EXPECT_TRUE(backend->posts.empty());
    EXPECT_TRUE(debug.lines().isEmpty());
}

TEST(AppNotificationsTest, FailedSetupIsLoggedOnceAndNotRetried)
{
    LogCapture debug;
    auto backend = std::make_shared<FakeBackend>();
    backend->initError = "no permission store";
    backend->openGate();
    AppNotifications notifications(backend);

    QCoro::waitFor(notifications.show(QStringLiteral("t"), QStringLiteral("b")));
    // The failure is remembered as well, so this call adds neither an init nor a log line. Neither
    // call throws, or waitFor would pass the exception on to the test.
    QCoro::waitFor(notifications.show(QStringLiteral("t"), QStringLiteral("b")));

    EXPECT_EQ(backend->initCalls, 1);
    EXPECT_TRUE(backend->posts.empty());
    EXPECT_EQ(debug.lines(), QStringList{QStringLiteral("setup failed: no permission store")});
}

TEST(AppNotificationsTest, FailedPostIsLoggedAndItsIdIsNotReused)
{
    LogCapture debug;
    auto backend = std::make_shared<FakeBackend>();
    backend->openGate();
    AppNotifications notifications(backend);

    backend->postError = "bus gone";
    // The exception from post ends inside show, which logs it. Id 1 is used up by this attempt, so
    // the next notification gets 2.
    QCoro::waitFor(notifications.show(QStringLiteral("t"), QStringLiteral("b")));
    backend->postError.clear();
    QCoro::waitFor(notifications.show(QStringLiteral("t"), QStringLiteral("b")));

    EXPECT_EQ(debug.lines(), QStringList{QStringLiteral("notification failed: bus gone")});
    ASSERT_EQ(backend->posts.size(), 1u);
    EXPECT_EQ(backend->posts[0].id, 2);
}

TEST(DBusNotificationBackendTest, BodyIsEscapedOnlyForServersThatReadMarkup)
{
    // Each case holds the body, whether the server reads markup, and the expected text. The last
    // one shows that input is taken as plain text: "&amp;" has its ampersand escaped again, so the
    // user sees exactly what was passed in.
    const std::tuple<QString, bool, QString> cases[] = {
        {QStringLiteral("<b>x</b> & <a href=\"u\">y</a>"), true,
         QStringLiteral("&lt;b&gt;x&lt;/b&gt; &amp; &lt;a href=&quot;u&quot;&gt;y&lt;/a&gt;")},
        {QStringLiteral("report <2024>.txt"), false, QStringLiteral("report <2024>.txt")},
        {QStringLiteral("plain.txt"), true, QStringLiteral("plain.txt")},
        {QStringLiteral("&amp;"), true, QStringLiteral("&amp;amp;")},
    };
    for (const auto& [body, markup, expected] : cases)
        EXPECT_EQ(DBusNotificationBackend::formatBody(body, markup), expected) << body.toStdString();
}

TEST(DBusNotificationBackendTest, NoBusMeansNotGranted)
{
    LogCapture debug;
    // Naming a connection that was never opened gives a disconnected one. The backend must report
    // that as false, without throwing or logging.
    DBusNotificationBackend backend(QDBusConnection(QStringLiteral("quorvanth-test-never-connected")));
    EXPECT_FALSE(QCoro::waitFor(backend.init()));
    EXPECT_TRUE(debug.lines().isEmpty());
}

// The notification service as the desktop offers it, on a private bus.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call
    {
        QString appName;
        uint replacesId;
        QString summary;
        QString body;
        int timeout;
    };

    QStringList capabilities;
    std::vector<Call> calls;

public Q_SLOTS:
    // The slot names and parameter types form the D-Bus signature that the client calls. Changing
    // a type here would make the call fail to match.
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& appName, uint replacesId, const QString& /*icon*/, const QString& summary,
                const QString& body, const QStringList& /*actions*/, const QVariantMap& /*hints*/,
                int timeout)
    {
        calls.push_back({appName, replacesId, summary, body, timeout});
        // The returned ids begin at 901, well away from the 1 and 2 that the application counts
        // for itself, so a mix-up between the two would show.
        return 900 + uint(calls.size());
    }
};

// A dbus-daemon of our own, with no activatable services, so the desktop's
// notification service can never answer in its place.
class PrivateBusTest : public ::testing::Test
{
protected:
    // Starts the daemon and learns its address; client and offerService depend on m_address being
    // set here. A skip or a failed assertion keeps the test body from running, but TearDown still
    // runs.
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The socket is created inside the temporary directory, so runs do not collide. The policy
        // lets the fake service own its name and lets the client send to it.
        config.write(QStringLiteral(
                         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                         "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                         "<auth>EXTERNAL</auth><policy context=\"default\">"
                         "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                         "<allow own=\"*\"/></policy></busconfig>")
                         .arg(m_dir.path())
                         .toUtf8());
        // Closing flushes the configuration to disk before the daemon reads it.
        config.close();
        // Without forking, the daemon remains the direct child of m_daemon, so terminate reaches
        // it. The address is printed on standard output.
        m_daemon.start(daemon, {QStringLiteral("--config-file=") + config.fileName(),
                                QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        ASSERT_TRUE(m_daemon.waitForStarted(5000));
        // Output can arrive in pieces, so this waits for a whole line. A timeout or an early exit
        // of the daemon makes the wait return false and fails the set-up.
        while (!m_daemon.canReadLine())
            ASSERT_TRUE(m_daemon.waitForReadyRead(60000)) << "dbus-daemon printed no address";
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }

    // The connections go before the daemon does. Qt keeps them by name for the whole process, so a
    // leftover one would be handed to the next test although its daemon has ended.
    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("quorvanth-test-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("quorvanth-test-service"));
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }

    QDBusConnection client()
    {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("quorvanth-test-client"));
    }

    // The object is registered before the name is claimed, so a client that sees the name also
    // finds the object.
    void offerService(FakeNotificationService& service)
    {
        QDBusConnection bus =
            QDBusConnection::connectToBus(m_address, QStringLiteral("quorvanth-test-service"));
        ASSERT_TRUE(bus.isConnected());
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }

    // Declared first and therefore destroyed last, after the process whose configuration and
    // socket lie in it.
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

TEST_F(PrivateBusTest, BusWithoutTheServiceMeansNotGrantedSilently)
{
    LogCapture debug;
    auto backend = std::make_shared<DBusNotificationBackend>(client());
    AppNotifications notifications(backend);
    QCoro::waitFor(notifications.show(QStringLiteral("t"), QStringLiteral("b")));
    // Asked directly, the backend gives the same answer that show swallowed: not granted, without
    // an exception.
    EXPECT_FALSE(QCoro::waitFor(backend->init()));
    EXPECT_TRUE(debug.lines().isEmpty());
}

TEST_F(PrivateBusTest, NotificationsReachTheServiceWithTheBodyFormattedForIt)
{
    for (const bool markup : {true, false}) {
        SCOPED_TRACE(markup ? "body-markup" : "plain bodies");
        FakeNotificationService service;
        service.capabilities = markup ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                                      : QStringList{QStringLiteral("body")};
        offerService(service);

        LogCapture debug;
        // A new instance for each round, because preparation runs once per instance and the
        // capabilities have changed.
        AppNotifications notifications(std::make_shared<DBusNotificationBackend>(client()));
        QCoro::waitFor(
            notifications.show(QStringLiteral("Upload <failed>"), QStringLiteral("<i>a&b</i>.txt")));
        QCoro::waitFor(notifications.show(QStringLiteral("Second"), QStringLiteral("x")));

        ASSERT_EQ(service.calls.size(), 2u);
        const FakeNotificationService::Call& call = service.calls[0];
        EXPECT_EQ(call.appName, QStringLiteral("Quorvanth"));
        EXPECT_EQ(call.replacesId, 0u); // never replaces a notification of another program
        // The summary goes out unchanged in both rounds; just the body depends on the markup
        // capability.
        EXPECT_EQ(call.summary, QStringLiteral("Upload <failed>"));
        EXPECT_EQ(call.body, markup ? QStringLiteral("&lt;i&gt;a&amp;b&lt;/i&gt;.txt")
                                    : QStringLiteral("<i>a&b</i>.txt"));
        // By the notification specification, -1 leaves the expiry time to the server.
        EXPECT_EQ(call.timeout, -1);
        EXPECT_EQ(service.calls[1].replacesId, 0u);
        EXPECT_TRUE(debug.lines().isEmpty()) << debug.lines().join(QLatin1Char('\n')).toStdString();

        // The next round opens both names again and needs new connections. This also withdraws the
        // service object before it goes out of scope.
        QDBusConnection::disconnectFromBus(QStringLiteral("quorvanth-test-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("quorvanth-test-service"));
    }
}

} // namespace

#include "app_notifications_test.moc"
