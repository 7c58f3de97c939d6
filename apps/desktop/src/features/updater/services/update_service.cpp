/*
 * Asks the update feed for a newer release and fetches the offered file into the download folder.
 * A check turns the JSON answer into an UpdateInfo, which the download takes as its input. The
 * download streams into a temporary file and hashes the bytes as they come, and the file gets its
 * final name after both checksum and signature match that hash. Both are coroutines that wait for
 * a network reply under timers; a timeout or a cancel aborts the reply, which wakes the waiting
 * coroutine to report the reason as an UpdateError.
 */
#include "features/updater/services/update_service.h"

#include "core/utils/clock.h"
#include "core/utils/json_fields.h"
#include "core/utils/json_limits.h"
#include "core/utils/log_categories.h"
#include "features/updater/services/relaunch_lock.h"
#include "features/updater/services/release_signature.h"
#include "features/updater/services/update_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTemporaryFile>

#include <QCoro/QCoroNetworkReply>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <unistd.h>

namespace quorvanth {
namespace {

// A feed answer is a small JSON object; anything larger is not one.
constexpr qint64 kMaxFeedBytes = 1 << 20;
constexpr JsonLimits kFeedLimits{16, 64, 1000, 64 * 1024};

// Stays inside this file: checkForUpdates catches it around decodeOffer and rethrows it as an
// UpdateError, the type its callers handle.
struct FeedFormatError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
constexpr JsonFieldReader<FeedFormatError> kFeed("update feed");

// An absent key and a null both mean that no size was stated. The value is read as a double, so
// 1048576.9 becomes 1048576.
std::optional<qint64> optionalSize(const nlohmann::ordered_json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_number())
        kFeed.fail(key, "is not a number");
    const double value = it->get<double>();
    // The upper bound lies just below the largest qint64 (about 9.22e18), so the cast below cannot
    // overflow.
    if (!std::isfinite(value) || value < 0 || value > 9.0e18)
        kFeed.fail(key, "is not a size");
    return qint64(std::trunc(value));
}

// Copies the fields without judging the offer: a missing checksum or signature passes here and is
// refused later by runDownload.
UpdateInfo decodeOffer(const nlohmann::ordered_json& json, const QString& currentVersion)
{
    UpdateInfo info;
    info.version = kFeed.requiredText(json, "version");
    info.currentVersion = currentVersion;
    info.downloadUrl = kFeed.requiredText(json, "download_url");
    const auto date = Timestamp::parse(kFeed.requiredText(json, "release_date"));
    // The dereference below relies on fail() not returning.
    if (!date)
        kFeed.fail("release_date", "is not an ISO-8601 time");
    info.releaseDate = *date;
    info.releaseNotes = kFeed.optionalText(json, "release_notes");
    info.releaseNotesHtml = kFeed.optionalText(json, "release_notes_html");
    info.isMandatory = kFeed.boolOr(json, "mandatory", false);
    info.fileSizeBytes = optionalSize(json, "file_size");
    info.sha256Checksum = kFeed.optionalText(json, "sha256");
    info.minimumOsVersion = kFeed.optionalText(json, "min_os_version");
    info.signature = kFeed.optionalText(json, "signature");
    return info;
}

// Returns before the abort happens. The reply may be deleted before the event loop gets to the
// queued call, hence the second test inside it.
void abortSoon(const QPointer<QNetworkReply>& reply)
{
    if (reply)
        QMetaObject::invokeMethod(
            reply.data(),
            [reply]() {
                if (reply)
                    reply->abort();
            },
            Qt::QueuedConnection);
}

// Keeps a value from altering the query around it: the version 1.2.0+5 is sent as 1.2.0%2B5, while
// a bare plus sign or ampersand could be read as a space or a new parameter.
QByteArray encoded(const QString& value)
{
    return QUrl::toPercentEncoding(value);
}

} // namespace

// The log line reads m_options because the options parameter has already been moved from.
UpdateService::UpdateService(std::shared_ptr<TimerSource> timers, Options options)
    : m_timers(std::move(timers)), m_options(std::move(options)),
      m_network(std::make_unique<QNetworkAccessManager>())
{
    qCDebug(qvUpdater).noquote() << QStringLiteral("App version: %1 (build %2)")
                                        .arg(m_options.currentVersion,
                                             m_options.buildNumber.value_or(QStringLiteral("?")));
}

