// The whole update road on one machine: the packaging script publishes 0.2.0
// into the real account service, an installed 0.1.0 tree in a temporary
// prefix is offered it, downloads and verifies it, swaps its tree, and the
// relaunched program reports 0.2.0.
#include "e2e/account_device.h"

#include "core/utils/clock.h"
#include "features/updater/services/update_service.h"
#include "support/release_signing.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::AccountServiceEnv;
using quorvanth::testing::ReleaseKey;
using quorvanth::testing::runTask;

namespace {

// Creates the missing parent directories first, because QFile::open does not make them. A failed
// ASSERT_TRUE returns only from this helper, which is why it has to be void, and the caller
// carries on.
void writeFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // The execute bits are added to the permissions the file already has. Without them QProcess
    // could not start the script as a program.
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                            QFileDevice::ExeOther);
}

// An installed tree whose program says which version it is.
void makeTree(const QString& root, const char* version)
{
    // The script prints just its version, so a tree made with "0.2.0" answers "0.2.0" on standard
    // output when it is started.
    writeFile(root + "/bin/quorvanth", QByteArray("#!/bin/sh\necho ") + version + "\n", true);
    writeFile(root + "/lib/libquorvanth_app.so", QByteArray("library of ") + version);
    writeFile(root + "/share/quorvanth/install-marker", "Quorvanth installed tree\n");
}

TEST(UpdateRoad, InstalledTreeIsOfferedDownloadsSwapsAndRelaunchesTheNewVersion)
{
    const AccountServiceEnv& env = AccountServiceEnv::get();
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("opt"));
    // The tree sits one level below the prefix, so whatever an update might leave beside it shows
    // up when the prefix is listed at the end.
    const QString installed = prefix + QStringLiteral("/quorvanth");
    makeTree(installed, "0.1.0");
    const QString next = dir.filePath(QStringLiteral("next"));
    makeTree(next, "0.2.0");

    // The release is signed with a key of this test; the app trusts only it.
    const ReleaseKey key;
    // The private half goes to the packaging script as a file, and the public half goes to the
    // service in the options below.
    const QString keyFile = dir.filePath(QStringLiteral("release-key.pem"));
    key.writePrivateKey(keyFile);
    QProcess package;
    package.setProcessChannelMode(QProcess::MergedChannels);
    package.start(QStringLiteral(QV_PACKAGE_SCRIPT),
                  {QStringLiteral("--tree"), next, QStringLiteral("--version"), QStringLiteral("0.2.0"),
                   QStringLiteral("--out"), dir.filePath(QStringLiteral("out")), QStringLiteral("--channel"),
                   QStringLiteral("e2e"), QStringLiteral("--notes"), QStringLiteral("<b>x</b>"),
                   QStringLiteral("--publish"), env.dataDir, QStringLiteral("--signing-key"), keyFile});
    // False also covers a script that never started. The channels are merged, so the exit code
    // check below can print error output too.
    ASSERT_TRUE(package.waitForFinished(120000));
    ASSERT_EQ(package.exitCode(), 0) << package.readAll().toStdString();

    QStringList relaunched;
    int quitCode = -1;
    UpdateService::Options options;
    options.apiBase = QUrl(env.url);
    options.extraCaCertificates = QSslCertificate::fromPath(env.caFile);
    options.currentVersion = QStringLiteral("0.1.0");
    options.downloadDirectory = dir.filePath(QStringLiteral("support/updates"));
    options.installDirectory = installed;
    options.releasePublicKey = key.publicKey();
    options.openFolder = [](const QString&) { return false; };
    // The relaunched program runs to its end here, so its answer can be read.
    options.startDetached = [&](const QString& program, const QStringList& arguments) {
        QProcess child;
        child.start(program, arguments);
        // A program that hangs counts as a failed start and leaves no entry in relaunched.
        if (!child.waitForFinished(30000))
            return false;
        // Trimming removes the newline that echo adds, so "0.2.0\n" is stored as "0.2.0".
        relaunched << QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        return true;
    };
    // Records the exit code instead of ending the test process. The starting value of -1 tells
    // "quit was never called" apart from a clean exit with 0.
    options.quit = [&](int code) { quitCode = code; };
    UpdateService service(std::make_shared<SystemTimerSource>(), options);

    const auto offer = runTask(service.checkForUpdates(QStringLiteral("e2e")));
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, QStringLiteral("0.2.0"));
    EXPECT_TRUE(offer->isOffered());
    // The notes must come back with their markup unchanged from what the script was given.
    EXPECT_EQ(offer->releaseNotes, QStringLiteral("<b>x</b>"));
    EXPECT_TRUE(offer->downloadUrl.startsWith(env.url + QStringLiteral("/updates/files/")));
    std::vector<UpdateProgress> progress;
    runTask(service.downloadUpdate(*offer, [&](const UpdateProgress& p) { progress.push_back(p); }));
    ASSERT_FALSE(progress.empty());
    // The last progress report has to cover the whole file. An offer without a size gives -1,
    // which no received byte count can equal.
    EXPECT_EQ(progress.back().bytesReceived, offer->fileSizeBytes.value_or(-1));
    runTask(service.installUpdate(*offer));

    EXPECT_EQ(relaunched, QStringList{QStringLiteral("0.2.0")});
    EXPECT_EQ(quitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(installed + QStringLiteral(".update")));
    // Hidden entries are listed too, so a dot-named backup or staging directory would fail this
    // check as well.
    EXPECT_EQ(QDir(prefix).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("quorvanth")});
    EXPECT_TRUE(QDir(options.downloadDirectory).isEmpty());

    // Once installed, the same feed offers nothing more to 0.2.0.
    UpdateService::Options after = options;
    // Everything but the version stays the same, so the version alone must turn the offer into an
    // empty result.
    after.currentVersion = QStringLiteral("0.2.0");
    UpdateService updated(std::make_shared<SystemTimerSource>(), after);
    EXPECT_FALSE(runTask(updated.checkForUpdates(QStringLiteral("e2e"))));
}

} // namespace
