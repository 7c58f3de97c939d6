#pragma once

#include "features/updater/models/update_info.h"
#include "features/updater/services/update_service_api.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace quorvanth {

class RelaunchLock;
class TimerSource;

// The application's own updater for an installed tree: asks the account
// service's feed whether a newer version exists, streams the offered archive
// into the download folder while hashing it, and installs it by swapping the
// install directory for the unpacked new tree, then relaunches.
class UpdateService final : public UpdateServiceApi
{
public:
    struct Options
    {
        // The account API base; the feed is "<base>/updates/latest".
        QUrl apiBase;
        QList<QSslCertificate> extraCaCertificates;
        // Why the configuration was refused; every check then fails with it.
        QString configError;
        QString currentVersion;
        std::optional<QString> buildNumber;
        // Where downloads go (created 0700 when missing).
        QString downloadDirectory;
        // The installed tree that is replaced; empty when this copy has no
        // in-app updater.
        QString installDirectory;
        std::chrono::milliseconds checkTimeout = std::chrono::seconds(10);
        // A download that receives nothing for this long is ended.
        std::chrono::milliseconds inactivityTimeout = std::chrono::seconds(60);
        // The publisher's raw Ed25519 public key: only artefacts signed with
        // its private half are downloaded and installed.
        QByteArray releasePublicKey;
        // The cap of a download whose feed states no size.
        qint64 defaultSizeCap = qint64(1) << 30;
        // Shows a folder to the user (the manual route); false when it could not.
        std::function<bool(const QString& folder)> openFolder;
        // The lock file that orders a relaunch; empty: "relaunch.lock" beside
        // the download folder.
        QString relaunchLockFile;
        // Saves what is pending before the process is replaced.
        std::function<void()> flushPendingSaves;
        // Starts the program detached; false when it could not.
        std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
        // Ends the process through the event loop.
        std::function<void(int code)> quit;
    };

    UpdateService(std::shared_ptr<TimerSource> timers, Options options);
    ~UpdateService() override;
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;

    const QString& currentVersion() const { return m_options.currentVersion; }
    const Options& options() const { return m_options; }

    // The offered update, or nothing; an UpdateError otherwise.
    QCoro::Task<std::optional<UpdateInfo>> checkForUpdates(QString channel) override;
    // Streams the archive into a private temporary file, verifies it and only
    // then gives it its final name. Progress is reported as bytes arrive.
    QCoro::Task<void> downloadUpdate(UpdateInfo info, ProgressSink onProgress) override;
    // Ends the running download at once; it fails and leaves no file behind.
    void cancelDownload() override;
    // Installs the downloaded archive in place of the installed tree and
    // relaunches; on success the process quits and the task never ends.
    // ManualInstallRequired when the user must finish it (a tree they cannot
    // write, or an in-place step that failed).
    QCoro::Task<void> installUpdate(UpdateInfo info) override;
    // The downloaded archive of that update, when it exists.
    std::optional<QString> getDownloadedUpdate(const UpdateInfo& info) const;

    QUrl feedUrl(const QString& channel) const;
    QString userAgent() const;
    static QString fileNameFromUrl(const QString& url);
    // Lower-case hex SHA-256 of a file, read in blocks; empty when unreadable.
    static QString sha256OfFile(const QString& path);
    // How long a download of that many bytes may take in all: at least
    // 16 KiB/s on average, never less than two minutes.
    static std::chrono::milliseconds downloadDeadline(qint64 statedBytes);
    static bool checksumMatches(const QString& actualHex, const std::optional<QString>& expected);
    // Fails unless the feed signed the update and this build can check it.
    void requireSignature(const UpdateInfo& info) const;
    // Whether the publisher signed this artefact digest (raw SHA-256 bytes).
    bool signatureMatches(const QByteArray& sha256, const UpdateInfo& info) const;

private:
    QCoro::Task<void> runDownload(UpdateInfo info, ProgressSink onProgress);
    QString downloadDirectory() const;
    QCoro::Task<void> installInPlace(QString archive, UpdateInfo info);
    [[noreturn]] void openForManualInstall(const QString& archive);
    std::shared_ptr<TimerSource> m_timers;
    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<RelaunchLock> m_relaunchLock;
    QPointer<QNetworkReply> m_download;
    bool m_cancelled = false;
};

} // namespace quorvanth
