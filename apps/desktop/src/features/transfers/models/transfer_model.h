#pragma once

#include "core/utils/timestamp.h"

#include <QString>
#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>

namespace quorvanth {

class Clock;

// Index order is part of the stored form; do not reorder.
enum class TransferStatus
{
    pending,
    queued,
    connecting,
    transferring,
    paused,
    completed,
    failed,
    cancelled
};
enum class TransferDirection
{
    upload,
    download
};
// Higher values start first.
enum class TransferPriority
{
    low,
    normal,
    high
};

// "pending", "upload", "normal": the stored names.
QString transferStatusName(TransferStatus status);
QString transferDirectionName(TransferDirection direction);
QString transferPriorityName(TransferPriority priority);
// "TransferStatus.queued", "TransferDirection.upload", "TransferPriority.normal".
QString toString(TransferStatus status);
QString toString(TransferDirection direction);
QString toString(TransferPriority priority);
// completed, failed and cancelled: the statuses of the history.
bool isFinished(TransferStatus status);

// A stored transfer record that cannot be read.
class TransferDecodeError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// One field of a copy: left out (keep), a value (set), or std::nullopt
// (clear). Used for the optional fields, where clearing and keeping differ.
template <class T> class FieldChange
{
public:
    FieldChange() = default;
    FieldChange(std::nullopt_t) : m_given(true) {}
    FieldChange(T value) : m_given(true), m_value(std::move(value)) {}
    FieldChange(std::optional<T> value) : m_given(true), m_value(std::move(value)) {}

    bool isGiven() const { return m_given; }
    const std::optional<T>& value() const { return m_value; }
    std::optional<T> applyTo(const std::optional<T>& old) const { return m_given ? m_value : old; }

private:
    bool m_given = false;
    std::optional<T> m_value;
};

// The fields a copy may change; everything else is fixed for the life of a
// transfer. Use with designated initialisers:
//   t.copyWith({.status = TransferStatus::queued, .errorMessage = std::nullopt})
struct TransferChanges
{
    std::optional<TransferStatus> status{};
    std::optional<qint64> totalBytes{};
    std::optional<qint64> transferredBytes{};
    std::optional<qint64> speedBytesPerSecond{};
    FieldChange<QString> errorMessage{};
    FieldChange<Timestamp> queuedAt{};
    FieldChange<Timestamp> startedAt{};
    FieldChange<Timestamp> completedAt{};
    std::optional<qint64> retryCount{};
    std::optional<bool> isResume{};
    FieldChange<QString> originalTransferId{};
    FieldChange<QString> partialPath{};
    FieldChange<QString> partialFileId{};
    FieldChange<QString> sourceStamp{};
};

// One upload or download through its whole life. A value: the queue never
// changes one, it replaces it with a changed copy and publishes that copy.
// Field order is the order of the stored form, of equality and of the text.
struct TransferModel
{
    using Json = nlohmann::ordered_json;

    QString id;
    QString serverId;
    TransferDirection direction = TransferDirection::download;
    QString localPath;  // source of an upload, target of a download
    QString remotePath; // target of an upload, source of a download
    QString fileName;
    qint64 totalBytes = 0; // 0 when unknown
    // Bytes present at the destination, counted from the start of the file.
    qint64 transferredBytes = 0;
    TransferStatus status = TransferStatus::pending;
    TransferPriority priority = TransferPriority::normal;
    std::optional<QString> errorMessage;
    qint64 speedBytesPerSecond = 0;
    std::optional<Timestamp> queuedAt;
    std::optional<Timestamp> startedAt;
    std::optional<Timestamp> completedAt;
    bool retryOnFailure = true;
    qint64 retryCount = 0;
    qint64 maxRetries = 3; // carried only; the queue's limit is its setting
    bool overwriteExisting = false;
    bool isResume = false;
    std::optional<QString> originalTransferId;
    // The file a download writes until it is complete, created by this
    // transfer alone, and that file's identity ("<device>:<inode>"): a
    // transfer continues only a partial file that is still its own.
    std::optional<QString> partialPath;
    std::optional<QString> partialFileId;
    // An upload's local file as it was when the upload started from its
    // first byte ("<device>:<inode>:<size>:<modified, ns>"): the upload
    // continues only while its file is still that one.
    std::optional<QString> sourceStamp;

    // A new pending download, queued now, with a fresh id.
    static TransferModel download(const Clock& clock, QString fileName, QString localPath, QString remotePath,
                                  QString serverId, qint64 totalBytes);
    // The same for an upload.
    static TransferModel upload(const Clock& clock, QString fileName, QString localPath, QString remotePath,
                                QString serverId, qint64 totalBytes);
    // The decimal text of the current time in milliseconds since the epoch,
    // raised above the last id handed out in this process, so two transfers
    // created in one millisecond never share an id and ids only grow.
    static QString newId(const Clock& clock);

    TransferModel copyWith(const TransferChanges& changes) const;

    bool isFinished() const { return quorvanth::isFinished(status); }
    // transferred × 100 / total, rounded half away from zero; 0 when the
    // total is 0; not clamped.
    int progressPercent() const;
    QString totalSizeDisplay() const;
    QString transferredSizeDisplay() const;
    // "-" while no speed is measured.
    QString speedDisplay() const;

    // All 24 members in field order; times in ISO-8601, absent values null.
    Json toJson() const;
    // Throws TransferDecodeError.
    static TransferModel fromJson(const Json& json);

    // "TransferModel(id: …, serverId: …, …)".
    QString toString() const;

    bool operator==(const TransferModel&) const = default;
};

size_t qHash(const TransferModel& transfer, size_t seed = 0) noexcept;

} // namespace quorvanth

template <> struct std::hash<quorvanth::TransferModel>
{
    size_t operator()(const quorvanth::TransferModel& t) const noexcept { return quorvanth::qHash(t); }
};
