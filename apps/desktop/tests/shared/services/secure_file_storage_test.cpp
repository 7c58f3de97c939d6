/*
 * Runs SecureFileStorage on temporary directories with a fake key vault, whose answers are set by
 * the tests. A parameterized table replays several application starts over one directory and
 * checks, after each start, what can be read, the format of the store file, the counter of missed
 * keys and the files moved aside. The fixture tests after it cover permissions, call order,
 * backups, failed saves, purging and a store that cannot open. Storage calls return coroutine
 * tasks, which runTask waits for. The directory and the vault outlive the storage objects, so a
 * second storage over them stands for a restart.
 */
#include "shared/services/secure_file_storage.h"

#include "support/fake_key_vault.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

using namespace quorvanth;
using quorvanth::testing::FakeKeyVault;
using quorvanth::testing::LogCapture;
using quorvanth::testing::runTask;

namespace {

// Each value is turned into settings of the fake vault at the top of a start. The difference
// between replaced and malformed matters: the first holds a well-formed but different 32-byte key,
// the second only 31 bytes.
enum class Keyring
{
    working,
    unavailable,
    replaced,
    forgetful,
    malformed
};
enum class OnDisk
{
    nothing,
    localKeyFormat,
    keyringFormat
};

// One start of the application: the keyring as it answers this time, what the
// app reads and writes, and what must be on disk afterwards.
struct Start
{
    Keyring keyring;
    // Checked in order and before the write, so these are the values left by earlier starts.
    std::vector<std::pair<QString, std::optional<QString>>> reads = {}; // key → expected value
    // Split at '=' and only the first two parts are used, so a value cannot itself contain that
    // sign.
    QString write = {};                                                 // "key=value", or empty
    // When false, the write must throw SecureStorageError and leave the bytes of the store file
    // unchanged.
    bool writeSaved = true;
    OnDisk file = OnDisk::keyringFormat;
    int frozenCount = 0; // 0: no counter file
    // A total over the starts so far, not the number added by this one, because the directory is
    // kept between starts.
    int movedAside = 0;
    QString logged = {}; // a line that must appear, or empty
    // Overwrites the main file before the store opens but leaves its backup alone. In the table,
    // a=1 and then b=2 are saved, so the backup still holds the state with only a, and b is lost
    // on restore.
    bool damageMainFirst = false;
};

// One table row. Its starts share a directory and a keyring, so their order matters: what one
// start leaves behind is the input of the next.
struct Sequence
{
    // Becomes the end of the test's name, where GoogleTest accepts only letters, digits and
    // underscores and needs each name to be unique.
    const char* name;
    std::vector<Start> starts;
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter. Without it, a
// failure would show the raw bytes of the struct.
void PrintTo(const Sequence& sequence, std::ostream* os)
{
    *os << sequence.name;
}

class SecureStoreRestarts : public ::testing::TestWithParam<Sequence>
{
protected:
    QTemporaryDir home;
    // Two levels below the temporary directory, and neither exists at first, so the store has to
    // create the whole path itself.
    QString dir() const { return home.path() + QStringLiteral("/support/app"); }
    QString file() const { return dir() + QLatin1Char('/') + SecureFileStorage::kFileName; }

