// The binding over the real engine, against the test sshd started by the
// binding_servers fixture: a first connection meets the unknown host key, the
// key is trusted, and the home directory lists.

#include "bridge_generated/engine_errors.h"
#include "bridge_generated/engine_lib.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <map>

namespace quorvanth::bridge {
namespace {

// Reads KEY=VALUE lines from the file named by the variable. It throws if the variable is empty or
// the file cannot be opened, so the test fails with a clear reason.
std::map<QString, QString> serversEnv()
{
    const QByteArray path = qgetenv("QV_TEST_SERVERS");
    QFile file(QString::fromLocal8Bit(path));
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the test servers are not running (QV_TEST_SERVERS)");
    std::map<QString, QString> values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // Splits at the first equals sign, so "A=b=c" stores "b=c" under "A". Blank lines and
        // lines without a key are skipped, and a repeated key keeps its last value.
        if (eq > 0)
            values[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
    }
    return values;
}

// Runs the event loop until `task` completes, or fails after a generous
// deadline so a lost reply cannot hang the suite.
template <class T> T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    // The lambda captures nothing and takes references as parameters, because its closure is gone
    // after this statement while the coroutine may still be suspended. Parameters live in the
    // coroutine frame; captures would not.
    [](QCoro::Task<T>& t, std::optional<T>& v, std::exception_ptr& e, bool& d,
       QEventLoop& l) -> QCoro::Task<void> {
        try {
            v = co_await t;
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
        l.quit();
    }(task, value, error, done, loop);
    // The task may have finished without suspending. Its quit() then came before exec() and had no
    // effect, so entering the loop would wait the full 60 seconds.
    if (!done) {
        QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        throw std::runtime_error("the engine did not answer within a minute");
    if (error)
        std::rethrow_exception(error);
    // Without an error and with done set, the value has been assigned, so the dereference is
    // valid.
    return std::move(*value);
}

TEST(RealEngine, UnknownHostKeyThenTrustThenListTheHomeDirectory)
{
    const auto env = serversEnv();
    void* library = dlopen(QV_PELARIM, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EngineLib lib;
    // await() needs a value to return, so a task without one is wrapped in a coroutine that yields
    // true. The closure is a temporary of this full expression and lives until await() returns,
    // which keeps its reference captures usable.
    await([&]() -> QCoro::Task<bool> {
        co_await lib.init(library, QStringLiteral(QV_PELARIM));
        co_return true;
    }());

    const QString home = env.at(QStringLiteral("HOME_PASSWORD"));
    QFile marker(home + QStringLiteral("/binding-e2e.txt"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write("seen by the binding\n");
    marker.close();

    const ConnectionArgs server{QStringLiteral("127.0.0.1"),
                                env.at(QStringLiteral("SSH_PORT")).toInt(),
                                QStringLiteral("sftp"),
                                env.at(QStringLiteral("USER_PASSWORD")),
                                env.at(QStringLiteral("PASSWORD")),
                                std::nullopt,
                                std::nullopt};
    EngineLibApi& api = lib.api();

    const ConnectionTestResult challenge = await(api.testConnection(server));
    // A connection test reports the unknown key inside its result, whereas the listing further
    // down throws for it.
    ASSERT_FALSE(challenge.success);
    ASSERT_EQ(challenge.code, QStringLiteral("HOST_KEY_UNKNOWN")) << challenge.message.toStdString();
    ASSERT_TRUE(challenge.details.has_value());
    const QJsonObject details = QJsonDocument::fromJson(challenge.details->toUtf8()).object();
    const QString fingerprint = details.value(QStringLiteral("fingerprint")).toString();
    EXPECT_TRUE(fingerprint.startsWith(QStringLiteral("SHA256:"))) << fingerprint.toStdString();

    // Other operations raise the same challenge as an ApiError.
    try {
        await(api.listDirectory(server, home));
        ADD_FAILURE() << "listing an untrusted server succeeded";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("HOST_KEY_UNKNOWN"));
        EXPECT_TRUE(e.details().has_value());
    }

    // Trusts exactly the fingerprint taken from the challenge; the same login that failed above
    // must then succeed.
    await([&]() -> QCoro::Task<bool> {
        co_await api.trustHost(server.host, server.port, QStringLiteral("ssh"), fingerprint);
        co_return true;
    }());
    const ConnectionTestResult login = await(api.testConnection(server));
    EXPECT_TRUE(login.success) << login.message.toStdString();
    EXPECT_TRUE(login.latencyMs.has_value());

    const QString current = await(api.getCurrentDirectory(server));
    // Both sides are normalised so that a trailing slash or a dot segment does not count as a
    // difference.
    EXPECT_EQ(QDir::cleanPath(current), QDir::cleanPath(home));
    const QList<ApiFileEntry> entries = await(api.listDirectory(server, current));
    const auto found = std::find_if(entries.begin(), entries.end(), [](const ApiFileEntry& entry) {
        return entry.name == QStringLiteral("binding-e2e.txt");
    });
    ASSERT_NE(found, entries.end());
    EXPECT_FALSE(found->isDirectory);
    // The marker text has 19 characters and a newline, which makes 20 bytes.
    EXPECT_EQ(found->size, 20u);
    EXPECT_EQ(found->path, QDir::cleanPath(current) + QStringLiteral("/binding-e2e.txt"));
}

} // namespace
} // namespace quorvanth::bridge
