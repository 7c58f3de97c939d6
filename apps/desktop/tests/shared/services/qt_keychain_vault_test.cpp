#include "shared/services/qt_keychain_vault.h"

#include "shared/services/secure_file_storage.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::LogCapture;
using quorvanth::testing::runTask;

namespace {

std::shared_ptr<QtKeychainVault> testVault(std::chrono::milliseconds timeout = std::chrono::seconds(15))
{
    // A fresh item per run, so runs never see each other's keys.
    return std::make_shared<QtKeychainVault>(QStringLiteral("app.quorvanth.desktop.tests"),
                                             QUuid::createUuid().toString(QUuid::WithoutBraces), timeout);
}

QByteArray head(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(4) : QByteArray();
}

// Runs only inside support/with_unlocked_keyring.sh (its own CTest entry),
// which starts gnome-keyring unlocked in a private session.
TEST(SecretServiceVault, KeepsTheStoreKeyInARealUnlockedKeyring)
{
    if (qEnvironmentVariable("QV_TEST_SECRET_SERVICE") != QLatin1String("1"))
        GTEST_SKIP() << "needs the unlocked keyring of with_unlocked_keyring.sh";
    auto vault = testVault();
    EXPECT_EQ(runTask(vault->read()), std::nullopt);
    runTask(vault->write(QStringLiteral("c2VjcmV0")));
    EXPECT_EQ(runTask(vault->read()), QStringLiteral("c2VjcmV0"));

    QTemporaryDir dir;
    auto storeVault = testVault();
    LogCapture log;
    {
        SecureFileStorage store(dir.path(), storeVault);
        runTask(store.write(QStringLiteral("access_token"), QStringLiteral("t")));
    }
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    EXPECT_EQ(head(dir.path() + QLatin1Char('/') + SecureFileStorage::kFileName), QByteArray("QVS2"));
    EXPECT_FALSE(
        QFile::exists(dir.path() + QLatin1Char('/') + SecureFileStorage::kFileName + QStringLiteral(".key")))
        << "no local key file while the keyring works";
    SecureFileStorage reopened(dir.path(), storeVault);
    EXPECT_EQ(runTask(reopened.read(QStringLiteral("access_token"))), QStringLiteral("t"));
}

// The ordinary test session has a D-Bus session but no unlocked keyring:
// gnome-keyring (when installed) is started on demand and cannot prompt, and
// without it nobody owns the Secret Service name. Either way the store must
// fall back to its local key file rather than fail or hang.
TEST(SecretServiceVault, NoUsableKeyringFallsBackToTheLocalKeyFile)
{
    if (qEnvironmentVariable("QV_TEST_SECRET_SERVICE") == QLatin1String("1"))
        GTEST_SKIP() << "a usable keyring is running";
    QTemporaryDir dir;
    LogCapture log;
    SecureFileStorage store(dir.path(), testVault());
    runTask(store.write(QStringLiteral("access_token"), QStringLiteral("t")));
    EXPECT_TRUE(log.lines().join('\n').contains(
        QStringLiteral("keychain unavailable, store key kept in a local file")))
        << log.lines().join('\n').toStdString();
    EXPECT_NE(head(dir.path() + QLatin1Char('/') + SecureFileStorage::kFileName), QByteArray("QVS2"));
    EXPECT_TRUE(
        QFile::exists(dir.path() + QLatin1Char('/') + SecureFileStorage::kFileName + QStringLiteral(".key")));
}

} // namespace
