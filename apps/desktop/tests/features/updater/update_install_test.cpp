// Installing: a hostile archive installs nothing, a tree the user cannot
// write takes the manual route; both leave the running tree as it was.
#include "features/updater/services/update_error.h"
#include "features/updater/services/update_service.h"

#include "core/utils/clock.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace quorvanth;
using quorvanth::testing::runTask;

namespace {

struct Entry
{
    std::string name;
    mode_t type = AE_IFREG;
    std::string content; // a file's bytes, or a link's target
};

void writeTarXz(const QString& path, const std::vector<Entry>& entries)
{
    archive* out = archive_write_new();
    archive_write_set_format_pax_restricted(out);
    archive_write_add_filter_xz(out);
    ASSERT_EQ(archive_write_open_filename(out, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.type == AE_IFDIR || e.name.starts_with("bin/") ? 04755 : 0644);
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry, e.content.c_str());
        if (e.type == AE_IFREG && e.content.rfind("hardlink:", 0) == 0) {
            archive_entry_set_hardlink(entry, e.content.substr(9).c_str());
        } else if (e.type == AE_IFREG) {
            archive_entry_set_size(entry, la_int64_t(e.content.size()));
        }
        archive_write_header(out, entry);
        if (e.type == AE_IFREG && !e.content.empty() && e.content.rfind("hardlink:", 0) != 0)
            archive_write_data(out, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(out);
    archive_write_free(out);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct InstallFixture : ::testing::Test
{
    QTemporaryDir dir;
    QString prefix = dir.filePath(QStringLiteral("prefix"));
    QString tree = prefix + QStringLiteral("/quorvanth");
    QString downloads = dir.filePath(QStringLiteral("updates"));
    QString outside = dir.filePath(QStringLiteral("outside"));
    QStringList opened;
    QStringList started;

    void SetUp() override
    {
        for (const QString& path :
             {tree + "/bin", tree + "/lib", tree + "/share/quorvanth", downloads, outside})
            QDir().mkpath(path);
        QFile file(tree + "/bin/quorvanth");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho 0.1.0\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile marker(tree + "/share/quorvanth/install-marker");
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }

    std::unique_ptr<UpdateService> make()
    {
        UpdateService::Options options;
        options.apiBase = QUrl(QStringLiteral("https://127.0.0.1:1/api"));
        options.currentVersion = QStringLiteral("0.1.0");
        options.downloadDirectory = downloads;
        options.installDirectory = tree;
        options.openFolder = [this](const QString& folder) {
            opened << folder;
            return true;
        };
        options.startDetached = [this](const QString& program, const QStringList&) {
            started << program;
            return true;
        };
        options.quit = [](int) {};
        return std::make_unique<UpdateService>(std::make_shared<ManualClock>(), options);
    }

    // Puts the archive where a verified download would be.
    UpdateInfo downloaded(const std::vector<Entry>& entries)
    {
        UpdateInfo info;
        info.version = QStringLiteral("0.2.0");
        info.currentVersion = QStringLiteral("0.1.0");
        info.downloadUrl = QStringLiteral("https://127.0.0.1:1/api/updates/files/q.tar.xz");
        const QString path = downloads + QStringLiteral("/q.tar.xz");
        writeTarXz(path, entries);
        info.sha256Checksum = UpdateService::sha256OfFile(path);
        return info;
    }

    QString installError(UpdateService& service, const UpdateInfo& info)
    {
        try {
            runTask(service.installUpdate(info));
        } catch (const UpdateError& e) {
            return e.text();
        }
        return QStringLiteral("<installed>");
    }

    void expectRunningTreeIntact()
    {
        EXPECT_EQ(readAll(tree + "/bin/quorvanth"), QByteArray("#!/bin/sh\necho 0.1.0\n"));
        EXPECT_FALSE(QFileInfo::exists(tree + ".update"));
        EXPECT_FALSE(QFileInfo::exists(tree + ".old"));
        EXPECT_TRUE(QDir(outside).isEmpty());
        EXPECT_TRUE(started.isEmpty());
    }
};

const std::vector<Entry> kGoodTree = {
    {"bin/", AE_IFDIR, ""},
    {"bin/quorvanth", AE_IFREG, "#!/bin/sh\necho 0.2.0\n"},
    {"lib/libq.so.1", AE_IFREG, "elf"},
    {"lib/libq.so", AE_IFLNK, "libq.so.1"},
    {"share/quorvanth/install-marker", AE_IFREG, "marker"},
};

TEST_F(InstallFixture, HostileArchivesInstallNothing)
{
    const std::string out = outside.toStdString();
    struct Case
    {
        const char* name;
        std::vector<Entry> extra;
    };
    const std::vector<Case> cases = {
        {"climbs with ..", {{"../x", AE_IFREG, "x"}}},
        {"climbs inside a path", {{"bin/../../x", AE_IFREG, "x"}}},
        {"absolute path", {{out + "/abs", AE_IFREG, "x"}}},
        {"symlink to an absolute path", {{"lib/out", AE_IFLNK, out}, {"lib/out/x", AE_IFREG, "x"}}},
        {"symlink climbing out", {{"lib/up", AE_IFLNK, "../../outside"}, {"lib/up/x", AE_IFREG, "x"}}},
        {"lone symlink to an absolute path", {{"lib/etc", AE_IFLNK, "/etc"}}},
        {"lone symlink climbing out", {{"lib/a/up", AE_IFLNK, "../../.."}}},
        {"write through an in-tree link", {{"lib/here", AE_IFLNK, "."}, {"lib/here/x", AE_IFREG, "x"}}},
        {"hard link", {{"lib/h", AE_IFREG, "hardlink:../../outside/h"}}},
        {"device", {{"lib/dev", AE_IFCHR, ""}}},
        {"fifo", {{"lib/fifo", AE_IFIFO, ""}}},
    };
    auto service = make();
    for (const Case& c : cases) {
        std::vector<Entry> entries = kGoodTree;
        entries.insert(entries.end(), c.extra.begin(), c.extra.end());
        const UpdateInfo info = downloaded(entries);
        const QString error = installError(*service, info);
        EXPECT_TRUE(error.startsWith(QStringLiteral("Exception: ")) && error != "<installed>")
            << c.name << ": " << error.toStdString();
        expectRunningTreeIntact();
        EXPECT_TRUE(opened.isEmpty()) << c.name << ": a hostile archive is not handed to the user";
        EXPECT_FALSE(service->getDownloadedUpdate(info)) << c.name;
    }
}

TEST_F(InstallFixture, GoodArchiveSwapsTreesAndRelaunches)
{
    auto service = make();
    const UpdateInfo info = downloaded(kGoodTree);
    EXPECT_EQ(installError(*service, info), QStringLiteral("<installed>"));
    EXPECT_EQ(readAll(tree + "/bin/quorvanth"), QByteArray("#!/bin/sh\necho 0.2.0\n"));
    EXPECT_EQ(QFileInfo(tree + "/lib/libq.so").symLinkTarget(), tree + "/lib/libq.so.1");
    // Set-id bits are dropped.
    EXPECT_EQ(QFileInfo(tree + "/bin/quorvanth").permissions() & QFileDevice::ExeOther,
              QFileDevice::ExeOther);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(tree + "/bin/quorvanth").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07000, 0u);
    EXPECT_FALSE(QFileInfo::exists(tree + ".update"));
    EXPECT_EQ(started, QStringList{tree + "/bin/quorvanth"});
    EXPECT_FALSE(service->getDownloadedUpdate(info));
}

TEST_F(InstallFixture, ChangedDownloadIsRefused)
{
    auto service = make();
    UpdateInfo info = downloaded(kGoodTree);
    info.sha256Checksum = QString(64, QLatin1Char('a'));
    EXPECT_EQ(installError(*service, info), QStringLiteral("Exception: Checksum verification failed"));
    expectRunningTreeIntact();
}

// A read-only prefix: root ignores file modes, so the prefix is made a
// read-only mount in a mount namespace of this process.
TEST_F(InstallFixture, ReadOnlyPrefixTakesTheManualRoute)
{
    auto service = make();
    const UpdateInfo info = downloaded(kGoodTree);
    const QByteArray path = QFile::encodeName(prefix);
    if (geteuid() == 0) {
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << "cannot make a mount namespace";
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(::mount(path.constData(), path.constData(), nullptr, MS_BIND | MS_REC, nullptr), 0);
        ASSERT_EQ(::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    } else {
        QFile::setPermissions(prefix, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(tree, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    EXPECT_EQ(installError(*service, info), QStringLiteral("MANUAL_INSTALL_REQUIRED"));
    EXPECT_EQ(opened, QStringList{downloads});
    expectRunningTreeIntact();
    EXPECT_TRUE(service->getDownloadedUpdate(info));
    if (geteuid() == 0)
        ::umount(path.constData());
    else
        QFile::setPermissions(prefix,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
