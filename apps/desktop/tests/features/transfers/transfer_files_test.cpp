/*
 * Checks on real files in temporary folders how free names are chosen, how a download gets its
 * partial file, how that file reaches its final name and how it is recognised afterwards.
 * createPartial returns a path together with an identity, and the later calls take both, so that
 * another file under the same name is not mistaken for the transfer's own. Foreign files are
 * placed at the names about to be used and read back at the end, which reveals any overwriting.
 */
#include "features/transfers/services/transfer_files.h"
#include "features/transfers/services/transfer_files_testing.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <system_error>

namespace quorvanth {
namespace {

// Truncates an existing file in place instead of making a new one, so a partial file can be filled
// and still match its identity. A failed ASSERT_TRUE leaves this helper alone; the calling test
// goes on.
void write(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

QByteArray read(const QString& path)
{
    QFile f(path);
    // The marker text keeps a missing file apart from an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(TransferFilesTest, UniqueNamesKeepTheLastExtensionAndNeverSubstituteInsideNames)
{
    struct Case
    {
        const char* name;
        QStringList taken;
        const char* expected;
    };
    // The number goes before the last dot, but a leading dot starts no extension: ".bashrc" gets
    // it at the end. A number already in the name is not counted up, so "a (1).txt" becomes "a (1)
    // (1).txt". The "%1" case fails if the name is used as a format string.
    const std::vector<Case> cases{
        {"a.txt", {}, "a.txt"},
        {"a.txt", {"a.txt"}, "a (1).txt"},
        {"a.txt", {"a.txt", "a (1).txt"}, "a (2).txt"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
        {".bashrc", {".bashrc"}, ".bashrc (1)"},
        {".config.json", {".config.json"}, ".config (1).json"},
        {"noext", {"noext", "noext (1)"}, "noext (2)"},
        {"100%20off %1.txt", {"100%20off %1.txt"}, "100%20off %1 (1).txt"},
        {"a (1).txt", {"a (1).txt"}, "a (1) (1).txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, since files of an earlier case would count as taken names.
        QTemporaryDir dir;
        for (const QString& name : c.taken)
            write(dir.filePath(name), "x");
        EXPECT_EQ(TransferFiles::uniquePath(dir.filePath(QString::fromUtf8(c.name))),
                  dir.filePath(QString::fromUtf8(c.expected)));
    }
}

TEST(TransferFilesTest, APartialFileIsCreatedOnlyWhereNoOtherFileIs)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("f.bin");
    write(TransferFiles::partPath(target, "17"), "someone else's");
    // The plain name for transfer 17 is occupied, so the partial file moves on to the suffix "-1"
    // and the foreign content stays.
    const auto partial = TransferFiles::createPartial(target, "17");
    EXPECT_EQ(partial.path, target + ".17-1.part");
    EXPECT_EQ(read(TransferFiles::partPath(target, "17")), "someone else's");
    EXPECT_EQ(TransferFiles::ownPartialSize(partial.path, partial.identity), 0);
    // The same name for another file is no longer this transfer's.
    write(dir.filePath("other"), "abc");
    // Uses the C rename because it replaces an existing target, which QFile::rename refuses to do.
    // The path stays the same while the file behind it becomes another one.
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("other")).constData(),
                       QFile::encodeName(partial.path).constData()),
              0);
    EXPECT_FALSE(TransferFiles::ownPartialSize(partial.path, partial.identity));
    // Has to compare the identity before deleting; going by the path alone would remove the
    // foreign "abc".
    TransferFiles::removeOwnPartial(partial.path, partial.identity);
    EXPECT_EQ(read(partial.path), "abc");
}

TEST(TransferFilesTest, TheFinalNameNeverReplacesAFileEvenWithoutHardLinks)
{
    // With 0 the real link call is used. The other values are error codes with which linking is
    // refused, forcing the other way of placing the file.
    for (const int refused : {0, EPERM, EXDEV, ENOTSUP}) {
        SCOPED_TRACE(refused);
        // Where links are refused, another program creates the chosen name
        // just before the file is moved there.
        if (refused)
            TransferFiles::setLinkForTesting([refused, raced = false](const char*, const char* to) mutable {
                QFile racer(QFile::decodeName(to));
                if (!raced && racer.open(QIODevice::WriteOnly))
                    racer.write("racer");
                raced = true;
                // Set after the file operations above, which may change errno themselves.
                errno = refused;
                return -1;
            });
        QTemporaryDir dir;
        const QString target = dir.filePath("r.txt");
        write(target, "old");
        write(dir.filePath("r (1).txt"), "older");
        const auto partial = TransferFiles::createPartial(target, "5");
        write(partial.path, "new");
        const QString placed = TransferFiles::linkIntoPlace(partial.path, target, false);
        TransferFiles::removeOwnPartial(partial.path, partial.identity);
        // The replacement is not tied to an object, so it would stay in force for the next round
        // and for later tests.
        TransferFiles::setLinkForTesting({});
        // "r.txt" and "r (1).txt" are taken, so the first choice is "r (2).txt". Where linking is
        // refused, the racer has just occupied that name, and the file must end up at "r (3).txt".
        EXPECT_EQ(placed, dir.filePath(refused ? "r (3).txt" : "r (2).txt"));
        EXPECT_EQ(read(target), "old");
        EXPECT_EQ(read(dir.filePath("r (1).txt")), "older");
        if (refused) {
            EXPECT_EQ(read(dir.filePath("r (2).txt")), "racer");
        }
        EXPECT_EQ(read(placed), "new");
        EXPECT_FALSE(QFile::exists(partial.path));
    }
}

TEST(TransferFilesTest, ACompletedCopyIsFoundByItsIdentityUnderAnyName)
{
    QTemporaryDir dir;
    const auto partial = TransferFiles::createPartial(dir.filePath("c.txt"), "9");
    write(partial.path, "done");
    write(dir.filePath("c.txt"), "other");
    // "c.txt" exists but is a different file, and the partial file does not count as its own
    // completed copy.
    EXPECT_FALSE(TransferFiles::findCompletedCopy(partial.path, partial.identity));
    const QString placed = TransferFiles::linkIntoPlace(partial.path, dir.filePath("c.txt"), false);
    // A hard link leaves the partial name in place, so the same file has two names until the
    // partial one is removed.
    EXPECT_TRUE(TransferFiles::hasSecondName(partial.path));
    EXPECT_EQ(TransferFiles::findCompletedCopy(partial.path, partial.identity), placed);
    QFile::remove(partial.path);
    // The lookup must still work with the partial name gone, as its identity is enough to find the
    // file in the folder.
    EXPECT_EQ(TransferFiles::findCompletedCopy(partial.path, partial.identity), placed);
}

TEST(TransferFilesTest, AnUnrecordedPartialFileIsRecognisedOnlyByItsCreator)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("u.bin");
    // Another file took the first name; the transfer's own file has "-1".
    write(TransferFiles::partPath(target, "21"), "foreign");
    const auto own = TransferFiles::createPartial(target, "21");
    const auto found = TransferFiles::findOwnUnrecordedPartial(target, "21");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, own.path);
    EXPECT_EQ(found->identity, own.identity);
    // "2" is the beginning of "21", so the search must match the whole id and not a prefix.
    EXPECT_FALSE(TransferFiles::findOwnUnrecordedPartial(target, "2"));
    write(TransferFiles::partPath(target, "22"), "foreign");
    // The foreign file has exactly the name transfer 22 would use first, so a matching name alone
    // must not be accepted.
    EXPECT_FALSE(TransferFiles::findOwnUnrecordedPartial(target, "22"));
}

} // namespace
} // namespace quorvanth
