/*
 * Drives a store of named key-value boxes, each kept in its own SQLite file, against real files in
 * a temporary directory. Persistence is checked by writing through one store, letting its scope
 * end, and reading through a second store on the same directory, so the values must have come from
 * disk. Damage is planted by hand, as plain text, as a folder or through raw SQLite, before the
 * store under test opens the box. Box references come from the store and are used only while that
 * store is alive.
 */
#include "core/storage/key_value_box_store.h"

#include "core/storage/key_value_box_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>

using namespace quorvanth;
using Json = nlohmann::ordered_json;

namespace {

class KeyValueBoxStoreTest : public ::testing::Test
{
protected:
    // Neither of the two levels below the temporary directory exists when a test starts, so the
    // store has to create both, or the test does when it plants a file first.
    QString boxDir() const { return m_dir.path() + QStringLiteral("/data/quorvanth"); }

    // Each test gets a fresh fixture and so an empty directory. Stores are locals of the test body
    // and are destroyed before this member removes the files.
    QTemporaryDir m_dir;
};

TEST_F(KeyValueBoxStoreTest, ValuesPersistAcrossReopen)
{
    // The member names are deliberately out of alphabetical order. A JSON type that sorts its
    // members would dump "a" first and fail the comparison after the reopen.
    const Json map = Json::parse(R"({"host":"example.org","port":22,"label":null,"z":1,"a":2})");
    {
        KeyValueBoxStore store(boxDir());
        KeyValueBox& box = store.openBox(QStringLiteral("settings"));
        box.putString(QStringLiteral("app_settings"), QStringLiteral("{\"themeMode\":\"dark\"}"));
        box.put(QStringLiteral("known"), map);
        // The length is passed because the data begins with a zero byte; without it QByteArray
        // would stop there and hold nothing. The last two bytes are not valid UTF-8, so they
        // cannot pass through as plain text.
        box.putBytes(QStringLiteral("bookmark"), QByteArray("\x00\x01\xfe\xff", 4));
        box.putString(QStringLiteral("gone"), QStringLiteral("x"));
        // Written and then removed, so the reopened box shows that the removal reached the disk as
        // well.
        box.remove(QStringLiteral("gone"));
        // Updating a key keeps its place in the key order.
        box.putString(QStringLiteral("app_settings"), QStringLiteral("{\"themeMode\":\"light\"}"));
        store.openBox(QStringLiteral("servers"))
            .putString(QStringLiteral("servers_list"), QStringLiteral("[]"));
    }

    KeyValueBoxStore store(boxDir());
    // A new store opens nothing by itself, even though settings.sqlite is already in its
    // directory.
    EXPECT_FALSE(store.isBoxOpen(QStringLiteral("settings")));
    KeyValueBox& box = store.openBox(QStringLiteral("settings"));
    EXPECT_EQ(box.getString(QStringLiteral("app_settings")), QStringLiteral("{\"themeMode\":\"light\"}"));
    const auto known = box.get(QStringLiteral("known"));
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(known->dump(), map.dump()); // key order kept, null kept
    EXPECT_EQ(box.getBytes(QStringLiteral("bookmark")), QByteArray("\x00\x01\xfe\xff", 4));
    EXPECT_FALSE(box.containsKey(QStringLiteral("gone")));
    EXPECT_EQ(box.get(QStringLiteral("gone")), std::nullopt);
    // Keys come back in the order of their first insertion, and the removed key leaves no trace.
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(box.keys(), (QStringList{QStringLiteral("app_settings"), QStringLiteral("known"),
                                       QStringLiteral("bookmark")}));
    EXPECT_EQ(box.length(), 3);
    // Boxes are separate files.
    EXPECT_FALSE(box.containsKey(QStringLiteral("servers_list")));
    EXPECT_TRUE(QFileInfo::exists(boxDir() + QStringLiteral("/servers.sqlite")));
    EXPECT_EQ(store.openBox(QStringLiteral("servers")).getString(QStringLiteral("servers_list")),
              QStringLiteral("[]"));
}

TEST_F(KeyValueBoxStoreTest, AwkwardKeysAndValuesRoundTripExactly)
{
    using namespace Qt::Literals::StringLiterals;
    // A string of length one that holds a zero character. It is not the empty string, which is in
    // the list as a key of its own.
    const QString nul(QChar(0));
    // Each text serves as a key, as part of a value and as a member name inside a map. The quotes
    // and the semicolon would break any SQL statement that had the text pasted into it.
    const QStringList texts{
        u"it's \"quoted\"'; DROP TABLE entries; --"_s,
        u"a"_s + nul + u"b"_s,
        u"a"_s, // must stay apart from "a\0b"
        nul,
        u"back\\slash and\nnewline"_s,
        u"Grüße ключ 日本語 🚀"_s,
        u""_s,
        u"%s ?1 :name"_s,
    };
    {
        KeyValueBoxStore store(boxDir());
        KeyValueBox& box = store.openBox(QStringLiteral("transfers"));
        for (const QString& text : texts) {
            box.putString(text, u"value of "_s + text);
            // The inner braces are a pair that starts with a string, so the JSON library builds an
            // object with one member, not an array.
            box.put(u"map "_s + text, Json{{text.toStdString(), text.toStdString()}});
        }
    }
    KeyValueBoxStore store(boxDir());
    KeyValueBox& box = store.openBox(QStringLiteral("transfers"));
    // Eight texts with two entries each give 16. If keys were cut at the zero character, "a\0b"
    // would fall onto "a" and the lone zero onto the empty key, for the maps too, leaving 12.
    EXPECT_EQ(box.length(), 2 * texts.size());
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(box.containsKey(text));
        EXPECT_EQ(box.getString(text), u"value of "_s + text);
        const auto map = box.get(u"map "_s + text);
        ASSERT_TRUE(map.has_value());
        EXPECT_EQ(*map, (Json{{text.toStdString(), text.toStdString()}}));
    }
    EXPECT_TRUE(box.keys().contains(u"a"_s + nul + u"b"_s));
    EXPECT_TRUE(box.keys().contains(nul));
}

