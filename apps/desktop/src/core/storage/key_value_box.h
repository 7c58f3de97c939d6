#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

struct sqlite3;

namespace quorvanth {

// One named box of string keys, kept in its own SQLite file. A value is JSON:
// a text is a JSON string, a map a JSON object, bytes a base64 JSON string.
// Every call runs synchronously on the calling thread, so writes reach the
// file in the order in which they were made. Failures throw KeyValueBoxError.
class KeyValueBox
{
public:
    using Value = nlohmann::ordered_json;

    // Opens the file, creating it when it does not exist. A stored value that
    // is not JSON text, or nests deeper than kMaxNesting, is moved under
    // "<key>.unreadable" (the raw text as a JSON string, never parsed), so its
    // owner starts from its default and nothing is lost.
    // A file that is not a database throws an error that isDamaged().
    KeyValueBox(QString name, QString filePath);
    ~KeyValueBox();
    KeyValueBox(const KeyValueBox&) = delete;
    KeyValueBox& operator=(const KeyValueBox&) = delete;

    const QString& name() const { return m_name; }
    const QString& path() const { return m_path; }

    std::optional<Value> get(const QString& key) const;
    // The value when it is a JSON string, otherwise nothing.
    std::optional<QString> getString(const QString& key) const;
    // The value decoded from base64 when it is a string of valid base64.
    std::optional<QByteArray> getBytes(const QString& key) const;

    void put(const QString& key, const Value& value);
    void putString(const QString& key, const QString& text);
    void putBytes(const QString& key, const QByteArray& bytes);

    void remove(const QString& key);
    bool containsKey(const QString& key) const;
    // In the order in which the keys were first put.
    QStringList keys() const;
    std::vector<Value> values() const;
    int length() const;
    void clear();

    // The keys under which unreadable values were kept when the file opened.
    const QStringList& keptAsideKeys() const { return m_keptAside; }
    // `base`, or "<base>.2", "<base>.3"... the first key not in use, so
    // something kept aside never replaces what was kept before.
    QString unusedKey(const QString& base) const;

    static constexpr auto kUnreadableSuffix = ".unreadable";
    // Far deeper than any stored value needs, far shallower than what the
    // recursive JSON operations (copy, compare, dump) can take on a stack.
    static constexpr int kMaxNesting = 64;

private:
    class Statement;

    void keepUnreadableValuesAside();

    Value decode(const QString& key, const char* text, int size) const;
    [[noreturn]] void fail(const QString& whatFailed) const;

    QString m_name;
    QString m_path;
    sqlite3* m_db = nullptr;
    QStringList m_keptAside;
};

} // namespace quorvanth
