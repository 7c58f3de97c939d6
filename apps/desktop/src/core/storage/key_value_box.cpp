/*
 * Keeps JSON values under string keys in one SQLite table, through short-lived prepared statements
 * that share the connection in m_db. The constructor opens the file, sets up the table and moves
 * unreadable values to new keys before a caller can read them. Writes turn a value into JSON text
 * and upsert it; reads fetch the text and pass it through decode(), which checks its depth before
 * parsing. SQLite failures inside a statement end in fail(), which turns the connection's current
 * error into a KeyValueBoxError.
 */
#include "core/storage/key_value_box.h"

#include "core/storage/key_value_box_error.h"
#include "core/utils/json_depth.h"

#include <QFile>

#include <string_view>

#include <sqlite3.h>

namespace quorvanth {

// One prepared statement; every input is bound, never spliced into the SQL.
class KeyValueBox::Statement
{
public:
    // If preparing fails, this constructor throws and the destructor does not run; SQLite leaves
    // m_stmt null in that case, so nothing is left to finalize.
    Statement(const KeyValueBox& box, const char* sql) : m_box(box)
    {
        if (sqlite3_prepare_v2(box.m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            box.fail(QStringLiteral("Could not prepare a query on data file"));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Keys are bound as blobs of their UTF-8 bytes: comparisons are then plain
    // byte comparisons, which stay exact for keys holding NUL characters.
    void bindKey(int index, const QString& key)
    {
        m_keyBytes = key.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the statement does not
        // depend on how long the buffer lives.
        check(sqlite3_bind_blob(m_stmt, index, m_keyBytes.constData(), int(m_keyBytes.size()),
                                SQLITE_TRANSIENT));
    }

    void bindText(int index, const std::string& text)
    {
        check(sqlite3_bind_text(m_stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT));
    }

    // True while a row is available.
    bool step(const char* whatFailed)
    {
        // A row gives true and the normal end gives false. Other results, a locked database
        // included, throw, so false can be read as "no more rows".
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            m_box.fail(QString::fromUtf8(whatFailed));
        return false;
    }

    QString columnKey(int column) const
    {
        // SQLite returns a null pointer for a zero-length blob; with a length of 0 that becomes an
        // empty key again.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
    }

    // The pointer belongs to SQLite and holds only until the next step or until the statement is
    // finalized, so callers copy or parse the text before moving on.
    const char* columnText(int column) const
    {
        return reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    }

    int columnBytes(int column) const { return sqlite3_column_bytes(m_stmt, column); }
    int columnInt(int column) const { return sqlite3_column_int(m_stmt, column); }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            m_box.fail(QStringLiteral("Could not bind a value on data file"));
    }

    const KeyValueBox& m_box;
    sqlite3_stmt* m_stmt = nullptr;
    QByteArray m_keyBytes;
};

KeyValueBox::KeyValueBox(QString name, QString filePath)
    : m_name(std::move(name)), m_path(std::move(filePath))
{
    const int rc =
        sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. The message has to be read
        // before that handle is closed; without a handle, the text comes from the result code
        // instead.
        const QString detail =
            m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw KeyValueBoxError(QStringLiteral("Could not open data file"), m_path, detail);
    }
    // Opening does not yet read the content, so a file that is not a database shows up at these
    // first statements and is marked as damaged by fail().
    try {
        // WAL keeps each small write cheap; NORMAL is durable across an
        // application crash, which is what a settings or queue box needs.
        for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                                "CREATE TABLE IF NOT EXISTS entries (key BLOB PRIMARY KEY NOT NULL, "
                                "value TEXT NOT NULL)"}) {
            Statement statement(*this, sql);
            while (statement.step("Could not set up data file")) {
            }
        }
        keepUnreadableValuesAside();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the connection is
        // closed here. The store relies on this when it renames a damaged file.
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

KeyValueBox::~KeyValueBox()
{
    sqlite3_close(m_db);
}

// Reads the connection's latest error, so it must be called before another SQLite call on m_db
// replaces that error.
void KeyValueBox::fail(const QString& whatFailed) const
{
    const int code = sqlite3_errcode(m_db);
    throw KeyValueBoxError(whatFailed, m_path, QString::fromUtf8(sqlite3_errmsg(m_db)),
                           code == SQLITE_NOTADB || code == SQLITE_CORRUPT);
}

namespace {

bool nestsTooDeep(const char* text, int size)
{
    // Null text counts as empty here. A reported depth of 64 passes and 65 is refused.
    const std::string_view view(text ? text : "", size_t(size));
    return jsonNestingDepth(view, KeyValueBox::kMaxNesting) > KeyValueBox::kMaxNesting;
}

// A value its owner can read: JSON text, and not so deep that copying,
// comparing or printing its tree (all recursive) could exhaust the stack.
bool isReadableValue(const char* text, int size)
{
    if (!text || nestsTooDeep(text, size))
        return false;
    return KeyValueBox::Value::accept(text, text + size); // checks without building a tree
}

} // namespace

// Works in two passes: the scan collects the bad rows and its statement is finalized, then the
// rows are moved, so the new keys cannot turn up in the scan. For example, "theme" holding the
// text {bad becomes "theme.unreadable" holding that text as a JSON string, and "theme" is gone.
void KeyValueBox::keepUnreadableValuesAside()
{
    std::vector<std::pair<QString, std::string>> unreadable;
    {
        Statement statement(*this, "SELECT key, value FROM entries ORDER BY rowid");
        while (statement.step("Could not read from data file")) {
            const char* text = statement.columnText(1);
            const int size = statement.columnBytes(1);
            if (!isReadableValue(text, size))
                unreadable.emplace_back(statement.columnKey(0), std::string(text ? text : "", size_t(size)));
        }
    }
    for (const auto& [key, raw] : unreadable) {
        const QString asideKey = unusedKey(key + QLatin1String(kUnreadableSuffix));
        // Both writes or neither: the text is never only in the old place
        // half-moved, nor lost.
        Statement(*this, "BEGIN IMMEDIATE").step("Could not write to data file");
        try {
            try {
                // Strict encoding throws before anything is written when the bytes are not UTF-8.
                // A failed write lands in the same handler, where putBytes() tries to write once
                // more.
                put(asideKey, Value(raw));
            } catch (const KeyValueBoxError&) {
                putBytes(asideKey, QByteArray::fromStdString(raw)); // not UTF-8: kept as base64
            }
            remove(key);
            Statement(*this, "COMMIT").step("Could not write to data file");
        } catch (...) {
            // Runs without a Statement and ignores the result, because a second exception from
            // fail() would replace the one being rethrown.
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        // Listed only after the commit, so the list names moves that took effect.
        m_keptAside.append(asideKey);
    }
}

// Only looks and reserves nothing; the caller has to store something under the key before asking
// again. With "k" and "k.2" in use, "k" gives "k.3".
QString KeyValueBox::unusedKey(const QString& base) const
{
    QString key = base;
    for (int n = 2; containsKey(key); ++n)
        key = base + QLatin1Char('.') + QString::number(n);
    return key;
}

KeyValueBox::Value KeyValueBox::decode(const QString& key, const char* text, int size) const
{
    // Written by someone else since the file opened; refused before a tree is built.
    if (nestsTooDeep(text, size))
        throw KeyValueBoxError(QStringLiteral("Unreadable value under \"%1\" in data file").arg(key), m_path,
                               QStringLiteral("nested deeper than %1 levels").arg(kMaxNesting));
    try {
        // A parse failure becomes an error without the damaged mark: one bad value does not
        // condemn the file.
        return Value::parse(text, text + size);
    } catch (const nlohmann::json::exception& e) {
        throw KeyValueBoxError(QStringLiteral("Unreadable value under \"%1\" in data file").arg(key), m_path,
                               QString::fromUtf8(e.what()));
    }
}

std::optional<KeyValueBox::Value> KeyValueBox::get(const QString& key) const
{
    Statement statement(*this, "SELECT value FROM entries WHERE key = ?1");
    statement.bindKey(1, key);
    // No row gives nothing, while a stored JSON null comes back as a Value that is null.
    if (!statement.step("Could not read from data file"))
        return std::nullopt;
    return decode(key, statement.columnText(0), statement.columnBytes(0));
}

std::optional<QString> KeyValueBox::getString(const QString& key) const
{
    const std::optional<Value> value = get(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string&>());
}

std::optional<QByteArray> KeyValueBox::getBytes(const QString& key) const
{
    const std::optional<Value> value = get(key);
    if (!value || !value->is_string())
        return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    // The raw view does not copy; `value` owns the text and outlives the decoding. Aborting on
    // errors matters because the default skips illegal characters: "YWI=" gives the bytes "ab",
    // while "YW!=" gives nothing.
    auto decoded =
        QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

void KeyValueBox::put(const QString& key, const Value& value)
{
    std::string text;
    try {
        // Encoding comes before the statement, so a value that cannot be encoded leaves the stored
        // one untouched.
        text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception& e) {
        throw KeyValueBoxError(
            QStringLiteral("Could not encode the value under \"%1\" for data file").arg(key), m_path,
            QString::fromUtf8(e.what()));
    }
    // An upsert keeps the row, so keys() keeps the order of first insertion.
    Statement statement(*this, "INSERT INTO entries (key, value) VALUES (?1, ?2) "
                               "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    statement.bindKey(1, key);
    statement.bindText(2, text);
    statement.step("Could not write to data file");
}

void KeyValueBox::putString(const QString& key, const QString& text)
{
    put(key, Value(text.toStdString()));
}

void KeyValueBox::putBytes(const QString& key, const QByteArray& bytes)
{
    put(key, Value(bytes.toBase64().toStdString()));
}

// Removing a key that is not there deletes no row and is not an error.
void KeyValueBox::remove(const QString& key)
{
    Statement statement(*this, "DELETE FROM entries WHERE key = ?1");
    statement.bindKey(1, key);
    statement.step("Could not delete from data file");
}

// Does not decode the value, so it is true even for a key whose value get() would refuse.
bool KeyValueBox::containsKey(const QString& key) const
{
    Statement statement(*this, "SELECT 1 FROM entries WHERE key = ?1");
    statement.bindKey(1, key);
    return statement.step("Could not read from data file");
}

QStringList KeyValueBox::keys() const
{
    // A key that is removed and put again gets a new row, so it moves to the end.
    Statement statement(*this, "SELECT key FROM entries ORDER BY rowid");
    QStringList result;
    while (statement.step("Could not read from data file"))
        result.append(statement.columnKey(0));
    return result;
}

// Follows the order of keys(). One value that cannot be decoded makes the whole call throw.
std::vector<KeyValueBox::Value> KeyValueBox::values() const
{
    Statement statement(*this, "SELECT key, value FROM entries ORDER BY rowid");
    std::vector<Value> result;
    while (statement.step("Could not read from data file"))
        result.push_back(decode(statement.columnKey(0), statement.columnText(1), statement.columnBytes(1)));
    return result;
}

int KeyValueBox::length() const
{
    Statement statement(*this, "SELECT count(*) FROM entries");
    // count(*) yields one row even for an empty table, so the result of the step needs no test.
    statement.step("Could not read from data file");
    return statement.columnInt(0);
}

// Values kept aside are ordinary rows and go too, while keptAsideKeys() still names them.
void KeyValueBox::clear()
{
    Statement statement(*this, "DELETE FROM entries");
    statement.step("Could not clear data file");
}

} // namespace quorvanth
