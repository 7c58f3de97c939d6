/*
 * Supplies the text form, the hashes and the count conversion for the plain records. Each hash
 * feeds its result on as the seed of the next step, and covers only fields that the defaulted
 * operator== compares, so equal records hash equal and can serve as keys in Qt's hash containers.
 */
#include "bridge_generated/records.h"

#include <QHashFunctions>

#include <limits>

namespace quorvanth::bridge {

namespace {

template <class T> QString optionalText(const std::optional<T>& value)
{
    return value ? QString::number(*value) : QStringLiteral("null");
}

// Absent and present hash apart even when the present value is the default.
template <class T> size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

} // namespace

// All six values go into one arg call as strings, which replaces the placeholders in a single
// pass. A file name containing "%2" therefore stays as it is; chained arg calls would substitute
// into it.
QString ApiFileEntry::toString() const
{
    return QStringLiteral(
               "ApiFileEntry(name: %1, path: %2, isDirectory: %3, size: %4, modified: %5, permissions: %6)")
        .arg(name, path, isDirectory ? QStringLiteral("true") : QStringLiteral("false"),
             QString::number(size), optionalText(modified), optionalText(permissions));
}

size_t qHash(const ApiFileEntry& v, size_t seed) noexcept
{
    seed = qHashMulti(seed, v.name, v.path, v.isDirectory, v.size);
    seed = hashOptional(v.modified, seed);
    return hashOptional(v.permissions, seed);
}

size_t qHash(const ConnectionTestResult& v, size_t seed) noexcept
{
    seed = qHashMulti(seed, v.success, v.message);
    seed = hashOptional(v.latencyMs, seed);
    seed = hashOptional(v.code, seed);
    return hashOptional(v.details, seed);
}

size_t qHash(const SshCommandResult& v, size_t seed) noexcept
{
    return qHashMulti(seed, v.exitCode, v.stdout, v.stderr);
}

size_t qHash(const ExtractResult& v, size_t seed) noexcept
{
    return qHashMulti(seed, v.success, v.message, v.info);
}

size_t qHash(const TransferProgress& v, size_t seed) noexcept
{
    return qHashMulti(seed, v.bytesTransferred, v.totalBytes, v.bytesAcknowledged);
}

size_t qHash(const TrustedHost& v, size_t seed) noexcept
{
    return qHashMulti(seed, v.host, v.port, v.kind, v.fingerprint);
}

// The clamp comes before the cast because 2^63 would otherwise turn into -2^63. That input gives
// 2^63 - 1, while 500 stays 500.
qint64 toSignedCount(quint64 count)
{
    constexpr auto max = static_cast<quint64>(std::numeric_limits<qint64>::max());
    return static_cast<qint64>(count > max ? max : count);
}

} // namespace quorvanth::bridge
