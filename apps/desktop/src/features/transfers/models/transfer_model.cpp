/*
 * Creates transfer records, copies them with changes, writes them to JSON and reads them back, and
 * turns their fields into display text. The enum name tables serve both directions: writing
 * indexes them by enum value, and reading searches for the name and casts the position back. New
 * records get their id from one process-wide atomic counter that follows the clock. Decoding
 * checks the fields in turn and throws at the first bad one, so a caller gets either a complete
 * record or an exception.
 */
#include "features/transfers/models/transfer_model.h"

#include "core/utils/byte_format.h"
#include "core/utils/clock.h"
#include "core/utils/json_fields.h"

#include <QHash>
#include <QStringList>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

namespace quorvanth {

namespace {

using Json = TransferModel::Json;

constexpr JsonFieldReader<TransferDecodeError> kFields("transfer");

// An entry's position must equal its enumerator's value: transferring is 3, and kStatuses[3] is
// "transferring". The texts themselves are what gets stored, so after renaming one, records that
// hold the old text no longer decode.
constexpr std::array<const char*, 8> kStatuses{"pending", "queued",    "connecting", "transferring",
                                               "paused",  "completed", "failed",     "cancelled"};
constexpr std::array<const char*, 2> kDirections{"upload", "download"};
constexpr std::array<const char*, 3> kPriorities{"low", "normal", "high"};

// Being noreturn lets the value-returning helpers below end in a call to this without a return
// statement. It relies on kFields.fail throwing; coming back from here would be undefined
// behaviour.
[[noreturn]] void fail(const char* key, const char* what)
{
    kFields.fail(key, what);
}

// Finds the name by an exact, case-sensitive search and casts its index to E, so `names` must list
// the enumerators in order from 0. "paused" matches at index 4 and becomes TransferStatus::paused;
// "Paused", or the number 4, is refused.
template <class E, size_t N>
E enumFromName(const Json& value, const char* key, const std::array<const char*, N>& names)
{
    if (!value.is_string())
        fail(key, "is not a text");
    const std::string name = value.get<std::string>();
    for (size_t i = 0; i < N; ++i) {
        if (name == names[i])
            return static_cast<E>(i);
    }
    fail(key, "names no known value");
}

// A null value is not counted as missing here: it reaches enumFromName and is refused as not being
// a text.
template <class E, size_t N>
E requiredEnum(const Json& json, const char* key, const std::array<const char*, N>& names)
{
    const auto it = json.find(key);
    if (it == json.end())
        fail(key, "is missing");
    return enumFromName<E>(*it, key, names);
}

// The fallback stands in for an absent or null field only. A name that is present but unknown
// still throws, so a damaged status is not quietly read as pending.
template <class E, size_t N>
E enumOr(const Json& json, const char* key, const std::array<const char*, N>& names, E fallback)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return fallback;
    return enumFromName<E>(*it, key, names);
}

// A number truncated toward zero (1.9 reads as 1); a non-finite or
// out-of-range number is refused rather than wrapped.
qint64 truncated(const Json& value, const char* key)
{
    // Integers are handled before floats so that they never pass through double, which cannot hold
    // every whole number above 2^53.
    if (value.is_number_integer()) {
        // The unsigned check comes first because 2^63 and above would turn negative when read as
        // qint64.
        if (value.is_number_unsigned() && value.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            fail(key, "is out of range");
        return value.get<qint64>();
    }
    if (value.is_number_float()) {
        // Truncation keeps NaN and infinity as they are, so isfinite can still reject them before
        // the cast, which would be undefined for them. The lower bound is inclusive because -2^63
        // is exact both as a double and as a qint64.
        const double v = std::trunc(value.get<double>());
        // 2^63 itself is not representable as qint64.
        if (std::isfinite(v) && v >= -9223372036854775808.0 && v < 9223372036854775808.0)
            return qint64(v);
        fail(key, "is out of range");
    }
    fail(key, "is not a number");
}

// Unlike requiredEnum, this reports a null as missing.
qint64 requiredInt(const Json& json, const char* key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        fail(key, "is missing");
    return truncated(*it, key);
}

// Only an absent or null field gives the fallback; a text or an out-of-range number still throws.
qint64 intOr(const Json& json, const char* key, qint64 fallback)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return fallback;
    return truncated(*it, key);
}

using json_fields::show;
using json_fields::textOrNull;
using json_fields::timeOrNull;

// Fields not set here keep their member defaults, which makes the record pending, of normal
// priority and with retry on failure. Four QString parameters stand side by side, so swapped
// arguments compile without complaint; download and upload pass them on in this same order.
TransferModel fresh(const Clock& clock, TransferDirection direction, QString fileName, QString localPath,
                    QString remotePath, QString serverId, qint64 totalBytes)
{
    TransferModel t;
    t.id = TransferModel::newId(clock);
    t.serverId = std::move(serverId);
    t.direction = direction;
    t.localPath = std::move(localPath);
    t.remotePath = std::move(remotePath);
    t.fileName = std::move(fileName);
    t.totalBytes = totalBytes;
    t.queuedAt = Timestamp::fromMicrosecondsSinceEpoch(clock.nowMicros());
    return t;
}

// The last id handed out, shared by all threads. It lives in memory only, so a new process starts
// again from its clock.
std::atomic<qint64> lastIdMillis{0};

} // namespace

