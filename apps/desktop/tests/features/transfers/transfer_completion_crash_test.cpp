// What a crash at any save of a completing download would leave behind.
// Every write the box makes to its journal is a point where the process may
// die with that record saved; a SQLite file system in front of the real one
// looks at the download folder at each of them.

#include "transfer_queue_fixture.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace quorvanth;
using namespace quorvanth::testing;
using bridge::FakeEngineApi;

namespace {

// Passes every call to the default file system and calls `onJournalWrite`
// before each write to a write-ahead log.
class JournalWriteProbe
{
public:
    // Becomes the default file system, so it has to be constructed before the databases it should
    // watch are opened: SQLite picks the file system when a connection opens.
    explicit JournalWriteProbe(std::function<void()> onJournalWrite)
        : m_onJournalWrite(std::move(onJournalWrite))
    {
        // The write hook finds the probe through this one static pointer, so one probe can exist
        // at a time.
        s_probe = this;
        m_real = sqlite3_vfs_find(nullptr);
        // Copies all entries of the real file system; with xOpen alone replaced below, calls such
        // as deleting a file go straight to the real functions.
        m_vfs = *m_real;
        m_vfs.zName = "journal-write-probe";
        m_vfs.pAppData = this;
        // SQLite allocates this many bytes for each open file. The block holds the File header
        // and, behind it, the real file system's own structure: with sizes of, say, 16 and 120
        // bytes, open() receives 136.
        m_vfs.szOsFile = int(sizeof(File)) + m_real->szOsFile;
        m_vfs.xOpen = &JournalWriteProbe::open;
        // The second argument makes this the default, used by connections that name no file
        // system.
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~JournalWriteProbe()
    {
        // Databases opened through the probe must be closed by now, since their files point into
        // m_methods. Registering the real file system again with 1 restores it as the default.
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(m_real, 1);
        s_probe = nullptr;
    }
    JournalWriteProbe(const JournalWriteProbe&) = delete;
    JournalWriteProbe& operator=(const JournalWriteProbe&) = delete;

private:
    struct File
    {
        sqlite3_file base;
        bool journal;
        // The real structure starts directly behind this header in the same allocation, which is
        // why szOsFile adds both sizes.
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };

    static File* self(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
    static sqlite3_file* real(sqlite3_file* f) { return self(f)->real(); }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* probe = static_cast<JournalWriteProbe*>(vfs->pAppData);
        File* f = self(file);
        // SQLite calls xClose on a file whose pMethods is set, even when opening failed. It stays
        // null until the real open has succeeded.
        f->base.pMethods = nullptr;
        // SQLite passes this flag for the write-ahead log itself, so writes to the main database
        // file do not trigger the callback.
        f->journal = (flags & SQLITE_OPEN_WAL) != 0;
        // The real xOpen gets its own sqlite3_vfs and its own part of the block, because it may
        // read private data from both.
        const int rc = probe->m_real->xOpen(probe->m_real, name, f->real(), flags, outFlags);
        if (rc != SQLITE_OK || !f->real()->pMethods)
            return rc;
        probe->wrap(f->real()->pMethods);
        f->base.pMethods = &probe->m_methods;
        return rc;
    }

    // Fills the shared method table once, from the first file opened. Each forwarder looks up the
    // real methods through the file it is given, so a file with a different real table still
    // reaches its own functions.
    void wrap(const sqlite3_io_methods* realMethods)
    {
        if (m_wrapped)
            return;
        m_wrapped = true;
        // The copy keeps iVersion, which tells SQLite which entries it may use. The functions are
        // then replaced, because the real ones would take the File header for their own structure.
        m_methods = *realMethods;
        m_methods.xClose = [](sqlite3_file* f) {
            const int rc = real(f)->pMethods->xClose(real(f));
            f->pMethods = nullptr;
            return rc;
        };
        m_methods.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
            return real(f)->pMethods->xRead(real(f), b, n, o);
        };
        m_methods.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
            // Runs before the write is passed on and on the thread that SQLite writes from. One
            // commit can take several writes, so the callback may run more than once for a single
            // save.
            if (self(f)->journal && s_probe)
                s_probe->m_onJournalWrite();
            return real(f)->pMethods->xWrite(real(f), b, n, o);
        };
        m_methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) {
            return real(f)->pMethods->xTruncate(real(f), n);
        };
        m_methods.xSync = [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); };
        m_methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) {
            return real(f)->pMethods->xFileSize(real(f), n);
        };
        m_methods.xLock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); };
        m_methods.xUnlock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); };
        m_methods.xCheckReservedLock = [](sqlite3_file* f, int* r) {
            return real(f)->pMethods->xCheckReservedLock(real(f), r);
        };
        m_methods.xFileControl = [](sqlite3_file* f, int op, void* a) {
            return real(f)->pMethods->xFileControl(real(f), op, a);
        };
        m_methods.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
        m_methods.xDeviceCharacteristics = [](sqlite3_file* f) {
            return real(f)->pMethods->xDeviceCharacteristics(real(f));
        };
        // The shared-memory entries exist from method version 2 on; WAL mode uses them to
        // coordinate its readers and writers. They need forwarding like the rest, since they too
        // receive the wrapped file.
        if (realMethods->iVersion >= 2) {
            m_methods.xShmMap = [](sqlite3_file* f, int pg, int sz, int ext, void volatile** p) {
                return real(f)->pMethods->xShmMap(real(f), pg, sz, ext, p);
            };
            m_methods.xShmLock = [](sqlite3_file* f, int o, int n, int fl) {
                return real(f)->pMethods->xShmLock(real(f), o, n, fl);
            };
            m_methods.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
            m_methods.xShmUnmap = [](sqlite3_file* f, int d) {
                return real(f)->pMethods->xShmUnmap(real(f), d);
            };
        }
        // Version 3 adds access through memory mapping, and a lower version has no such entries to
        // forward to.
        if (realMethods->iVersion >= 3) {
            m_methods.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
                return real(f)->pMethods->xFetch(real(f), o, n, p);
            };
            m_methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
                return real(f)->pMethods->xUnfetch(real(f), o, p);
            };
        }
    }

    // The entries in m_methods are plain C function pointers, so their lambdas cannot capture the
    // probe and reach it from here.
    static inline JournalWriteProbe* s_probe = nullptr;
    std::function<void()> m_onJournalWrite;
    sqlite3_vfs* m_real = nullptr;
    sqlite3_vfs m_vfs{};
    sqlite3_io_methods m_methods{};
    bool m_wrapped = false;
};

} // namespace