// Aborts directly, unlike cancelDownload: a queued abort would run only once this object's members
// are gone.
UpdateService::~UpdateService()
{
    if (m_download)
        m_download->abort();
}

// Appends to the path of the base, so a base path of /api gives /api/updates/latest. The values
// are already percent-encoded when the query is set.
QUrl UpdateService::feedUrl(const QString& channel) const
{
    QUrl url = m_options.apiBase;
    url.setPath(url.path() + QStringLiteral("/updates/latest"));
    QByteArray query =
        "platform=linux&current=" + encoded(m_options.currentVersion) + "&channel=" + encoded(channel);
    if (m_options.buildNumber)
        query += "&build=" + encoded(*m_options.buildNumber);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QString UpdateService::userAgent() const
{
    return QStringLiteral("Quorvanth/%1 (linux)").arg(m_options.currentVersion);
}

// No value means that there is nothing to install: the server said 204, or the answer does not
// carry a true update_available. The channel is taken by value so that the coroutine frame owns it
// across the wait.
QCoro::Task<std::optional<UpdateInfo>> UpdateService::checkForUpdates(QString channel)
{
    qCInfo(qvUpdater).noquote() << QStringLiteral("Checking for updates (channel: %1)...").arg(channel);
    try {
        if (!m_options.configError.isEmpty())
            throw UpdateError::plain(m_options.configError);
        const QUrl url = feedUrl(channel);
        QNetworkRequest request(url);
        request.setRawHeader("Accept", "application/json");
        request.setRawHeader("User-Agent", userAgent().toUtf8());
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(m_options.extraCaCertificates);
        request.setSslConfiguration(ssl);

        QPointer<QNetworkReply> reply = m_network->get(request);
        // An abort by the deadline and one for any other cause look alike once the wait is over;
        // this flag tells them apart. It is shared so that the timer callback holds its own
        // reference.
        auto timedOut = std::make_shared<bool>(false);
        QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(),
                         [reply](qint64 received, qint64 total) {
                             // The total is -1 while the length is unknown, so the received count
                             // has to be tested as well.
                             if ((received > kMaxFeedBytes || total > kMaxFeedBytes) && reply)
                                 reply->abort();
                         });
        std::unique_ptr<TimerHandle> deadline =
            m_timers->singleShot(m_options.checkTimeout, [reply, timedOut]() {
                *timedOut = true;
                if (reply)
                    reply->abort();
            });
        co_await reply.data();
        deadline.reset();
        // The coroutine may be resuming from inside the reply's own finished signal, where
        // deleting the reply at once would pull it from under its caller; deleteLater waits for
        // the event loop.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
            reply.data(), [](QNetworkReply* r) { r->deleteLater(); });
        if (*timedOut)
            throw UpdateError(QStringLiteral("TimeoutException: the update check took longer than %1 ms")
                                  .arg(m_options.checkTimeout.count()));
        const QVariant statusValue = owned->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without a status no HTTP answer arrived, as when the host is not found or the TLS
        // handshake fails, so the network error is all there is to report.
        if (!statusValue.isValid())
            throw UpdateError(QStringLiteral("ClientException: ") + owned->errorString());
        const int status = statusValue.toInt();
        if (status == 204)
            co_return std::nullopt;
        if (status != 200) {
            qCWarning(qvUpdater).noquote() << QStringLiteral("Update check failed: %1").arg(status);
            throw UpdateError::http(QStringLiteral("Update server responded with %1").arg(status),
                                    url.toString(QUrl::FullyEncoded));
        }
        const QByteArray body = owned->readAll();
        if (body.size() > kMaxFeedBytes)
            throw UpdateError::format(QStringLiteral("the update feed answer is too large"));
        BoundedJson parsed =
            parseJsonWithin(std::string_view(body.constData(), size_t(body.size())), kFeedLimits);
        // A malformed answer is left to the object check below, so broken JSON and a bare array
        // give the same message.
        if (parsed.fault && *parsed.fault != JsonShapeFault::malformed)
            throw UpdateError::format(QStringLiteral("the update feed answer ") +
                                      QString::fromUtf8(describeJsonShapeFault(*parsed.fault)));
        // Linear: the copy takes each object's members as they come.
        const nlohmann::ordered_json json(std::move(parsed.value));
        if (json.is_discarded() || !json.is_object())
            throw UpdateError::format(QStringLiteral("the update feed answer is not a JSON object"));
        const auto available = json.find("update_available");
        // A missing flag, false, and the string "true" all count as no update; the offer's fields
        // are decoded only for a real boolean true.
        if (available == json.end() || !available->is_boolean() || !available->get<bool>())
            co_return std::nullopt;
        UpdateInfo info;
        try {
            info = decodeOffer(json, m_options.currentVersion);
        } catch (const FeedFormatError& e) {
            throw UpdateError::format(QString::fromStdString(e.what()));
        }
        qCInfo(qvUpdater).noquote() << QStringLiteral("Update available: %1").arg(info.version);
        co_return info;
    } catch (const UpdateError& e) {
        qCCritical(qvUpdater).nospace().noquote()
            << QStringLiteral("Update check failed") << ": " << e.what();
        throw;
    }
}