// The value indexes the table unchecked, so it must be one of the declared enumerators.
QString transferStatusName(TransferStatus status)
{
    return QLatin1String(kStatuses[size_t(status)]);
}

QString transferDirectionName(TransferDirection direction)
{
    return QLatin1String(kDirections[size_t(direction)]);
}

QString transferPriorityName(TransferPriority priority)
{
    return QLatin1String(kPriorities[size_t(priority)]);
}

// For reading by people: the prefixed form is not in the name tables, so fromJson would refuse it.
QString toString(TransferStatus status)
{
    return QStringLiteral("TransferStatus.") + transferStatusName(status);
}

QString toString(TransferDirection direction)
{
    return QStringLiteral("TransferDirection.") + transferDirectionName(direction);
}

QString toString(TransferPriority priority)
{
    return QStringLiteral("TransferPriority.") + transferPriorityName(priority);
}

// A paused transfer counts as unfinished.
bool isFinished(TransferStatus status)
{
    return status == TransferStatus::completed || status == TransferStatus::failed ||
           status == TransferStatus::cancelled;
}

QString TransferModel::newId(const Clock& clock)
{
    const qint64 now = clock.nowMicros() / 1000;
    qint64 last = lastIdMillis.load();
    qint64 next = 0;
    // When another thread has taken an id in between, the exchange fails and loads that newer
    // value into `last`, so the next round computes from it. The weak form may also fail for no
    // reason, which the loop absorbs.
    do {
        // With the clock at 1000 and the last id 1000, this gives 1001, then 1002 if the clock
        // still says 1000. A clock that is set back likewise continues from the last id.
        next = std::max(now, last + 1);
    } while (!lastIdMillis.compare_exchange_weak(last, next));
    return QString::number(next);
}

TransferModel TransferModel::download(const Clock& clock, QString fileName, QString localPath,
                                      QString remotePath, QString serverId, qint64 totalBytes)
{
    return fresh(clock, TransferDirection::download, std::move(fileName), std::move(localPath),
                 std::move(remotePath), std::move(serverId), totalBytes);
}

TransferModel TransferModel::upload(const Clock& clock, QString fileName, QString localPath,
                                    QString remotePath, QString serverId, qint64 totalBytes)
{
    return fresh(clock, TransferDirection::upload, std::move(fileName), std::move(localPath),
                 std::move(remotePath), std::move(serverId), totalBytes);
}