TEST(TransferCompletionCrashTest, NoSaveLeavesAPartialFileThatNoRecordNamesAnyMore)
{
    // The partial files in the download folder at each save, as a crash
    // right after that save would leave them.
    QList<QStringList> partialsAtSave;
    QString folder;
    // Declared before the fixture, so it is the default file system for databases the fixture
    // opens and is destroyed after the fixture. The callback uses the two lists above by
    // reference, so they are declared earlier still.
    JournalWriteProbe probe([&] {
        // Writes made while the fixture is being set up come before the folder is known. Without
        // this check, QDir with an empty path would list the current directory.
        if (!folder.isEmpty())
            partialsAtSave << QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files);
    });
    TransferQueueFixture f;
    folder = f.localDir();
    // The faked engine writes 100 bytes to the path it was given and reports the same count, so a
    // partial file really exists in the folder before the completion starts.
    f.engine->answerWith(QStringLiteral("downloadFileTracked"), [](const FakeEngineApi::Call& call) {
        TransferQueueFixture::writeFile(call.args.value("localPath").toString(), 100);
        return FakeEngineApi::Answer{quint64(100), nullptr};
    });
    auto& q = f.make();
    const TransferModel t = f.download(QStringLiteral("a.bin"), 100);
    q.enqueue(t);
    ASSERT_TRUE(f.until([&] { return f.find(t.id)->status == TransferStatus::completed; }));
    ASSERT_EQ(f.find(t.id)->status, TransferStatus::completed);
    const auto saved = f.saved();
    ASSERT_TRUE(saved);
    ASSERT_EQ((*saved)[0]["status"], "completed");
    EXPECT_TRUE((*saved)[0]["partialPath"].is_null());
    // The last saves are the completion's: a partial file left beside them
    // would belong to no record, and nothing would ever remove it.
    ASSERT_FALSE(partialsAtSave.isEmpty());
    // Earlier entries may rightly list the .part file, because the download still needs it then.
    // Just the last write is held to an empty list.
    EXPECT_EQ(partialsAtSave.last(), QStringList()) << "saves seen: " << partialsAtSave.size();
    EXPECT_TRUE(QFile::exists(f.local(QStringLiteral("a.bin"))));
}