// Takes the last non-empty path segment, ignoring the query. The path is decoded before it is
// split, so /files/a%2Fb.tar.xz gives b.tar.xz, and the result can never hold a slash. With "."
// and ".." ruled out too, joining it to the download folder stays in that folder.
QString UpdateService::fileNameFromUrl(const QString& url)
{
    const QString path = QUrl(url).path(QUrl::FullyDecoded);
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!segments.isEmpty()) {
        QString name = segments.last();
        name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
        if (!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
            !name.contains(QChar(0)))
            return name;
    }
    return QStringLiteral("Quorvanth.tar.xz");
}

QString UpdateService::downloadDirectory() const
{
    return m_options.downloadDirectory;
}

// Goes by the file name alone, built the same way as in runDownload, and does not hash the
// contents. runDownload deletes the old file at its start and renames the new one into place after
// its checks.
std::optional<QString> UpdateService::getDownloadedUpdate(const UpdateInfo& info) const
{
    const QString path = QDir(downloadDirectory()).filePath(fileNameFromUrl(info.downloadUrl));
    if (QFileInfo(path).isFile())
        return path;
    return std::nullopt;
}

// Returns 64 lowercase hex digits, or an empty string when the file cannot be opened or read;
// checksumMatches treats that empty string as a mismatch.
QString UpdateService::sha256OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// Only the expected value is trimmed and lowered, so actualHex must already be lowercase, as
// toHex() gives it. An absent or blank expectation never matches.
bool UpdateService::checksumMatches(const QString& actualHex, const std::optional<QString>& expected)
{
    if (!expected)
        return false;
    const QString wanted = expected->trimmed().toLower();
    return !wanted.isEmpty() && !actualHex.isEmpty() && wanted == actualHex;
}

// Allows one second per 16 KiB, plus one for the remainder, and no less than two minutes. 100 MiB
// gives 6400 + 1 = 6401 seconds; 1 MiB gives 65 seconds and is raised to 120, as is a size of zero
// or less.
std::chrono::milliseconds UpdateService::downloadDeadline(qint64 statedBytes)
{
    constexpr qint64 kMinimumBytesPerSecond = 16 * 1024;
    constexpr std::chrono::milliseconds kShortest = std::chrono::minutes(2);
    const std::chrono::milliseconds needed(
        statedBytes <= 0 ? 0 : (statedBytes / kMinimumBytesPerSecond + 1) * 1000);
    return std::max(needed, kShortest);
}

// Tests only that a signature and a key of the right length are present, which can be done before
// the download; signatureMatches does the verification once the digest is known.
void UpdateService::requireSignature(const UpdateInfo& info) const
{
    if (!info.signature || info.signature->trimmed().isEmpty())
        throw UpdateError::plain(QStringLiteral("The update is not signed by its publisher; it is refused"));
    if (m_options.releasePublicKey.size() != ReleaseSignature::kPublicKeyBytes)
        throw UpdateError::plain(
            QStringLiteral("This build holds no valid release key, so no update can be verified"));
}

// Takes the raw digest bytes, not the hex text that checksumMatches compares.
bool UpdateService::signatureMatches(const QByteArray& sha256, const UpdateInfo& info) const
{
    return info.signature && ReleaseSignature::verify(m_options.releasePublicKey, sha256, *info.signature);
}