    QByteArray bytesOf(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Looks only at the first four bytes. A file that exists but is empty or cannot be read
    // therefore counts as localKeyFormat, and only a missing one as nothing.
    OnDisk formatOf(const QString& path) const
    {
        if (!QFile::exists(path))
            return OnDisk::nothing;
        return bytesOf(path).startsWith("QVS2") ? OnDisk::keyringFormat : OnDisk::localKeyFormat;
    }
    // A missing or empty counter file gives 0, and so does text that is not a number, since toInt
    // returns 0 when it fails.
    int frozenCount() const
    {
        const QByteArray text = bytesOf(file() + QStringLiteral(".frozen"));
        return text.isEmpty() ? 0 : text.toInt();
    }
    // Gives 0 while the directory does not exist yet. QDir::Hidden is there because entryList
    // would otherwise skip names that begin with a dot.
    int movedAside() const
    {
        return int(QDir(dir())
                       .entryList({SecureFileStorage::kFileName + QStringLiteral(".corrupt-*")},
                                  QDir::Files | QDir::Hidden)
                       .size());
    }
};

// Every start gets a new storage object, so nothing is carried over in its memory; only the
// directory and the fake keyring persist. The order within a start is fixed: set the keyring,
// damage the file if asked, open the store, read, write, then compare the disk and the log.
TEST_P(SecureStoreRestarts, KeepsOrRepairsTheStoreAcrossStarts)
{
    // Base64 turns these 32 bytes into 44 characters. The 31 bytes of the malformed key also give
    // 44, so only the decoded size tells the two apart.
    const QString keyringKey = QString::fromLatin1(QByteArray(32, 'k').toBase64());
    FakeKeyVault keyring;
    keyring.item = keyringKey;
    int step = 0;
    for (const Start& start : GetParam().starts) {
        SCOPED_TRACE(::testing::Message() << "start " << ++step);
        // Both switches are set again on every start, so an unavailable or forgetful keyring does
        // not affect the starts after it.
        keyring.available = start.keyring != Keyring::unavailable;
        keyring.keepsWrites = start.keyring != Keyring::forgetful;
        // An unavailable start matches none of these branches and leaves the item alone, as a
        // locked keyring would keep its key until it is back. A working start puts the first key
        // back, so the store finds a key there.
        if (start.keyring == Keyring::working)
            keyring.item = keyringKey;
        else if (start.keyring == Keyring::replaced)
            keyring.item = QString::fromLatin1(QByteArray(32, 'r').toBase64());
        else if (start.keyring == Keyring::malformed)
            keyring.item = QString::fromLatin1(QByteArray(31, 'm').toBase64());
        else if (start.keyring == Keyring::forgetful)
            keyring.item.reset();
        if (start.damageMainFirst) {
            // WriteOnly truncates, so nothing of the old store is left. The text begins with QVS2,
            // so it looks right by its first bytes and has to be rejected by what follows.
            QFile f(file());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("QVS2 not a store at all, just damaged bytes");
        }
        // Taken before the storage object exists, so the later comparison also catches a change
        // made while opening and not only one made by the refused write. It is empty if there is
        // no file.
        const QByteArray before = bytesOf(file());

        // Created before the store so that lines logged while opening are caught, and new for each
        // start so that a message from an earlier start cannot satisfy this one.
        LogCapture log;
        // The deleter does nothing because the keyring is a local variable of the test. It is
        // declared before the loop and so outlives each store that uses it.
        auto vault = std::shared_ptr<KeyVault>(&keyring, [](KeyVault*) {});
        SecureFileStorage store(dir(), vault);
        for (const auto& [key, expected] : start.reads)
            EXPECT_EQ(runTask(store.read(key)), expected) << key.toStdString();
        if (!start.write.isEmpty()) {
            const QStringList kv = start.write.split(QLatin1Char('='));
            if (start.writeSaved) {
                // With writeSaved left at true, a start after the store was moved aside must
                // accept a write again, as c=3 does in the first table row.
                EXPECT_NO_THROW(runTask(store.write(kv[0], kv[1])));
            } else {
                EXPECT_THROW(runTask(store.write(kv[0], kv[1])), SecureStorageError);
                EXPECT_EQ(bytesOf(file()), before) << "a frozen store must stay untouched";
                EXPECT_EQ(runTask(store.read(kv[0])), std::nullopt)
                    << "what was not saved is not kept either";
            }
        } else {
            // Opening the store happens on the first operation.
            runTask(store.read(QStringLiteral("nothing")));
        }

        EXPECT_EQ(formatOf(file()), start.file);
        EXPECT_EQ(frozenCount(), start.frozenCount);
        EXPECT_EQ(movedAside(), start.movedAside);
        // Matches a part of the joined log, so "(2/3)" is enough. A start without an expected line
        // makes no claim about what is logged.
        if (!start.logged.isEmpty()) {
            EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(start.logged))
                << log.lines().join('\n').toStdString();
        }
        for (const QString& line : log.lines())
            EXPECT_FALSE(line.contains(keyringKey)) << "no key in a log line";
    }
}

const QString a = QStringLiteral("a");
const QString b = QStringLiteral("b");
const QString c = QStringLiteral("c");
// An empty optional means that the key must be absent, which is not the same as holding an empty
// string.
const std::optional<QString> none;
const std::optional<QString> one = QStringLiteral("1");

// In the first row, two starts without the keyring count to 1 and 2 and refuse writes. A working
// start clears the count, so the next misses begin at 1 again, and the third in a row moves the
// store aside and saves c=3 in a new store with a local key. A store that began with a local key
// instead changes to the keyring format once the keyring works. The replaced row saves only once,
// so there is no backup to restore from and no main file remains.
INSTANTIATE_TEST_SUITE_P(
    Table, SecureStoreRestarts,
    ::testing::Values(
        Sequence{"FrozenTwiceThenKeyringBack_ThenThreeMissesMoveItAside",
                 {
                     {.keyring = Keyring::working, .reads = {{a, none}}, .write = "a=1"},
                     {.keyring = Keyring::unavailable,
                      .reads = {{a, none}},
                      .write = "b=2",
                      .writeSaved = false,
                      .frozenCount = 1,
                      .logged = "keychain key unavailable, store left as is (1/3)"},
                     {.keyring = Keyring::unavailable,
                      .write = "b=2",
                      .writeSaved = false,
                      .frozenCount = 2,
                      .logged = "(2/3)"},
                     {.keyring = Keyring::working, .reads = {{a, one}, {b, none}}},
                     {.keyring = Keyring::unavailable, .frozenCount = 1},
                     {.keyring = Keyring::unavailable, .frozenCount = 2},
                     {.keyring = Keyring::unavailable,
                      .reads = {{a, none}},
                      .write = "c=3",
                      .file = OnDisk::localKeyFormat,
                      .movedAside = 1,
                      .logged = "keychain key still unavailable, store moved aside"},
                 }},
        Sequence{
            "LocalKeyFileThenKeyringMovesTheStoreOver",
            {
                {.keyring = Keyring::unavailable,
                 .write = "a=1",
                 .file = OnDisk::localKeyFormat,
                 .logged = "keychain unavailable, store key kept in a local file: Object does not exist"},
                {.keyring = Keyring::unavailable, .reads = {{a, one}}, .file = OnDisk::localKeyFormat},
                {.keyring = Keyring::working,
                 .reads = {{a, one}},
                 .logged = "store moved to the keychain key"},
            }},
        Sequence{"ReplacedKeyringItemMovesTheStoreAside",
                 {
                     {.keyring = Keyring::working, .write = "a=1"},
                     {.keyring = Keyring::replaced,
                      .reads = {{a, none}},
                      .file = OnDisk::nothing,
                      .movedAside = 1,
                      .logged = "store could not be decrypted, moved aside"},
                 }},
        Sequence{"DamagedStoreRestoredFromBackup",
                 {
                     {.keyring = Keyring::working, .write = "a=1"},
                     {.keyring = Keyring::working, .write = "b=2"},
                     {.keyring = Keyring::working,
                      .reads = {{a, one}, {b, none}},
                      .logged = "main store unreadable, restored from backup",
                      .damageMainFirst = true},
                 }},
        Sequence{"KeyringThatForgetsOrHoldsGarbageIsNotUsed",
                 {
                     {.keyring = Keyring::forgetful,
                      .write = "a=1",
                      .file = OnDisk::localKeyFormat,
                      .logged = "keychain did not keep the key"},
                     {.keyring = Keyring::malformed,
                      .reads = {{a, one}},
                      .file = OnDisk::localKeyFormat,
                      .logged = "keychain key malformed, ignored"},
                 }}),
    [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

// Base of the tests that need a single situation rather than a table of starts. The directory and
// keyring are members, so they are still alive when the stores local to a test body are destroyed.
struct SecureStoreFixture : ::testing::Test
{
    QTemporaryDir home;
    FakeKeyVault keyring;
    QString dir() const { return home.path() + QStringLiteral("/app"); }
    QString file() const { return dir() + QLatin1Char('/') + SecureFileStorage::kFileName; }
    // Each call makes a separate shared_ptr that owns nothing. The member keyring stays the only
    // instance, so a reopened store sees the key that the first one left there.
    std::shared_ptr<KeyVault> vault()
    {
        return std::shared_ptr<KeyVault>(&keyring, [](KeyVault*) {});
    }
};

TEST_F(SecureStoreFixture, LocalKeyFileAndDirectoryAreForThisUserOnly)
{
    // Without a keyring the store writes its key to a local .key file, whose mode is checked
    // below.
    keyring.available = false;
    ASSERT_TRUE(QDir().mkpath(dir()));
    // These flags add up to 0755. Making the directory beforehand, readable by others, shows that
    // the store also tightens one that already exists and not only one it creates.
    ASSERT_TRUE(QFile::setPermissions(dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                 QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                 QFile::ExeOther));
    SecureFileStorage store(dir(), vault());
    runTask(store.write(QStringLiteral("access_token"), QStringLiteral("secret-token")));

    // The struct keyword is required because the function stat hides the type of the same name.
    // The empty braces zero the fields.
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(dir()).constData(), &info), 0);
    // st_mode also carries the file type, which the mask 0777 removes before the comparison.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const QString& path : {file(), file() + QStringLiteral(".key")}) {
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        EXPECT_EQ(info.st_mode & 0777, 0600u) << path.toStdString();
    }
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("secret-token"));
}

