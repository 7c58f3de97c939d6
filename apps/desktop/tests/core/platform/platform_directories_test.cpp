/*
 * Checks where the application keeps its data and temporary files, and that those directories are
 * open to their owner alone. The fixture points the XDG variables at a fresh directory, so paths
 * can be compared exactly and the user's own files stay untouched. Permissions are read back from
 * the file system, and a path that cannot be made private must raise an error.
 */
#include "core/platform/platform_directories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quorvanth;

namespace {

// Reads the entry itself through lstat, so a symlink is not followed to its target. The mask drops
// the file type but keeps the setuid, setgid and sticky bits, so a comparison with 0700 also rules
// those out.
mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// Points the XDG variables at a fresh directory for one test.
class PlatformDirectoriesTest : public ::testing::Test
{
protected:
    // The environment belongs to the whole process, so the old values are saved before the body
    // overwrites them, and the destructor puts them back.
    PlatformDirectoriesTest() : m_savedData(qgetenv("XDG_DATA_HOME")), m_savedCache(qgetenv("XDG_CACHE_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/data")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/cache")));
    }
    ~PlatformDirectoriesTest() override
    {
        qputenv("XDG_DATA_HOME", m_savedData);
        qputenv("XDG_CACHE_HOME", m_savedCache);
    }

    QString home() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    QByteArray m_savedData;
    QByteArray m_savedCache;
};

TEST_F(PlatformDirectoriesTest, FollowTheXdgDirectories)
{
    EXPECT_EQ(PlatformDirectories::documentsDirectory(), home() + QStringLiteral("/data"));
    EXPECT_EQ(PlatformDirectories::boxDirectory(), home() + QStringLiteral("/data/quorvanth"));

    const QString support = PlatformDirectories::applicationSupportDirectory();
    EXPECT_EQ(support, home() + QStringLiteral("/data/quorvanth"));
    EXPECT_EQ(modeOf(support), 0700u);
    // The parent did not exist either, and it must be created just as private as the directory
    // inside it.
    EXPECT_EQ(modeOf(home() + QStringLiteral("/data")), 0700u);
}

TEST_F(PlatformDirectoriesTest, TemporaryDirectoryIsPrivate)
{
    const QString tmp = PlatformDirectories::temporaryDirectory();
    EXPECT_EQ(tmp, home() + QStringLiteral("/cache/quorvanth/tmp"));
    EXPECT_TRUE(QFileInfo(tmp).isDir());
    EXPECT_EQ(modeOf(tmp), 0700u);

    // A directory that was opened up is made private again.
    ASSERT_EQ(::chmod(QFile::encodeName(tmp).constData(), 0755), 0);
    EXPECT_EQ(PlatformDirectories::temporaryDirectory(), tmp);
    EXPECT_EQ(modeOf(tmp), 0700u);
}

TEST_F(PlatformDirectoriesTest, TemporaryDirectoryRefusesASymlink)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/cache/quorvanth")));
    // The link leads to a real directory, so a check that followed links would accept it. The call
    // must throw instead of using a place outside the cache.
    ASSERT_TRUE(QFile::link(elsewhere.path(), home() + QStringLiteral("/cache/quorvanth/tmp")));
    EXPECT_THROW(PlatformDirectories::temporaryDirectory(), PlatformDirectoryError);
}

TEST_F(PlatformDirectoriesTest, EnsurePrivateDirectoryFailsWhereAFileIsInTheWay)
{
    QFile file(home() + QStringLiteral("/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THROW(PlatformDirectories::ensurePrivateDirectory(file.fileName()), PlatformDirectoryError);
    // Here the obstacle is a parent: nothing can be created below a regular file.
    EXPECT_THROW(PlatformDirectories::ensurePrivateDirectory(file.fileName() + QStringLiteral("/below")),
                 PlatformDirectoryError);
}

} // namespace