// The flag acts at once and the abort later: chunks arriving in between are ignored, and
// runDownload then reports the cancel. With no download running this has no lasting effect, since
// the next one clears the flag.
void UpdateService::cancelDownload()
{
    m_cancelled = true;
    abortSoon(m_download);
}

// Wraps runDownload so that each UpdateError thrown there is logged in one place before it reaches
// the caller.
QCoro::Task<void> UpdateService::downloadUpdate(UpdateInfo info, ProgressSink onProgress)
{
    qCInfo(qvUpdater).noquote() << QStringLiteral("Downloading update: %1").arg(info.version);
    try {
        co_await runDownload(std::move(info), std::move(onProgress));
    } catch (const UpdateError& e) {
        qCCritical(qvUpdater).nospace().noquote()
            << QStringLiteral("Update download failed") << ": " << e.what();
        throw;
    }
}

// The callbacks below capture locals of this coroutine by reference. That holds because the frame
// stays suspended until the reply has finished, and the timers are dropped right after.
QCoro::Task<void> UpdateService::runDownload(UpdateInfo info, ProgressSink onProgress)
{
    const QUrl url(info.downloadUrl, QUrl::StrictMode);
    // Code is only fetched over an authenticated channel and only when it can
    // be checked; neither needs a byte to be sent first.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        throw UpdateError::plain(
            QStringLiteral("Refused download address (https only): %1").arg(info.downloadUrl));
    if (!info.sha256Checksum || info.sha256Checksum->trimmed().isEmpty())
        throw UpdateError::plain(QStringLiteral("Checksum verification failed"));
    requireSignature(info);
    // Nothing suspends between this test and the assignment of m_download, so a second call cannot
    // slip in between.
    if (m_download)
        throw UpdateError::plain(QStringLiteral("A download is already running"));

    const QString folder = downloadDirectory();
    if (!QDir().mkpath(folder))
        throw UpdateError::plain(QStringLiteral("Cannot create the download folder %1").arg(folder));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString target = QDir(folder).filePath(fileNameFromUrl(info.downloadUrl));
    // Removed up front so that getDownloadedUpdate does not find an earlier file if this download
    // fails.
    QFile::remove(target);

    // Lives in the target's folder so that the final rename stays within one file system. Until
    // auto-removal is switched off at the end, any throw deletes it.
    QTemporaryFile part(QDir(folder).filePath(QStringLiteral(".download-XXXXXX.part")));
    if (!part.open())
        throw UpdateError::plain(QStringLiteral("Cannot write into %1").arg(folder));

    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", userAgent().toUtf8());
    // The checksum covers the file as published, and a compressed transfer would make the byte
    // counts differ from Content-Length.
    request.setRawHeader("Accept-Encoding", "identity");
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(m_options.extraCaCertificates);
    request.setSslConfiguration(ssl);
    // Redirects may not leave https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    // The stated size is a hard ceiling, not a hint: with 50,000,000 stated, one byte more stops
    // the download. It also sets the overall deadline.
    const qint64 cap =
        info.fileSizeBytes && *info.fileSizeBytes > 0 ? *info.fileSizeBytes : m_options.defaultSizeCap;
    // Serves progress reports only; 0 means that the total is unknown.
    qint64 expected = info.fileSizeBytes.value_or(0);
    qint64 received = 0;
    QString failure;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::unique_ptr<TimerHandle> idle;

    m_cancelled = false;
    QPointer<QNetworkReply> reply = m_network->get(request);
    m_download = reply;
    // The reply's own buffer stays small: bytes go to the file as they come.
    reply->setReadBufferSize(1 << 20);
    // Aborting from inside a signal of the reply or a timer would resume this
    // coroutine under their feet; the abort is queued and, from now on,
    // nothing more is written.
    auto stop = [&](const QString& why) {
        // The first reason is kept, so a later timer cannot overwrite the real cause.
        if (failure.isEmpty())
            failure = why;
        abortSoon(reply);
    };
    // Assigning a new handle replaces the previous timer, so each stored chunk starts the
    // inactivity period afresh.
    auto armIdle = [&]() {
        idle = m_timers->singleShot(m_options.inactivityTimeout, [&]() {
            stop(QStringLiteral("Download stalled: nothing received for %1 s")
                     .arg(double(m_options.inactivityTimeout.count()) / 1000.0));
        });
    };
    armIdle();
    // The inactivity limit alone lets a trickle run for ever.
    const std::chrono::milliseconds allowed = downloadDeadline(cap);
    std::unique_ptr<TimerHandle> whole = m_timers->singleShot(allowed, [&]() {
        stop(QStringLiteral("Download too slow: not complete within %1 s").arg(allowed.count() / 1000));
    });
    QObject::connect(reply.data(), &QNetworkReply::metaDataChanged, reply.data(), [&]() {
        // The length of a redirect or an error page says nothing about the update file.
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > 0) {
            if (length.toLongLong() > cap)
                return stop(QStringLiteral("Download larger than its stated size"));
            expected = length.toLongLong();
        }
    });
    QObject::connect(reply.data(), &QNetworkReply::readyRead, reply.data(), [&]() {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 200)
            return; // the status is reported once the reply ends
        if (!failure.isEmpty() || m_cancelled)
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return;
        // Tested before writing, so neither the file nor the hash takes in a chunk that crosses
        // the cap. With a cap of 1000 and 900 received, a chunk of 100 passes and one of 101 stops
        // the download.
        if (received + chunk.size() > cap)
            return stop(QStringLiteral("Download larger than its stated size"));
        if (part.write(chunk) != chunk.size())
            return stop(QStringLiteral("Cannot write %1: %2").arg(part.fileName(), part.errorString()));
        hash.addData(chunk);
        received += chunk.size();
        armIdle();
        if (onProgress)
            onProgress(UpdateProgress{received, expected});
    });

    co_await reply.data();
    idle.reset();
    whole.reset();
    // Cleared before any of the throws below, so that a failed download does not block the next
    // one.
    m_download.clear();
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply.data(), [](QNetworkReply* r) { r->deleteLater(); });
    // The cancel and the recorded failure come first because both end in an aborted reply, whose
    // own error would hide the reason.
    if (m_cancelled)
        throw UpdateError::plain(QStringLiteral("Download cancelled"));
    if (!failure.isEmpty())
        throw UpdateError::plain(failure);
    const QVariant status = owned->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw UpdateError::plain(QStringLiteral("Download failed: %1").arg(owned->errorString()));
    if (status.toInt() != 200)
        throw UpdateError::plain(QStringLiteral("Download failed: %1").arg(status.toInt()));
    // A status of 200 only covers the headers; the connection can still break in the middle of the
    // body.
    if (owned->error() != QNetworkReply::NoError)
        throw UpdateError::plain(QStringLiteral("Download failed: %1").arg(owned->errorString()));
    // Bytes that no readyRead handler took are still in the reply, and the hash would be wrong
    // without them.
    const QByteArray rest = owned->readAll();
    if (!rest.isEmpty()) {
        if (received + rest.size() > cap)
            throw UpdateError::plain(QStringLiteral("Download larger than its stated size"));
        part.write(rest);
        hash.addData(rest);
        received += rest.size();
    }
    // flush() hands Qt's buffer to the kernel and fsync() then forces it to disk, so the order
    // matters. Both precede the rename, so the final name does not appear before the data is
    // stored.
    if (!part.flush() || ::fsync(part.handle()) != 0)
        throw UpdateError::plain(
            QStringLiteral("Cannot write %1: %2").arg(part.fileName(), part.errorString()));
    qCInfo(qvUpdater).noquote()
        << QStringLiteral("Download complete: %1 (%2 bytes)").arg(target).arg(received);

    if (!checksumMatches(QString::fromLatin1(hash.result().toHex()), info.sha256Checksum))
        throw UpdateError::plain(QStringLiteral("Checksum verification failed"));
    // Reading the result does not reset the hash, so checksum and signature are tested against the
    // same digest.
    if (!signatureMatches(hash.result(), info))
        throw UpdateError::plain(QStringLiteral("Signature verification failed"));
    part.close();
    // The rename does not overwrite an existing file, and one may have appeared during the wait.
    QFile::remove(target);
    if (!part.rename(target))
        throw UpdateError::plain(QStringLiteral("Cannot move the download to %1").arg(target));
    // After the rename the object refers to the target, which its destructor would otherwise
    // delete.
    part.setAutoRemove(false);
    // A last report for a finished download: if the total was never known, 5000 bytes received is
    // reported as 5000 of 5000.
    if (onProgress)
        onProgress(UpdateProgress{received, expected >= 1 ? expected : received});
}

} // namespace quorvanth