TEST_F(SecureStoreFixture, WritesCalledAtOnceCompleteInCallOrderAndAllReachTheFile)
{
    SecureFileStorage store(dir(), vault());
    std::vector<int> finished;
    std::vector<QCoro::Task<void>> running;
    // The captures live in the lambda object and not in the coroutine, so this object must stay in
    // scope until the tasks have finished. The number i is a parameter and is copied into the
    // coroutine's own frame.
    auto one = [&](int i) -> QCoro::Task<void> {
        co_await store.write(QStringLiteral("k%1").arg(i % 7), QString::number(i));
        finished.push_back(i);
    };
    // None of the writes is awaited here, so they are all called before the test waits for any
    // result. The 40 values share the seven keys k0 to k6, so a write out of order could leave an
    // older value in the file.
    for (int i = 0; i < 40; ++i)
        running.push_back(one(i));
    // Called last, so with operations run in call order its end means that the 40 writes before it
    // are done.
    runTask(store.remove(QStringLiteral("never-written")));
    ASSERT_EQ(finished.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(finished[size_t(i)], i);

    SecureFileStorage reopened(dir(), vault());
    // Expects the largest i up to 39 that falls on this key. For k = 5, (39 - 5) % 7 is 6, which
    // gives 33, and 33 % 7 is 5 again.
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(runTask(reopened.read(QStringLiteral("k%1").arg(k))), QString::number(39 - (39 - k) % 7));
}

TEST_F(SecureStoreFixture, ReadManyAnswersInTheOrderAskedAndSeesOnlyChangesCalledBeforeIt)
{
    SecureFileStorage store(dir(), vault());
    runTask(store.writeMany(
        {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}}));
    // Called together: the read runs after the first write, before the second.
    std::vector<QCoro::Task<void>> running;
    running.push_back(store.write(QStringLiteral("c"), QStringLiteral("3")));
    // Called between the two writes but awaited only after the second. It must therefore see c,
    // while d is still absent although its write has been called by the time the result is
    // fetched.
    QCoro::Task<QList<std::optional<QString>>> reading =
        store.readMany({QStringLiteral("c"), QStringLiteral("absent"), QStringLiteral("b"),
                        QStringLiteral("a"), QStringLiteral("d")});
    running.push_back(store.write(QStringLiteral("d"), QStringLiteral("4")));
    const QList<std::optional<QString>> values = runTask(std::move(reading));
    const QList<std::optional<QString>> expected = {QStringLiteral("3"), std::nullopt, QStringLiteral("2"),
                                                    QStringLiteral("1"), std::nullopt};
    EXPECT_EQ(values, expected);
    EXPECT_EQ(runTask(store.read(QStringLiteral("d"))), QStringLiteral("4"));
    EXPECT_TRUE(runTask(store.readMany({})).isEmpty());
}