// Two kinds of change meet here. For the plain optionals, nullopt means keep; for the FieldChange
// members, leaving them out keeps the old value and nullopt clears it. Id, server, direction,
// paths, file name and priority have no entry in TransferChanges, so they carry over from this
// record.
TransferModel TransferModel::copyWith(const TransferChanges& c) const
{
    TransferModel t = *this;
    if (c.status)
        t.status = *c.status;
    if (c.totalBytes)
        t.totalBytes = *c.totalBytes;
    if (c.transferredBytes)
        t.transferredBytes = *c.transferredBytes;
    if (c.speedBytesPerSecond)
        t.speedBytesPerSecond = *c.speedBytesPerSecond;
    // No check is needed around applyTo, since it returns the old value when no change was given.
    t.errorMessage = c.errorMessage.applyTo(errorMessage);
    t.queuedAt = c.queuedAt.applyTo(queuedAt);
    t.startedAt = c.startedAt.applyTo(startedAt);
    t.completedAt = c.completedAt.applyTo(completedAt);
    if (c.retryCount)
        t.retryCount = *c.retryCount;
    if (c.isResume)
        t.isResume = *c.isResume;
    t.originalTransferId = c.originalTransferId.applyTo(originalTransferId);
    t.partialPath = c.partialPath.applyTo(partialPath);
    t.partialFileId = c.partialFileId.applyTo(partialFileId);
    t.sourceStamp = c.sourceStamp.applyTo(sourceStamp);
    return t;
}

int TransferModel::progressPercent() const
{
    // An unknown size is stored as 0 and would otherwise be divided by.
    if (totalBytes == 0)
        return 0;
    // Calculated in double so that multiplying by 100 cannot overflow qint64. 1 of 8 bytes is 12.5
    // and gives 13; 150 of 100 gives 150.
    return int(std::llround(double(transferredBytes) * 100.0 / double(totalBytes)));
}

QString TransferModel::totalSizeDisplay() const
{
    return ByteFormat::size(totalBytes);
}

QString TransferModel::transferredSizeDisplay() const
{
    return ByteFormat::size(transferredBytes);
}

QString TransferModel::speedDisplay() const
{
    return speedBytesPerSecond == 0 ? QStringLiteral("-") : ByteFormat::speed(speedBytesPerSecond);
}

TransferModel::Json TransferModel::toJson() const
{
    // Json is an ordered type, so the order of these assignments is the order of the stored text.
    // Each key must match the one fromJson reads.
    Json j = Json::object();
    // toStdString yields UTF-8, the encoding that dump() requires.
    j["id"] = id.toStdString();
    j["serverId"] = serverId.toStdString();
    j["direction"] = kDirections[size_t(direction)];
    j["localPath"] = localPath.toStdString();
    j["remotePath"] = remotePath.toStdString();
    j["fileName"] = fileName.toStdString();
    j["totalBytes"] = totalBytes;
    j["transferredBytes"] = transferredBytes;
    j["status"] = kStatuses[size_t(status)];
    j["priority"] = kPriorities[size_t(priority)];
    j["errorMessage"] = textOrNull(errorMessage);
    j["speedBytesPerSecond"] = speedBytesPerSecond;
    j["queuedAt"] = timeOrNull(queuedAt);
    j["startedAt"] = timeOrNull(startedAt);
    j["completedAt"] = timeOrNull(completedAt);
    j["retryOnFailure"] = retryOnFailure;
    j["retryCount"] = retryCount;
    j["maxRetries"] = maxRetries;
    j["overwriteExisting"] = overwriteExisting;
    j["isResume"] = isResume;
    j["originalTransferId"] = textOrNull(originalTransferId);
    j["partialPath"] = textOrNull(partialPath);
    j["partialFileId"] = textOrNull(partialFileId);
    j["sourceStamp"] = textOrNull(sourceStamp);
    return j;
}

