// Every start-up reader of a box, given a value nested at the box's limit,
// one level over it and far over it, stored as JSON and inside a JSON text.
// Copying, comparing or printing a tree that deep recursed off the stack.
#include "app/desktop_window.h"
#include "core/storage/key_value_box.h"
#include "core/storage/key_value_box_error.h"
#include "core/storage/key_value_box_store.h"
#include "core/utils/clock.h"
#include "core/utils/json_depth.h"
#include "fake_engine_api.h"
#include "features/servers/repositories/servers_box.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/servers/services/trusted_hosts_service.h"
#include "features/settings/models/settings_fields.h"
#include "features/settings/providers/settings_provider.h"
#include "features/settings/repositories/settings_box.h"
#include "features/transfers/repositories/transfers_box.h"
#include "shared/services/in_memory_keychain_service.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>

using namespace quorvanth;
using quorvanth::testing::LogCapture;
using quorvanth::testing::runTask;

namespace {

// The deepest nesting a box accepts; the tests use this depth itself, one more, and 200,000.
constexpr int kLimit = KeyValueBox::kMaxNesting;

// Arrays inside one another with nothing in them: nested(2) is "[[]]". It is built as text, so no
// deep tree exists on the test's side.
std::string nested(int depth)
{
    return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

// A JSON text holding `json` as a string.
std::string asJsonString(const std::string& json)
{
    // The brackets become characters of a string: "[[]]" turns into a quoted text that is not
    // nested at all as JSON. Such a value passes the box's depth check, and its depth only matters
    // to a reader that parses the text.
    return nlohmann::ordered_json(json).dump();
}

// Writes the raw value as another program (or an older build) would.
void writeRaw(const QString& file, const char* key, const std::string& raw)
{
    // Goes to SQLite directly, because the box's own put would take a parsed value and not
    // arbitrary text.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    // Created only if missing, so the function works before a box first opens the file as well as
    // afterwards.
    ASSERT_EQ(sqlite3_exec(
                  db,
                  "CREATE TABLE IF NOT EXISTS entries (key BLOB PRIMARY KEY NOT NULL, value TEXT NOT NULL)",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // A plain insert: a key that is already there makes the step fail and is reported, not
    // overwritten.
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO entries (key, value) VALUES (?1, ?2)", -1, &stmt, nullptr),
              SQLITE_OK);
    // Keys are stored as blobs, so the key is bound as its bytes without the closing zero.
    sqlite3_bind_blob(stmt, 1, key, int(strlen(key)), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, raw.data(), int(raw.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// One start-up reader, with the box and key where it finds its value. The test plants a deep value
// there before `read` runs.
struct Reader
{
    const char* box;
    const char* key;
    // Reads (and where the reader writes back, writes) as start-up does.
    std::function<void(KeyValueBoxStore&)> read;
};

// Wraps the store's box in a shared_ptr that owns nothing: it is built from an empty owner, so
// dropping it deletes nothing. The store must outlive each object given such a pointer.
std::shared_ptr<KeyValueBox> shared(KeyValueBoxStore& store, const char* name)
{
    return std::shared_ptr<KeyValueBox>(std::shared_ptr<void>(), &store.openBox(QLatin1String(name)));
}

const std::vector<Reader>& readers()
{
    static const std::vector<Reader> all{
        {SettingsBox::name, SettingsBox::appSettingsKey,
         [](KeyValueBoxStore& store) {
             SettingsNotifier notifier(shared(store, SettingsBox::name), nullptr, nullptr);
             notifier.set(settings::confirmDelete, false); // the save keeps the unreadable value aside
         }},
        {SettingsBox::name, SettingsBox::windowBoundsKey,
         [](KeyValueBoxStore& store) {
             EXPECT_EQ(desktop_window::readSavedWindowBounds(&store.openBox(SettingsBox::name)),
                       std::nullopt);
         }},
        {ServersBox::name, ServersBox::listKey,
         [](KeyValueBoxStore& store) {
             ServersRepository repository(shared(store, ServersBox::name),
                                          std::make_shared<InMemoryKeychainService>(),
                                          std::make_shared<ManualClock>(1767323045000000));
             // The deep value must not produce a server, and the save that follows must still work
             // and leave exactly one.
             EXPECT_TRUE(runTask(repository.getAllServers()).isEmpty());
             ServerModel server;
             server.id = QStringLiteral("s1");
             server.host = QStringLiteral("h");
             server.port = 22;
             runTask(repository.saveServer(server)); // compares and keeps aside the old text
             EXPECT_EQ(runTask(repository.getAllServers()).size(), 1);
         }},
        {"known_hosts", "ssh:h:22",
         [](KeyValueBoxStore& store) {
             // The service gets its box through a callback, which captures the store by reference;
             // both live until this lambda returns.
             TrustedHostsService service([&store] { return shared(store, "known_hosts"); },
                                         std::make_shared<bridge::FakeEngineApi>(),
                                         std::make_shared<ManualClock>(1767323045000000));
             EXPECT_TRUE(runTask(service.all()).isEmpty());
         }},
        {TransfersBox::name, "transfers",
         [](KeyValueBoxStore& store) {
             KeyValueBox& box = store.openBox(TransfersBox::name);
             // No repository here: the values are walked directly, and each one that the box still
             // hands out must be within the limit.
             for (const auto& value : box.values())
                 EXPECT_LE(jsonNestingDepth(value.dump(), kLimit), kLimit);
         }},
    };
    return all;
}

} // namespace

TEST(DeepValuesTest, StartUpReadersSurviveValuesNestedAtAndPastTheLimit)
{
    for (const Reader& reader : readers()) {
        for (const int depth : {kLimit, kLimit + 1, 200'000}) {
            // The same depth is stored both ways, because the box can only see it in the first.
            // Inside a text it reaches the reader.
            for (const bool inText : {false, true}) {
                SCOPED_TRACE(std::string(reader.box) + "/" + reader.key + " depth " + std::to_string(depth) +
                             (inText ? " in a text" : " as JSON"));
                // A new directory for each combination, so nothing kept aside by one run is found
                // by the next.
                QTemporaryDir dir;
                const std::string raw = inText ? asJsonString(nested(depth)) : nested(depth);
                // The file must bear the box's name plus ".sqlite" and be written before the store
                // opens it, since opening is what sorts out unreadable values.
                writeRaw(dir.path() + "/" + reader.box + ".sqlite", reader.key, raw);
                LogCapture quiet;
                KeyValueBoxStore store(dir.path());
                reader.read(store);

                // Too deep as JSON: kept aside as its raw text at once, never parsed.
                KeyValueBox& box = store.openBox(QLatin1String(reader.box));
                const QString aside = QLatin1String(reader.key) + KeyValueBox::kUnreadableSuffix;
                // Only raw JSON over the limit is set aside on opening. At kLimit it stays under
                // its own key, at kLimit + 1 it moves, and a text holding 200,000 levels stays
                // because the stored value is just a string.
                if (!inText && depth > kLimit) {
                    ASSERT_EQ(store.keptAside().size(), 1u);
                    EXPECT_EQ(store.keptAside().front().keptAs, aside);
                    // The value set aside must match the original text to the last bracket, so
                    // nothing is lost by not parsing it.
                    EXPECT_EQ(box.getString(aside), QString::fromStdString(raw));
                } else {
                    EXPECT_TRUE(store.keptAside().empty());
                }
                // Runs after the reader may have written back, so it also covers what the reader
                // stored itself.
                for (const QString& key : box.keys())
                    EXPECT_NO_THROW(box.get(key)) << key.toStdString();
            }
        }
    }
}

TEST(DeepValuesTest, ValueWrittenTooDeepAfterOpeningIsRefusedNotParsed)
{
    QTemporaryDir dir;
    KeyValueBoxStore store(dir.path());
    KeyValueBox& box = store.openBox(QStringLiteral("settings"));
    // Written through a second connection while the box is open, so the check made on opening
    // can't have seen it. The depth has to be caught by get.
    writeRaw(box.path(), "late", nested(200'000));
    EXPECT_THROW(box.get(QStringLiteral("late")), KeyValueBoxError);
    writeRaw(box.path(), "fine", nested(kLimit));
    // After the refusal the box must still serve a value exactly at the limit. The dump has no
    // spaces, so it equals the written text.
    EXPECT_EQ(box.get(QStringLiteral("fine"))->dump(), nested(kLimit));
}

// The box fuzzer's corpus (deep values among them): opening keeps aside what
// cannot be read, and every key left reads and writes back.
TEST(DeepValuesTest, FuzzCorpusValuesOpenAndReadBack)
{
    // The corpus directory is set at build time through the macro.
    const QDir corpus(QStringLiteral(QV_BOX_FUZZ_CORPUS));
    const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
    // Without files the loop would check nothing and the test would still pass.
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::string raw = file.readAll().toStdString();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fuzz.sqlite"));
        writeRaw(path, "v", raw);
        // Opening sorts the value: it is either readable under its key or kept aside, and the
        // checks below cover both outcomes.
        KeyValueBox box(QStringLiteral("fuzz"), path);
        for (const QString& key : box.keys()) {
            const auto value = box.get(key);
            ASSERT_TRUE(value.has_value());
            // Writing back the value just read shows that the box accepts its own output, deep
            // values included.
            EXPECT_NO_THROW(box.put(key, *value));
        }
        if (!box.keptAsideKeys().isEmpty()) {
            // Only one row was written, so the first key kept aside must hold that file's text.
            EXPECT_EQ(box.getString(box.keptAsideKeys().front()), QString::fromStdString(raw));
        }
    }
}