TEST_F(SecureStoreFixture, RemovingAnAbsentKeyWritesNothing)
{
    SecureFileStorage store(dir(), vault());
    runTask(store.write(QStringLiteral("a"), QStringLiteral("1")));
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    // An open QFile cannot be opened again. Opening it anew by path also means that a file
    // replaced by a save would be the one read.
    f.close();
    runTask(store.remove(QStringLiteral("absent")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before); // a new save would have a fresh nonce
    runTask(store.remove(QStringLiteral("a")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("a"))), std::nullopt);
}

// The backup is the file as it was before the last save, and stays so when the
// file itself is damaged in place afterwards.
TEST_F(SecureStoreFixture, BackupHoldsTheFileAsItWasBeforeTheLastSave)
{
    const auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString backup = file() + QStringLiteral(".bak");
    SecureFileStorage store(dir(), vault());
    runTask(store.write(QStringLiteral("a"), QStringLiteral("1")));
    // The first save has no earlier version to keep, so it must not leave a backup.
    EXPECT_FALSE(QFile::exists(backup));
    const QByteArray first = bytesOf(file());
    runTask(store.write(QStringLiteral("b"), QStringLiteral("2")));
    const QByteArray second = bytesOf(file());
    EXPECT_EQ(bytesOf(backup), first);
    EXPECT_NE(second, first);

    QFile damaged(file());
    // ReadWrite does not truncate, so the bytes are changed inside the same file. A backup made as
    // a hard link would change along with it.
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    damaged.write("QVS2 damaged in place");
    damaged.close();
    EXPECT_EQ(bytesOf(backup), first) << "the backup must not share the file's bytes";
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(backup).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The backup is taken from the bytes on disk as they are at that moment, so the damage done
    // above moves into it.
    runTask(store.write(QStringLiteral("c"), QStringLiteral("3")));
    EXPECT_TRUE(bytesOf(backup).startsWith("QVS2 damaged in place"));
}