TEST_F(KeyValueBoxStoreTest, BadBoxNamesAreRefusedWithoutTouchingTheDisk)
{
    KeyValueBoxStore store(boxDir());
    // Together with the accepted names below, these pin the rule: lower-case ASCII letters and
    // underscores, from 1 to 32 characters. Digits, dots, slashes, spaces and "ü" are refused, and
    // so is a name of 33 letters.
    const QStringList bad{QString(),
                          QStringLiteral("Settings"),
                          QStringLiteral("box-1"),
                          QStringLiteral("box1"),
                          QStringLiteral("../escape"),
                          QStringLiteral("a/b"),
                          QStringLiteral("a.b"),
                          QStringLiteral(" settings"),
                          QStringLiteral("grüße"),
                          QString(33, QLatin1Char('a'))};
    for (const QString& name : bad) {
        SCOPED_TRACE(name.toStdString());
        try {
            store.openBox(name);
            // Reached only when openBox returns normally. The failure is not fatal, so the
            // remaining names are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const KeyValueBoxError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Invalid box name"))) << e.what();
            // A refused name has no file to report, so the error carries the store's directory
            // instead.
            EXPECT_EQ(e.path(), store.directory());
        }
        EXPECT_FALSE(store.isBoxOpen(name));
    }
    // This must run before the valid names are opened below, since those create files. The parent
    // is checked too because "../escape" would have landed there.
    EXPECT_TRUE(QDir(boxDir()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(m_dir.path() + QStringLiteral("/data")).entryList(QDir::Files).isEmpty());

    for (const QString& name :
         {QStringLiteral("known_hosts"), QString(32, QLatin1Char('z')), QStringLiteral("_")})
        EXPECT_NO_THROW(store.openBox(name)) << name.toStdString();
}

TEST_F(KeyValueBoxStoreTest, DirectoryIsCreatedPrivate)
{
    KeyValueBoxStore store(boxDir());
    for (const QString& path : {m_dir.path() + QStringLiteral("/data"), boxDir()}) {
        const QFileInfo info(path);
        EXPECT_TRUE(info.isDir());
        // Only the group and other bits are compared, so 0700 passes and 0750 fails. The parent
        // level gets the same check, as the store created it too.
        EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                  QFile::Permissions())
            << path.toStdString();
    }
}

TEST_F(KeyValueBoxStoreTest, OpenBoxIsSharedAndBoxRequiresIt)
{
    KeyValueBoxStore store(boxDir());
    // box() only looks up and throws for a box that is not open yet, so this check has to come
    // before openBox.
    EXPECT_THROW(store.box(QStringLiteral("settings")), KeyValueBoxError);
    KeyValueBox& opened = store.openBox(QStringLiteral("settings"));
    EXPECT_TRUE(store.isBoxOpen(QStringLiteral("settings")));
    // Comparing addresses shows that a second openBox hands out the same object, not another
    // connection to the same file.
    EXPECT_EQ(&store.openBox(QStringLiteral("settings")), &opened);
    EXPECT_EQ(&store.box(QStringLiteral("settings")), &opened);
    EXPECT_EQ(opened.path(), boxDir() + QStringLiteral("/settings.sqlite"));
}

