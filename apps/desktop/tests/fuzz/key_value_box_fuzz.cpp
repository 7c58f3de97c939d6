// libFuzzer target: one stored value, as another program could have written
// it, through the box reader. Opening must keep aside what its owner could not
// read (not JSON, or nested too deep) and leave every other key readable and
// writable back; anything else (an exception, a crash, a sanitizer report,
// a stack exhausted by a deep value) is a finding.
#include "core/storage/key_value_box.h"
#include "core/storage/key_value_box_error.h"

#include <QByteArray>
#include <QFile>

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const QString& boxPath()
{
    static const QString path = QStringLiteral("/tmp/qv-key-value-box-fuzz-%1.sqlite").arg(::getpid());
    return path;
}

void plant(const std::string& raw)
{
    QFile::remove(boxPath());
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(boxPath()).constData(), &db) != SQLITE_OK)
        std::abort();
    sqlite3_exec(db, "CREATE TABLE entries (key BLOB PRIMARY KEY NOT NULL, value TEXT NOT NULL)", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // The box binds its keys as blobs, so the key is one here too ("v").
    sqlite3_prepare_v2(db, "INSERT INTO entries (key, value) VALUES (X'76', ?1)", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, raw.data(), int(raw.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(stmt) != SQLITE_DONE)
        std::abort();
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string raw(reinterpret_cast<const char*>(data), size);
    if (raw.find('\0') != std::string::npos)
        return 0; // a TEXT column ends at NUL for the JSON reader as for any other
    plant(raw);
    quorvanth::KeyValueBox box(QStringLiteral("fuzz"), boxPath());
    const bool keptAside = !box.keptAsideKeys().isEmpty();
    for (const QString& key : box.keys()) {
        const std::optional<quorvanth::KeyValueBox::Value> value = box.get(key);
        if (!value)
            __builtin_trap();
        // What owners do with a value: copy, compare and print it, all
        // recursive, so the tree must be shallow enough for the stack.
        const quorvanth::KeyValueBox::Value copy = *value;
        if (!(copy == *value))
            __builtin_trap();
        box.put(key, copy);
    }
    if (keptAside) {
        // The raw text is kept as it was: as text, or as base64 when not UTF-8.
        const QString asideKey = box.keptAsideKeys().front();
        const auto text = box.getString(asideKey);
        const auto bytes = box.getBytes(asideKey);
        if (!(text && text->toStdString() == raw) && !(bytes && bytes->toStdString() == raw))
            __builtin_trap();
    }
    QFile::remove(boxPath());
    return 0;
}
