#include "core/utils/log_categories.h"
#include "features/updater/services/update_error.h"
#include "features/updater/services/update_installer.h"
#include "features/updater/services/update_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvanth {

QCoro::Task<void> UpdateService::installUpdate(UpdateInfo info)
{
    qCInfo(qvUpdater).noquote() << QStringLiteral("Installing update: %1").arg(info.version);
    try {
        const auto archive = getDownloadedUpdate(info);
        if (!archive)
            throw UpdateError::plain(QStringLiteral("Update file not found"));
        // The file sat in the user's folder since it was verified.
        requireSignature(info);
        const QByteArray digest = QByteArray::fromHex(sha256OfFile(*archive).toLatin1());
        if (!checksumMatches(QString::fromLatin1(digest.toHex()), info.sha256Checksum)) {
            QFile::remove(*archive);
            throw UpdateError::plain(QStringLiteral("Checksum verification failed"));
        }
        if (!signatureMatches(digest, info)) {
            QFile::remove(*archive);
            throw UpdateError::plain(QStringLiteral("Signature verification failed"));
        }
        installInPlace(*archive, info);
    } catch (const ManualInstallRequired&) {
        throw;
    } catch (const UpdateError& e) {
        qCCritical(qvUpdater).nospace().noquote()
            << QStringLiteral("Update install failed") << ": " << e.what();
        throw;
    }
    co_return;
}

void UpdateService::installInPlace(const QString& archive, const UpdateInfo& info)
{
    qCInfo(qvUpdater).noquote() << QStringLiteral("Installing Linux update: %1").arg(archive);
    const QString installed = m_options.installDirectory.isEmpty()
                                  ? QString()
                                  : QFileInfo(m_options.installDirectory).canonicalFilePath();
    if (installed.isEmpty() || !UpdateInstaller::canReplace(installed))
        openForManualInstall(archive);

    const QString staged = installed + QStringLiteral(".update");
    try {
        // Checked once more on the bytes actually unpacked, before the swap.
        UpdateInstaller::extract(archive, staged,
                                 [this, &info](const QByteArray& sha256) { return signatureMatches(sha256, info); });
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
    try {
        UpdateInstaller::sync(staged);
        UpdateInstaller::swap(installed, staged);
    } catch (const UpdateError& e) {
        qCWarning(qvUpdater).noquote()
            << QStringLiteral("In-place update failed (%1), falling back to manual install").arg(e.text());
        QDir(staged).removeRecursively();
        openForManualInstall(archive);
    }
    // `staged` now holds the old tree.
    QDir(staged).removeRecursively();
    QFile::remove(archive);

    if (m_options.flushPendingSaves)
        m_options.flushPendingSaves();
    const QString program = installed + QStringLiteral("/bin/quorvanth");
    // The program is an argument of its own, never part of a command line.
    if (!m_options.startDetached || !m_options.startDetached(program, {}))
        throw UpdateError::plain(
            QStringLiteral("The update is installed, but %1 could not be started").arg(program));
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