TEST_F(KeyValueBoxStoreTest, DamagedFileIsKeptAsideAndAnEmptyBoxTakesItsPlace)
{
    // QFile::open does not create missing folders, and no store has run yet to make them.
    QDir().mkpath(boxDir());
    const QString path = boxDir() + QStringLiteral("/servers.sqlite");
    // SQLite expects its own header at the start of a file, so this content is recognised as no
    // database at all.
    const QByteArray text("this is not a database\n");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    {
        KeyValueBoxStore store(boxDir());
        KeyValueBox& box = store.openBox(QStringLiteral("servers"));
        EXPECT_EQ(box.length(), 0);
        box.putString(QStringLiteral("servers_list"), QStringLiteral("[]"));
        // A fatal check, because front() on an empty list is undefined behaviour.
        ASSERT_EQ(store.keptAside().size(), 1u);
        const KeptAside& kept = store.keptAside().front();
        EXPECT_TRUE(kept.wholeFile);
        EXPECT_EQ(kept.filePath, path);
        // Only the start of the new name is fixed here; the part after the prefix may vary.
        EXPECT_TRUE(kept.keptAs.startsWith(path + QStringLiteral(".damaged-"))) << kept.keptAs.toStdString();
        QFile aside(kept.keptAs);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), text) << "nothing deleted";
    }

    // The new file is sound: a second start finds the value and keeps nothing aside.
    KeyValueBoxStore again(boxDir());
    EXPECT_EQ(again.openBox(QStringLiteral("servers")).getString(QStringLiteral("servers_list")),
              QStringLiteral("[]"));
    EXPECT_TRUE(again.keptAside().empty());
}

TEST_F(KeyValueBoxStoreTest, FileThatCannotBeReachedFailsWithItsPathAndIsLeftAlone)
{
    // A folder where the file should be: not damage, so nothing is renamed.
    const QString path = boxDir() + QStringLiteral("/servers.sqlite");
    // mkpath is given the full file path, so servers.sqlite itself becomes a folder and SQLite
    // cannot open it.
    QDir().mkpath(path);
    KeyValueBoxStore store(boxDir());
    try {
        store.openBox(QStringLiteral("servers"));
        ADD_FAILURE() << "opened a folder";
    } catch (const KeyValueBoxError& e) {
        EXPECT_FALSE(e.isDamaged());
        EXPECT_EQ(e.path(), path);
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(path)) << e.what();
        // The whole message is searched, path included, so the folder and file names used here
        // must not contain the word themselves.
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("box")))
            << "plain words: " << e.what();
    }
    EXPECT_FALSE(store.isBoxOpen(QStringLiteral("servers")));
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_TRUE(store.keptAside().empty());
}

