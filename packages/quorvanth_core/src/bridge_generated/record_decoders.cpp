/*
 * Turns decoded wire values into Qt types and plain records. The scalar decoders at the top are
 * the building blocks: each record decoder first checks the field count with expectRecord, then
 * reads the fields by position through them. Listings have two paths, one over a Value tree and
 * one straight from a PayloadReader, and both must yield the same entries, so a change to the
 * entry layout belongs in both.
 */
#include "bridge_generated/record_decoders.h"

#include <limits>
#include <string>

namespace quorvanth::bridge::decode {

using pelarim::wire::DecodeError;
using pelarim::wire::expectRecord;

namespace {

// The wire carries 64-bit integers; a value the field's type cannot hold is
// as wrong as a value of the wrong type.
template <class T> T narrow(std::int64_t value, const char* typeName)
{
    // The limits are compared as signed 64-bit numbers, which works for the 32-bit types used here
    // but not for quint64, whose maximum would turn into -1. For u32, 4294967295 passes while
    // 4294967296 and -1 throw.
    if (value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        value > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        throw DecodeError(std::string("type error: expected ") + typeName + ", found " +
                          std::to_string(value));
    return static_cast<T>(value);
}

} // namespace

QString text(const Value& v)
{
    return QString::fromStdString(v.asText());
}

// Only null means absent; an empty string comes back as a present, empty QString.
std::optional<QString> optText(const Value& v)
{
    if (v.isNull())
        return std::nullopt;
    return text(v);
}

bool boolean(const Value& v)
{
    return v.asBool();
}

int i32(const Value& v)
{
    return narrow<std::int32_t>(v.asInt(), "i32");
}

quint32 u32(const Value& v)
{
    return narrow<std::uint32_t>(v.asInt(), "u32");
}

quint64 u64(const Value& v)
{
    return v.asU64();
}

std::optional<qint64> optI64(const Value& v)
{
    return v.asOptInt();
}

std::optional<quint32> optU32(const Value& v)
{
    if (v.isNull())
        return std::nullopt;
    return u32(v);
}

std::optional<quint64> optU64(const Value& v)
{
    return v.asOptU64();
}

void unit(const Value&) {}

// The field count selects the layout. Any count other than 3 is held against the four-field form,
// so a list of five is reported as a bad four-field record.
ApiError apiError(const Value& v)
{
    // Engines before the transferred count send three fields.
    if (v.asList().size() == 3) {
        const auto& f = expectRecord(v, 3);
        return ApiError{text(f[0]), text(f[1]), optText(f[2])};
    }
    const auto& f = expectRecord(v, 4);
    return ApiError{text(f[0]), text(f[1]), optText(f[2]), optU64(f[3])};
}

ApiFileEntry apiFileEntry(const Value& v)
{
    const auto& f = expectRecord(v, 6);
    // The braces fill the struct by position, so these indexes follow both the wire order and the
    // member order of ApiFileEntry.
    return {text(f[0]), text(f[1]), boolean(f[2]), u64(f[3]), optI64(f[4]), optU32(f[5])};
}

QList<ApiFileEntry> apiFileEntryList(const Value& v)
{
    const auto& items = v.asList();
    QList<ApiFileEntry> entries;
    entries.reserve(static_cast<qsizetype>(items.size()));
    for (const Value& item : items)
        entries.push_back(apiFileEntry(item));
    return entries;
}

// The reader moves forward through the payload, so the reads must stay in wire order with one read
// per field. If a read throws, the entries gathered so far are discarded with the local list.
QList<ApiFileEntry> apiFileEntryListInPlace(pelarim::wire::PayloadReader& r)
{
    const std::size_t count = r.list();
    QList<ApiFileEntry> entries;
    entries.reserve(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        r.record(6);
        ApiFileEntry& e = entries.emplace_back();
        const std::string_view name = r.text();
        e.name = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        const std::string_view path = r.text();
        e.path = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
        e.isDirectory = r.boolean();
        // The cast keeps the bit pattern, so a signed -1 becomes 2^64 - 1.
        e.size = static_cast<quint64>(r.integer());
        e.modified = r.optInteger();
        if (const auto permissions = r.optInteger())
            e.permissions = narrow<std::uint32_t>(*permissions, "u32");
    }
    return entries;
}

ConnectionTestResult connectionTestResult(const Value& v)
{
    const auto& f = expectRecord(v, 5);
    return {boolean(f[0]), text(f[1]), optU64(f[2]), optText(f[3]), optText(f[4])};
}

SshCommandResult sshCommandResult(const Value& v)
{
    const auto& f = expectRecord(v, 3);
    return {i32(f[0]), text(f[1]), text(f[2])};
}

ExtractResult extractResult(const Value& v)
{
    const auto& f = expectRecord(v, 3);
    return {boolean(f[0]), text(f[1]), text(f[2])};
}

// With two fields the transferred count also serves as the acknowledged one: [100, 500] gives 100
// transferred, 500 total and 100 acknowledged, which keeps acknowledged from falling below
// transferred.
TransferProgress transferProgress(const Value& v)
{
    // Engines before the acknowledged count send two fields.
    if (v.asList().size() == 2) {
        const auto& f = expectRecord(v, 2);
        return {u64(f[0]), u64(f[1]), u64(f[0])};
    }
    const auto& f = expectRecord(v, 3);
    return {u64(f[0]), u64(f[1]), u64(f[2])};
}

std::optional<TransferProgress> optTransferProgress(const Value& v)
{
    if (v.isNull())
        return std::nullopt;
    return transferProgress(v);
}

} // namespace quorvanth::bridge::decode
