#pragma once

// Positional decoders: each takes a reply value and returns the field or
// record, or throws DecodeError naming what was wrong. A record arrives as a
// list of exactly its fields, in order.

#include "bridge_generated/api_error.h"
#include "bridge_generated/records.h"

#include <pelarim/reply_codec.hpp>

#include <QList>

namespace quorvanth::bridge::decode {

using pelarim::wire::Value;

QString text(const Value& v);
std::optional<QString> optText(const Value& v);
bool boolean(const Value& v);
int i32(const Value& v);
quint32 u32(const Value& v);
// The 64 bits read as unsigned: the top bit set means 2^63 and above.
quint64 u64(const Value& v);
std::optional<qint64> optI64(const Value& v);
std::optional<quint32> optU32(const Value& v);
std::optional<quint64> optU64(const Value& v);
// Operations without a result: the value is not looked at.
void unit(const Value& v);

ApiError apiError(const Value& v);
ApiFileEntry apiFileEntry(const Value& v);
QList<ApiFileEntry> apiFileEntryList(const Value& v);
// The same read in place from the reply: a long listing builds no Value tree.
QList<ApiFileEntry> apiFileEntryListInPlace(pelarim::wire::PayloadReader& r);
ConnectionTestResult connectionTestResult(const Value& v);
SshCommandResult sshCommandResult(const Value& v);
ExtractResult extractResult(const Value& v);
TransferProgress transferProgress(const Value& v);
std::optional<TransferProgress> optTransferProgress(const Value& v);

} // namespace quorvanth::bridge::decode