// The first store creates the file and its table, a raw connection then adds unreadable values,
// and the second store must sort them out while opening the box. Sound entries in the same file
// have to stay as they were.
TEST_F(KeyValueBoxStoreTest, ValuesThatAreNotJsonAreKeptAsideUnderTheirKey)
{
    const QString path = boxDir() + QStringLiteral("/settings.sqlite");
    {
        KeyValueBoxStore store(boxDir());
        KeyValueBox& box = store.openBox(QStringLiteral("settings"));
        box.putString(QStringLiteral("window_bounds"), QStringLiteral("{}"));
        // Occupies the name that the bad value of "number" would be moved to, which forces the
        // numbered name "number.unreadable.2".
        box.putString(QStringLiteral("number.unreadable"), QStringLiteral("from an earlier start"));
    }
    struct Case
    {
        const char* key;
        std::string raw;
    };
    const Case cases[] = {
        {"app_settings", "[json.exception.parse_error.101] not JSON"},
        {"number", "2e888"}, // out of range for the JSON library, not a syntax error
        {"cut", "{\"themeMode\":"},
        {"bytes", std::string("\xff\xfe not UTF-8")},
    };
    {
        // A direct connection gets past the encoding that the box applies to what it writes. The
        // first store is gone by now, so nothing else holds the file.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            sqlite3_stmt* stmt = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO entries (key, value) VALUES (?1, ?2)", -1, &stmt,
                                         nullptr),
                      SQLITE_OK);
            // SQLite never treats a blob and a text as equal, even with the same bytes, so the
            // type bound for the key matters. SQLITE_TRANSIENT makes SQLite copy the data.
            sqlite3_bind_blob(stmt, 1, c.key, int(strlen(c.key)), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, c.raw.data(), int(c.raw.size()), SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
            // The statement has to go first, since sqlite3_close refuses to close a connection
            // with unfinalized statements.
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
    }

    KeyValueBoxStore store(boxDir());
    KeyValueBox& box = store.openBox(QStringLiteral("settings"));
    std::vector<QString> keptKeys;
    // The list is already filled once openBox returns, before any value is read. For a single
    // value keptAs holds the new key, not a file path as for a whole damaged file.
    for (const KeptAside& kept : store.keptAside()) {
        EXPECT_FALSE(kept.wholeFile);
        EXPECT_EQ(kept.filePath, path);
        keptKeys.push_back(kept.keptAs);
    }
    EXPECT_EQ(keptKeys, (std::vector<QString>{"app_settings.unreadable", "number.unreadable.2",
                                              "cut.unreadable", "bytes.unreadable"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(box.containsKey(c.key)) << "the owner starts from its default";
    }
    // The rejected text is readable again as an ordinary string value, so "2e888" comes back as
    // those five characters and not as a number.
    EXPECT_EQ(box.getString("app_settings.unreadable"), QString::fromStdString(cases[0].raw));
    EXPECT_EQ(box.getString("number.unreadable.2"), QStringLiteral("2e888"));
    EXPECT_EQ(box.getString("number.unreadable"), QStringLiteral("from an earlier start"));
    EXPECT_EQ(box.getString("cut.unreadable"), QString::fromStdString(cases[2].raw));
    EXPECT_EQ(box.getBytes("bytes.unreadable"), QByteArray::fromStdString(cases[3].raw))
        << "kept byte for byte";
    EXPECT_EQ(box.getString("window_bounds"), QStringLiteral("{}"));
    // Reads the box as a whole, so an unreadable value left behind would show up here.
    EXPECT_NO_THROW(box.values());
}

TEST_F(KeyValueBoxStoreTest, TypedReadsGiveNothingForOtherValues)
{
    KeyValueBoxStore store(boxDir());
    KeyValueBox& box = store.openBox(QStringLiteral("settings"));
    box.put(QStringLiteral("number"), 42);
    box.put(QStringLiteral("map"), Json{{"path", "/x"}});
    box.putString(QStringLiteral("not_base64"), QStringLiteral("*** not base64 ***"));

    // Typed reads do not convert: 42 gives nothing, not "42". A missing key gives the same answer
    // as a wrong type, and containsKey tells the two apart.
    EXPECT_EQ(box.getString(QStringLiteral("number")), std::nullopt);
    EXPECT_EQ(box.getString(QStringLiteral("map")), std::nullopt);
    EXPECT_EQ(box.getString(QStringLiteral("missing")), std::nullopt);
    EXPECT_EQ(box.getBytes(QStringLiteral("not_base64")), std::nullopt);
    EXPECT_EQ(box.getBytes(QStringLiteral("map")), std::nullopt);
    EXPECT_EQ(box.get(QStringLiteral("number")), Json(42));
}

TEST_F(KeyValueBoxStoreTest, ClearEmptiesOnlyThatBox)
{
    KeyValueBoxStore store(boxDir());
    // This reference is used again after the second box is opened, so opening a box must not move
    // those already open.
    KeyValueBox& hosts = store.openBox(QStringLiteral("known_hosts"));
    KeyValueBox& settings = store.openBox(QStringLiteral("settings"));
    hosts.putString(QStringLiteral("ssh:a:22"), QStringLiteral("1"));
    hosts.putString(QStringLiteral("ssh:b:22"), QStringLiteral("2"));
    settings.putString(QStringLiteral("app_settings"), QStringLiteral("{}"));

    hosts.clear();
    EXPECT_EQ(hosts.length(), 0);
    EXPECT_TRUE(hosts.keys().isEmpty());
    EXPECT_TRUE(hosts.values().empty());
    EXPECT_TRUE(settings.containsKey(QStringLiteral("app_settings")));
}

TEST_F(KeyValueBoxStoreTest, ValueThatIsNotUtf8IsRefusedAndNothingIsWritten)
{
    KeyValueBoxStore store(boxDir());
    KeyValueBox& box = store.openBox(QStringLiteral("settings"));
    // Building the Json value from these bytes succeeds; the library rejects them only when it
    // writes the text. That failure has to arrive as a KeyValueBoxError, as another exception type
    // would fail the check.
    EXPECT_THROW(box.put(QStringLiteral("bad"), Json(std::string("\xff\xfe"))), KeyValueBoxError);
    EXPECT_FALSE(box.containsKey(QStringLiteral("bad")));
}

} // namespace
