/*
 * Exercises folder bookmarks, the write probe, the private cache directory and bounded file
 * reading against real files in temporary directories. In the fixture, remember() puts a path and
 * its bookmark into the settings box and reopen() works from that stored entry, so the two share
 * state through the box and the order of calls matters. Time comes from a ManualClock, which makes
 * generated file names predictable and lets a test step past the cleanup interval. The cache tests
 * set file times by hand as well, because the file system does not follow that clock.
 */
#include "core/storage/key_value_box_store.h"
#include "core/utils/clock.h"
#include "features/browser/services/file_preview_service.h"
#include "features/browser/services/folder_access.h"
#include "features/browser/services/folder_access_backend.h"
#include "features/browser/services/private_cache_dir.h"
#include "support/log_capture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace quorvanth;
using quorvanth::testing::LogCapture;

namespace {

// Members are built in the order they are declared and destroyed in reverse, so the directory must
// come before the store inside it, and FolderAccess last, after everything it is given.
class FolderAccessTest : public ::testing::Test
{
protected:
    QString folder(const QString& name)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1767323045000000);
    KeyValueBoxStore boxes{dir.filePath("boxes")};
    // Aliasing an empty shared_ptr gives a pointer that owns nothing: the box belongs to the
    // store, and deleting it through this pointer would be wrong. It is valid only while boxes
    // lives.
    std::shared_ptr<KeyValueBox> settings{std::shared_ptr<void>(), &boxes.openBox("settings")};
    std::shared_ptr<FolderAccessBackend> backend = std::make_shared<FolderAccessBackend>();
    FolderAccess access{backend, settings, clock};
};

} // namespace

TEST_F(FolderAccessTest, RememberedFolderReopensAsItsCanonicalPath)
{
    const QString real = folder("downloads");
    const QString viaLink = dir.filePath("link");
    ASSERT_TRUE(QFile::link(real, viaLink));
    // The trailing slash is deliberate: the stored path keeps the text exactly as given, while
    // reopening yields the resolved target without link or slash.
    access.remember(viaLink + "/");
    const auto stored = settings->get(FolderAccess::kBookmarkKey);
    ASSERT_TRUE(stored && stored->is_object());
    EXPECT_EQ((*stored)["path"], (viaLink + "/").toStdString());
    EXPECT_EQ(access.reopen(), QDir(real).canonicalPath());
    // The list holds one entry, so reopening opened the folder once and by its canonical path, not
    // by the link.
    EXPECT_EQ(backend->opened(), QStringList{QDir(real).canonicalPath()});
}