// Identity, direction, paths, file name and total size are required; the other fields have a
// fallback, so a record without them still loads.
TransferModel TransferModel::fromJson(const Json& json)
{
    if (!json.is_object())
        throw TransferDecodeError("transfer: not an object");
    TransferModel t;
    t.id = kFields.requiredText(json, "id");
    t.serverId = kFields.requiredText(json, "serverId");
    t.direction = requiredEnum<TransferDirection>(json, "direction", kDirections);
    t.localPath = kFields.requiredText(json, "localPath");
    t.remotePath = kFields.requiredText(json, "remotePath");
    t.fileName = kFields.requiredText(json, "fileName");
    t.totalBytes = requiredInt(json, "totalBytes");
    t.transferredBytes = intOr(json, "transferredBytes", 0);
    // The status is restored as it was saved: a record written while transferring comes back as
    // transferring, and it is up to the caller to decide what that means.
    t.status = enumOr(json, "status", kStatuses, TransferStatus::pending);
    t.priority = enumOr(json, "priority", kPriorities, TransferPriority::normal);
    t.errorMessage = kFields.optionalText(json, "errorMessage");
    t.speedBytesPerSecond = intOr(json, "speedBytesPerSecond", 0);
    t.queuedAt = kFields.optionalTime(json, "queuedAt");
    t.startedAt = kFields.optionalTime(json, "startedAt");
    t.completedAt = kFields.optionalTime(json, "completedAt");
    // The fallbacks from here on, like those above, repeat the member defaults in the struct; a
    // default changed in one place needs the same change in the other.
    t.retryOnFailure = kFields.boolOr(json, "retryOnFailure", true);
    t.retryCount = intOr(json, "retryCount", 0);
    t.maxRetries = intOr(json, "maxRetries", 3);
    t.overwriteExisting = kFields.boolOr(json, "overwriteExisting", false);
    t.isResume = kFields.boolOr(json, "isResume", false);
    t.originalTransferId = kFields.optionalText(json, "originalTransferId");
    t.partialPath = kFields.optionalText(json, "partialPath");
    t.partialFileId = kFields.optionalText(json, "partialFileId");
    t.sourceStamp = kFields.optionalText(json, "sourceStamp");
    return t;
}

// The free toString functions are called with their namespace because this member's name hides
// them.
QString TransferModel::toString() const
{
    // Joined, never substituted: a name holding "%1" or "%20" stays as it is.
    const std::pair<const char*, QString> fields[] = {
        {"id", id},
        {"serverId", serverId},
        {"direction", quorvanth::toString(direction)},
        {"localPath", localPath},
        {"remotePath", remotePath},
        {"fileName", fileName},
        {"totalBytes", QString::number(totalBytes)},
        {"transferredBytes", QString::number(transferredBytes)},
        {"status", quorvanth::toString(status)},
        {"priority", quorvanth::toString(priority)},
        {"errorMessage", show(errorMessage)},
        {"speedBytesPerSecond", QString::number(speedBytesPerSecond)},
        {"queuedAt", show(queuedAt)},
        {"startedAt", show(startedAt)},
        {"completedAt", show(completedAt)},
        {"retryOnFailure", show(retryOnFailure)},
        {"retryCount", QString::number(retryCount)},
        {"maxRetries", QString::number(maxRetries)},
        {"overwriteExisting", show(overwriteExisting)},
        {"isResume", show(isResume)},
        {"originalTransferId", show(originalTransferId)},
        {"partialPath", show(partialPath)},
        {"partialFileId", show(partialFileId)},
        {"sourceStamp", show(sourceStamp)},
    };
    QStringList parts;
    // Values go in unescaped, so a file name containing ", " looks like a field boundary; the text
    // cannot be parsed back reliably.
    for (const auto& [name, value] : fields)
        parts << QLatin1String(name) + QLatin1String(": ") + value;
    return QLatin1String("TransferModel(") + parts.join(QLatin1String(", ")) + QLatin1Char(')');
}

// Each call serialises the whole record, which makes hashing costly for large sets. Because of
// noexcept, an exception thrown while serialising would end the program. A field left out of
// toJson would also drop out of the hash.
size_t qHash(const TransferModel& t, size_t seed) noexcept
{
    // The stored form holds every field (times with their zone flag).
    return ::qHash(QLatin1String("TransferModel"), seed) ^
           ::qHash(QString::fromStdString(t.toJson().dump()), seed);
}

} // namespace quorvanth