TEST_F(SecureStoreFixture, AFailedSaveIsReportedAndLogged)
{
    SecureFileStorage store(dir(), vault());
    runTask(store.write(QStringLiteral("a"), QStringLiteral("1")));
    // A directory where the next version would be written makes the save fail
    // (permissions would not, as the tests run as root).
    ASSERT_TRUE(QDir().mkpath(file() + QStringLiteral(".tmp")));
    // Starts after the successful write, and the lines are counted before the later failures, so
    // exactly one line belongs to this one failed save.
    LogCapture log;
    EXPECT_THROW(runTask(store.write(QStringLiteral("password"), QStringLiteral("hunter2"))),
                 SecureStorageError);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("failed to save store: ")));
    EXPECT_FALSE(log.lines()[0].contains(QStringLiteral("hunter2")));

    // The caller was told the value is not stored: it is not read back, and
    // a later save does not write it either. The same for several entries
    // and for a removal.
    EXPECT_EQ(runTask(store.read(QStringLiteral("password"))), std::nullopt);
    // Mixes a new key with a change to an existing one. After the failure x must be absent and a
    // must be 1 again, so both kinds of change have to be undone.
    QList<QPair<QString, QString>> entries{{QStringLiteral("x"), QStringLiteral("9")},
                                           {QStringLiteral("a"), QStringLiteral("changed")}};
    EXPECT_THROW(runTask(store.writeMany(entries)), SecureStorageError);
    EXPECT_THROW(runTask(store.remove(QStringLiteral("a"))), SecureStorageError);
    EXPECT_EQ(runTask(store.readMany({QStringLiteral("x"), QStringLiteral("a")})),
              (QList<std::optional<QString>>{std::nullopt, QStringLiteral("1")}));

    // A later operation still runs: one failure does not stop the queue.
    QDir(file() + QStringLiteral(".tmp")).removeRecursively();
    // This save works again and writes the store's current entries, so a change wrongly kept in
    // memory after a failure would now reach the file. The reopened store below reads from disk
    // and would show it.
    EXPECT_NO_THROW(runTask(store.write(QStringLiteral("b"), QStringLiteral("2"))));
    SecureFileStorage reopened(dir(), vault());
    EXPECT_EQ(runTask(reopened.read(QStringLiteral("password"))), std::nullopt);
    EXPECT_EQ(runTask(reopened.read(QStringLiteral("x"))), std::nullopt);
    EXPECT_EQ(runTask(reopened.read(QStringLiteral("a"))), QStringLiteral("1"));
    EXPECT_EQ(runTask(reopened.read(QStringLiteral("b"))), QStringLiteral("2"));
}