TEST_F(FolderAccessTest, MovedOrReplacedFolderIsStaleAndRememberedAfresh)
{
    struct Case
    {
        const char* what;
        std::function<void(const QString& path)> change;
    };
    const std::vector<Case> cases{
        {"moved away", [&](const QString& p) { ASSERT_TRUE(QDir().rename(p, p + "-moved")); }},
        {"replaced by another folder",
         [&](const QString& p) {
             // Made while the first still exists, so it cannot reuse its inode.
             const QString other = folder("other");
             ASSERT_TRUE(QDir().rename(p, p + "-old"));
             ASSERT_TRUE(QDir().rename(other, p));
         }},
        {"removed", [&](const QString& p) { ASSERT_TRUE(QDir(p).removeRecursively()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder("d");
        // The bookmark is taken before the change, and opening it at once shows that it is not
        // stale to begin with; otherwise the later check would prove nothing.
        const QByteArray bookmark = backend->bookmark(path);
        EXPECT_FALSE(backend->open(bookmark).stale);
        c.change(path);
        const FolderAccessOpened opened = backend->open(bookmark);
        EXPECT_TRUE(opened.stale);
        // The expected path is built from the parent directory, because canonicalPath() of a
        // folder that has been moved or removed is empty.
        EXPECT_EQ(opened.path, QDir(dir.path()).canonicalPath() + "/d");
        // Leftovers such as "d-moved" or a replaced "d" would leak into the next case, so the
        // whole temporary directory is emptied and made again under the same path.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    // Through FolderAccess: a replaced folder gets a fresh bookmark, which is
    // no longer stale.
    const QString path = folder("dl");
    access.remember(path);
    const auto before = settings->get(FolderAccess::kBookmarkKey);
    // As in the table above, the second folder is made before the first is renamed, so the two
    // differ in inode although they end up under the same path.
    const QString other = folder("dl2");
    QDir().rename(path, path + "-old");
    QDir().rename(other, path);
    EXPECT_EQ(access.reopen(), QDir(path).canonicalPath());
    EXPECT_NE(settings->get(FolderAccess::kBookmarkKey), before);
    // The settings entry keeps the bookmark as Base64 text, while the backend takes raw bytes, so
    // it has to be decoded before it is opened.
    const auto fresh = QByteArray::fromBase64(QByteArray::fromStdString(
        (*settings->get(FolderAccess::kBookmarkKey))["bookmark"].get<std::string>()));
    EXPECT_FALSE(backend->open(fresh).stale);
}

TEST_F(FolderAccessTest, ChannelErrorsAndBadStoredEntries)
{
    struct Case
    {
        const char* what;
        QString method;
        QVariant argument;
        QString code;
    };
    // The codes separate a wrong type from wrong content: a text bookmark is BAD_ARGS, while a
    // byte array that cannot be resolved is RESOLVE_FAILED.
    const std::vector<Case> cases{
        {"bookmark without a path", "bookmark", QVariantMap{}, "BAD_ARGS"},
        {"bookmark with a number", "bookmark", QVariantMap{{"path", 42}}, "BAD_ARGS"},
        {"bookmark without an argument", "bookmark", QVariant(), "BAD_ARGS"},
        {"bookmark of a missing folder", "bookmark", QVariantMap{{"path", dir.filePath("none")}},
         "BOOKMARK_FAILED"},
        {"open with text", "open", QVariantMap{{"bookmark", "text"}}, "BAD_ARGS"},
        {"open with random bytes", "open", QVariantMap{{"bookmark", QByteArray("\x01\x02garbage")}},
         "RESOLVE_FAILED"},
        {"another method", "delete", QVariantMap{}, "NOT_IMPLEMENTED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            backend->call(c.method, c.argument);
            // Reached only when the call returns normally, so a missing error fails the case
            // instead of passing unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const FolderAccessError& e) {
            EXPECT_EQ(e.code(), c.code);
        }
    }

    LogCapture log;
    EXPECT_FALSE(access.reopen()) << "nothing stored";
    // The entry has both keys, but the bookmark is a number where Base64 text belongs. Reopening
    // must treat it like no entry at all, without a log line.
    settings->put(FolderAccess::kBookmarkKey, KeyValueBox::Value{{"path", "/x"}, {"bookmark", 7}});
    EXPECT_FALSE(access.reopen());
    EXPECT_TRUE(log.lines().isEmpty()) << "ignored without a call";
    const auto kept = settings->get(FolderAccess::kBookmarkKey);
    access.remember(dir.filePath("none"));
    // A failed remember() leaves the previous entry untouched, here even a malformed one, and
    // reports the failure with a single log line.
    EXPECT_EQ(settings->get(FolderAccess::kBookmarkKey), kept);
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().value(0).startsWith("No bookmark for "));
}

TEST_F(FolderAccessTest, CanWriteTable)
{
    const QString writable = folder("w");
    const QString aFile = dir.filePath("file");
    // Opening for writing creates the empty file; the temporary QFile closes it at the end of the
    // statement.
    QFile(aFile).open(QIODevice::WriteOnly);
    // The probe's name is known from the clock: a planted link there must not
    // be followed or removed.
    const QString trapped = folder("trap");
    const QString victim = dir.filePath("victim");
    // The clock is not advanced in this test, so canWrite() arrives at the same name, ending in
    // 1767323045000000.
    const QString probe = trapped + "/.quorvanth-write-test-" + QString::number(clock->nowMicros());
    // The link dangles, as the victim is never created. Following it while creating the probe
    // would make the victim appear, which the check at the end looks for.
    ASSERT_TRUE(QFile::link(victim, probe));
    struct Case
    {
        const char* what;
        QString path;
        bool expected;
    };
    // The /proc row does not depend on permissions: new files are refused there even to root, so
    // it holds whichever user runs the tests.
    const std::vector<Case> cases{
        {"writable folder", writable, true},
        {"with a trailing slash", writable + "/", true},
        {"missing folder", dir.filePath("missing"), false},
        {"a file", aFile, false},
        {"read-only file system", "/proc", false},
        {"planted probe name", trapped, false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(access.canWrite(c.path), c.expected);
    }
    // The probe's name starts with a dot, so without QDir::Hidden a probe left behind would go
    // unnoticed.
    EXPECT_TRUE(QDir(writable).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(victim)) << "the link was not followed";
    // exists() follows links and is false for a dangling one, so only isSymLink() can tell that
    // the link itself is still there.
    EXPECT_TRUE(QFileInfo(probe).isSymLink()) << "the planted link was left alone";
}

TEST(PrivateCacheDir, MadePrivateAndRefusedWhenNotOurs)
{
    QTemporaryDir dir;
    auto clock = std::make_shared<ManualClock>(1767323045000000);
    const QString root = dir.filePath("a/b/files");
    PrivateCacheDir cache(root, clock);
    cache.ensure();
    // Qt's permission flags are hexadecimal digits, not octal: 0x0070 covers the group and 0x0007
    // others.
    EXPECT_EQ(QFileInfo(root).permissions() & 0x0077, 0) << "no access for group or others";
    ::chmod(QFile::encodeName(root).constData(), 0755);
    // The directory now exists with mode 0755, so this call has to tighten it back to 0700 rather
    // than accept it as found.
    cache.ensure();
    struct stat st
    {
    };
    ::stat(QFile::encodeName(root).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Another user's directory, or a link in its place, is refused.
    const QString foreign = dir.filePath("foreign");
    QDir().mkpath(foreign);
    // Giving a directory to another user needs root, so this part runs only then.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        EXPECT_THROW(PrivateCacheDir(foreign, clock).ensure(), PrivateCacheError);
    }
    const QString link = dir.filePath("link");
    QFile::link(root, link);
    // The link points to the directory accepted above, so the refusal can only be due to the link.
    EXPECT_THROW(PrivateCacheDir(link, clock).ensure(), PrivateCacheError);
}

TEST(PrivateCacheDir, ExclusiveFilesKeysAndCleanup)
{
    QTemporaryDir dir;
    auto clock = std::make_shared<ManualClock>(1767323045000000);
    PrivateCacheDir cache(dir.filePath("files"), clock);
    cache.ensure();
    // A name planted in advance is never reused.
    const QString planted = cache.root() + "/quorvanth_edit_1767323045000_a.txt";
    QFile::link(dir.filePath("elsewhere"), planted);
    const QString made = cache.createExclusive("quorvanth_edit", "a.txt");
    EXPECT_NE(made, planted);
    EXPECT_TRUE(QFileInfo(made).isFile());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("elsewhere")));
    // A file name that would climb out of the cache directory is refused with an error, not
    // trimmed to its last part.
    EXPECT_THROW(cache.createExclusive("quorvanth_edit", "../x"), PrivateCacheError);

    // Equal file names must not share a preview file: the path differs with the remote folder and
    // also with the first argument, yet keeps the file's extension.
    EXPECT_NE(cache.previewPath("s1", "/a/readme.txt", "readme.txt"),
              cache.previewPath("s1", "/b/readme.txt", "readme.txt"));
    EXPECT_NE(cache.previewPath("s1", "/a/readme.txt", "readme.txt"),
              cache.previewPath("s2", "/a/readme.txt", "readme.txt"));
    EXPECT_TRUE(cache.previewPath("s1", "/a/readme.txt", "readme.txt").endsWith(".txt"));

    // Files are dated by the file system: age one of them by two hours.
    const QString old = cache.createExclusive("quorvanth_new", "old.txt");
    // The file times are derived from the manual clock, since the real time at which the files
    // were made has no fixed relation to it.
    const qint64 nowSeconds = clock->nowMicros() / 1000000;
    struct utimbuf times
    {
        nowSeconds - 7200, nowSeconds - 7200
    };
    ::utime(QFile::encodeName(old).constData(), &times);
    struct utimbuf fresh
    {
        nowSeconds - 60, nowSeconds - 60
    };
    ::utime(QFile::encodeName(made).constData(), &fresh);
    EXPECT_TRUE(cache.cleanupIfDue());
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(made));
    ::utime(QFile::encodeName(made).constData(), &times);
    // The file is now well over two hours old by this clock, yet it stays: the interval since the
    // last cleanup decides first, and 29 minutes is too short. One more minute makes exactly 30,
    // which counts as due.
    clock->advance(std::chrono::minutes(29));
    EXPECT_FALSE(cache.cleanupIfDue()) << "at most every 30 minutes";
    EXPECT_TRUE(QFileInfo::exists(made));
    clock->advance(std::chrono::minutes(1));
    EXPECT_TRUE(cache.cleanupIfDue());
    EXPECT_FALSE(QFileInfo::exists(made));
}

TEST(FilePreviewService, ImagesDecodeWithinTheAllocationLimitAndTextIsRead)
{
    QImage small(4, 4, QImage::Format_ARGB32);
    small.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    EXPECT_TRUE(FilePreviewService::decodeImage(png));
    const QByteArray bomb = QByteArray::fromHex(
        "89504e470d0a1a0a0000000d494844520000ea600000ea60080600000080d275420000001149444154789c6360"
        "1805a360140c77000003e80001b3a6d3460000000049454e44ae426082");
    EXPECT_FALSE(FilePreviewService::decodeImage(bomb));

    QTemporaryDir dir;
    QFile text(dir.filePath("t"));
    text.open(QIODevice::WriteOnly);
    text.write(QByteArray(11, 'x'));
    // Closing flushes the 11 bytes to disk; readLimited() opens the file by name and would
    // otherwise see it shorter.
    text.close();
    EXPECT_EQ(FilePreviewService::readLimited(text.fileName(), 11)->size(), 11);
    // A file over the limit gives no result at all, not its first 10 bytes; the limit itself is
    // still allowed.
    EXPECT_FALSE(FilePreviewService::readLimited(text.fileName(), 10)) << "longer than its listed size";
}
