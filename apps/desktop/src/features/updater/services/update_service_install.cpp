#include "core/errors/exception_text.h"
#include "core/errors/failure_text.h"
#include "core/utils/log_categories.h"
#include "features/updater/services/relaunch_lock.h"
#include "features/updater/services/release_signature.h"
#include "features/updater/services/update_error.h"
#include "features/updater/services/update_installer.h"
#include "features/updater/services/update_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace quorvanth {
namespace {

// What a step on the worker thread came to; errors travel back as text, as
// exceptions do not cross threads.
struct StepResult
{
    bool ok = true;
    QString error;
};

template <class Body> StepResult guarded(Body&& body)
{
    try {
        body();
        return {};
    } catch (const UpdateError& e) {
        return {false, e.text()};
    } catch (const std::exception&) {
        return {false, exceptionForm(exceptionText(std::current_exception()))};
    }
}

} // namespace

QCoro::Task<void> UpdateService::installUpdate(UpdateInfo info)
{
    qCInfo(qvUpdater).noquote() << QStringLiteral("Installing update: %1").arg(info.version);
    try {
        const auto archive = getDownloadedUpdate(info);
        if (!archive)
            throw UpdateError::plain(QStringLiteral("Update file not found"));
        requireSignature(info);
        // The file sat in the user's folder since it was verified. Hashing,
        // unpacking, flushing and the swap run off the UI thread.
        const QString path = *archive;
        const QByteArray key = m_options.releasePublicKey;
        // Named first: a temporary inside the await would be destroyed twice.
        QFuture<StepResult> verifying = QtConcurrent::run([path, key, info] {
            return guarded([&] {
                const QByteArray digest = QByteArray::fromHex(sha256OfFile(path).toLatin1());
                if (!checksumMatches(QString::fromLatin1(digest.toHex()), info.sha256Checksum)) {
                    QFile::remove(path);
                    throw UpdateError::plain(QStringLiteral("Checksum verification failed"));
                }
                if (!info.signature || !ReleaseSignature::verify(key, digest, *info.signature)) {
                    QFile::remove(path);
                    throw UpdateError::plain(QStringLiteral("Signature verification failed"));
                }
            });
        });
        const StepResult verified = co_await verifying;
        if (!verified.ok)
            throw UpdateError(verified.error);
        QCoro::Task<void> installing = installInPlace(path, info);
        co_await std::move(installing);
    } catch (const ManualInstallRequired&) {
        throw;
    } catch (const UpdateError& e) {
        qCCritical(qvUpdater).nospace().noquote()
            << QStringLiteral("Update install failed") << ": " << e.what();
        throw;
    }
}

QCoro::Task<void> UpdateService::installInPlace(QString archive, UpdateInfo info)
{
    qCInfo(qvUpdater).noquote() << QStringLiteral("Installing Linux update: %1").arg(archive);
    const QString installed = m_options.installDirectory.isEmpty()
                                  ? QString()
                                  : QFileInfo(m_options.installDirectory).canonicalFilePath();
    if (installed.isEmpty() || !UpdateInstaller::canReplace(installed))
        openForManualInstall(archive);

    const QString staged = installed + QStringLiteral(".update");
    const QByteArray key = m_options.releasePublicKey;
    QFuture<StepResult> unpacking = QtConcurrent::run([archive, staged, key, info] {
        return guarded([&] {
            try {
                // Checked once more on the bytes actually unpacked, before the swap.
                UpdateInstaller::extract(archive, staged, [&](const QByteArray& sha256) {
                    return info.signature && ReleaseSignature::verify(key, sha256, *info.signature);
                });
                // The program started after the swap must be the new tree's own.
                try {
                    UpdateInstaller::requireProgram(staged, QStringLiteral("bin/quorvanth"));
                } catch (...) {
                    QDir(staged).removeRecursively();
                    throw;
                }
            } catch (const UpdateError&) {
                // An archive that is broken or hostile is not handed to the user either.
                QFile::remove(archive);
                throw;
            }
        });
    });
    const StepResult unpacked = co_await unpacking;
    if (!unpacked.ok)
        throw UpdateError(unpacked.error);
    QFuture<StepResult> swapping = QtConcurrent::run([installed, staged] {
        return guarded([&] {
            UpdateInstaller::sync(staged);
            UpdateInstaller::swap(installed, staged);
        });
    });
    const StepResult swapped = co_await swapping;
    if (!swapped.ok) {
        qCWarning(qvUpdater).noquote()
            << QStringLiteral("In-place update failed (%1), falling back to manual install")
                   .arg(swapped.error);
        QDir(staged).removeRecursively();
        openForManualInstall(archive);
    }
    // `staged` now holds the old tree.
    QDir(staged).removeRecursively();
    QFile::remove(archive);

    // The new program waits on this lock until this process has exited; this
    // one shuts its queue down and leaves only once the new one has started,
    // so a start that fails leaves the app running as it was.
    const QString lockFile =
        m_options.relaunchLockFile.isEmpty()
            ? QFileInfo(m_options.downloadDirectory).absolutePath() + QStringLiteral("/relaunch.lock")
            : m_options.relaunchLockFile;
    if (!m_relaunchLock)
        m_relaunchLock = std::make_unique<RelaunchLock>();
    const QString program = installed + QStringLiteral("/bin/quorvanth");
    if (!m_relaunchLock->acquire(lockFile))
        throw UpdateError::plain(
            QStringLiteral(
                "The update is installed, but %1 could not be started: %2 is held by another process")
                .arg(program, lockFile));
    // The program is an argument of its own, never part of a command line.
    if (!m_options.startDetached ||
        !m_options.startDetached(program, {QString::fromLatin1(RelaunchLock::kArgument), lockFile})) {
        m_relaunchLock->release();
        throw UpdateError::plain(
            QStringLiteral("The update is installed, but %1 could not be started; restart the app to use it")
                .arg(program));
    }
    m_relaunchLock->holdUntilExit();
    if (m_options.flushPendingSaves)
        m_options.flushPendingSaves();
    if (m_options.quit)
        m_options.quit(0);
}

void UpdateService::openForManualInstall(const QString& archive)
{
    const QString folder = QFileInfo(archive).absolutePath();
    qCInfo(qvUpdater).noquote() << QStringLiteral("Opening %1 for manual installation").arg(folder);
    if (m_options.openFolder && m_options.openFolder(folder))
        throw ManualInstallRequired();
    throw UpdateError::plain(QStringLiteral("Could not open %1").arg(folder));
}

} // namespace quorvanth