TEST_F(SecureStoreFixture, APurgeLeavesNoCopyOfWhatItRemovedInTheFileOrItsBackup)
{
    SecureFileStorage store(dir(), vault());
    runTask(store.write(QStringLiteral("refresh_token"), QStringLiteral("rt")));
    runTask(store.write(QStringLiteral("access_token"), QStringLiteral("at")));
    runTask(store.write(QStringLiteral("quorvanth_server_1"), QStringLiteral("pw")));
    runTask(store.write(QStringLiteral("device_id"), QStringLiteral("dev")));
    // The predicate returns true for the keys to remove, so only device_id stays. Before this call
    // the backup holds the three secrets but not device_id, as it dates from before the last
    // write. Finding dev in it afterwards shows that a purge renews the backup as well.
    runTask(store.purge([](const QString& key) { return key != QStringLiteral("device_id"); }));

    const QString backup = file() + QStringLiteral(".bak");
    for (const QString& path : {file(), backup}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(QFile::exists(path));
        // The backup opens on its own once the main file is gone.
        QDir probe(home.path() + QStringLiteral("/probe"));
        // Emptied for each path, so the copy stands alone under the main file's name, with no
        // other version beside it that could be read instead.
        probe.removeRecursively();
        ASSERT_TRUE(QDir().mkpath(probe.path()));
        ASSERT_TRUE(QFile::copy(path, probe.filePath(SecureFileStorage::kFileName)));
        // Uses the same keyring, since the copy can only be decrypted with the key it was saved
        // with.
        SecureFileStorage copy(probe.path(), vault());
        EXPECT_EQ(
            runTask(copy.readMany({QStringLiteral("refresh_token"), QStringLiteral("access_token"),
                                   QStringLiteral("quorvanth_server_1"), QStringLiteral("device_id")})),
            (QList<std::optional<QString>>{std::nullopt, std::nullopt, std::nullopt, QStringLiteral("dev")}));
    }
}

TEST_F(SecureStoreFixture, AStoreThatCannotOpenFailsEveryOperationWithTheSameError)
{
    QFile blocker(home.path() + QStringLiteral("/app"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the directory should be
    blocker.close();
    // Constructing the store does not fail here; the error appears with the first operation, which
    // is what opens it.
    SecureFileStorage store(dir(), vault());
    std::string first;
    try {
        runTask(store.read(QStringLiteral("a")));
    } catch (const SecureStorageError& e) {
        first = e.what();
    }
    // Also catches a first read that did not throw, because the text would then still be empty.
    EXPECT_FALSE(first.empty());
    try {
        runTask(store.write(QStringLiteral("a"), QStringLiteral("1")));
        ADD_FAILURE() << "write succeeded on a store that cannot open";
    } catch (const SecureStorageError& e) {
        EXPECT_EQ(std::string(e.what()), first);
    }
    try {
        runTask(store.readMany({QStringLiteral("a"), QStringLiteral("b")}));
        ADD_FAILURE() << "readMany succeeded on a store that cannot open";
    } catch (const SecureStorageError& e) {
        EXPECT_EQ(std::string(e.what()), first);
    }
}

} // namespace
