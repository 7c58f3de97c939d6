// Installing: a hostile archive installs nothing, a tree the user cannot
// write takes the manual route; both leave the running tree as it was.
#include "features/updater/services/update_error.h"
#include "features/updater/services/update_service.h"

#include "core/utils/clock.h"
#include "features/updater/services/relaunch_lock.h"
#include "features/updater/services/update_installer.h"
#include "support/release_signing.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace quorvanth;
using quorvanth::testing::ReleaseKey;
using quorvanth::testing::runTask;

namespace {

// One archive member as a test states it. A regular file whose content starts with "hardlink:"
// becomes a hard link instead, and the rest of the content is its target:
// "hardlink:../../outside/h" links to "../../outside/h".
struct Entry
{
    std::string name;
    mode_t type = AE_IFREG;
    std::string content; // a file's bytes, or a link's target
};

// Names and targets go into the archive as given, in the given order, so a test can write climbing
// paths, repeated names and entries below a link. The function returns void because ASSERT_EQ
// needs that; a failed assertion leaves this function but not the caller.
void writeTarXz(const QString& path, const std::vector<Entry>& entries)
{
    archive* out = archive_write_new();
    archive_write_set_format_pax_restricted(out);
    archive_write_add_filter_xz(out);
    // The lowest level keeps packing cheap, which counts for the test that writes 100,001 entries.
    archive_write_set_filter_option(out, "xz", "compression-level", "0");
    ASSERT_EQ(archive_write_open_filename(out, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        // Folders and everything under bin/ carry the set-user-id bit (04755), so that the install
        // test can see it dropped. Other entries get 0644.
        archive_entry_set_perm(entry, e.type == AE_IFDIR || e.name.starts_with("bin/") ? 04755 : 0644);
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry, e.content.c_str());
        // The prefix is nine characters long, hence substr(9). A hard link has no bytes of its
        // own, so it gets no size here and no data below.
        if (e.type == AE_IFREG && e.content.rfind("hardlink:", 0) == 0) {
            archive_entry_set_hardlink(entry, e.content.substr(9).c_str());
        } else if (e.type == AE_IFREG) {
            archive_entry_set_size(entry, la_int64_t(e.content.size()));
        }
        archive_write_header(out, entry);
        // Links, devices, fifos, folders and empty files consist of a header alone. Data is
        // written just for regular files whose size was set above.
        if (e.type == AE_IFREG && !e.content.empty() && e.content.rfind("hardlink:", 0) != 0)
            archive_write_data(out, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing finishes the xz stream and the file. Callers hash and sign the archive right after
    // this returns, so it must be complete by then.
    archive_write_close(out);
    archive_write_free(out);
}

// One file of `logicalSize` bytes that is a hole but for its last 4 KiB: a
// tiny archive that unpacks to a large file.
void writeSparseTarXz(const QString& path, const std::vector<Entry>& before, la_int64_t logicalSize)
{
    archive* out = archive_write_new();
    archive_write_set_format_pax(out);
    archive_write_add_filter_xz(out);
    ASSERT_EQ(archive_write_open_filename(out, QFile::encodeName(path).constData()), ARCHIVE_OK);
    for (const Entry& e : before) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.name.starts_with("bin/") || e.type == AE_IFDIR ? 0755 : 0644);
        if (e.type == AE_IFLNK)
            archive_entry_set_symlink(entry, e.content.c_str());
        else
            archive_entry_set_size(entry, la_int64_t(e.content.size()));
        archive_write_header(out, entry);
        if (e.type == AE_IFREG)
            archive_write_data(out, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "lib/big");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // The entry states its full logical size, while the sparse map names just the last 4096 bytes
    // as data. For 3 GiB (3,221,225,472 bytes) the data region starts at 3,221,221,376, and what
    // lies before it takes next to no room in the archive.
    archive_entry_set_size(entry, logicalSize);
    archive_entry_sparse_add_entry(entry, logicalSize - 4096, 4096);
    archive_write_header(out, entry);
    const std::string tail(4096, 'z');
    archive_write_data(out, tail.data(), tail.size());
    archive_entry_free(entry);
    archive_write_close(out);
    archive_write_free(out);
}

// A file that cannot be opened reads as "<missing>" and not as empty, so a comparison with
// expected content fails with a telling value.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Holds a small installed tree, a download folder and a folder that must stay empty, all below one
// temporary folder. The service's callbacks write to `opened` and `started` instead of touching
// the desktop or starting programs, and the tests read those lists afterwards.
struct InstallFixture : ::testing::Test
{
    // Declared first because the paths below are built from it, and members are initialised in the
    // order of their declaration.
    QTemporaryDir dir;
    QString prefix = dir.filePath(QStringLiteral("prefix"));
    QString tree = prefix + QStringLiteral("/quorvanth");
    QString downloads = dir.filePath(QStringLiteral("updates"));
    QString outside = dir.filePath(QStringLiteral("outside"));
    QStringList opened;
    QStringList started;
    ReleaseKey key;

    // Lays out version 0.1.0 as the running tree. The script's exact text matters:
    // expectRunningTreeIntact() compares against it to tell the old tree from an installed 0.2.0.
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
        // Opening for writing is enough to create the marker; it stays empty.
        QFile marker(tree + "/share/quorvanth/install-marker");
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }

    // Builds a service that works on the fixture's folders and accepts the fixture key's
    // signatures. The callbacks capture the fixture, so the service must not outlive it. Tests
    // that need other callbacks copy these options and replace some of them.
    std::unique_ptr<UpdateService> make()
    {
        UpdateService::Options options;
        options.apiBase = QUrl(QStringLiteral("https://127.0.0.1:1/api"));
        options.currentVersion = QStringLiteral("0.1.0");
        options.downloadDirectory = downloads;
        options.installDirectory = tree;
        options.releasePublicKey = key.publicKey();
        options.openFolder = [this](const QString& folder) {
            opened << folder;
            return true;
        };
        // Reports a successful start without running anything. Arguments are dropped here; the
        // relaunch test installs its own callback to look at them.
        options.startDetached = [this](const QString& program, const QStringList&) {
            started << program;
            return true;
        };
        // Quitting does nothing, so the test process carries on after a successful install and can
        // look at the new tree.
        options.quit = [](int) {};
        return std::make_unique<UpdateService>(std::make_shared<ManualClock>(), options);
    }

    // Puts the archive where a verified download would be.
    UpdateInfo downloaded(const std::vector<Entry>& entries)
    {
        UpdateInfo info;
        info.version = QStringLiteral("0.2.0");
        info.currentVersion = QStringLiteral("0.1.0");
        // The last part of the URL is the same file name as the archive written below.
        info.downloadUrl = QStringLiteral("https://127.0.0.1:1/api/updates/files/q.tar.xz");
        const QString path = downloads + QStringLiteral("/q.tar.xz");
        // The archive has to be written before it is hashed and signed. Each call overwrites the
        // same q.tar.xz, so an UpdateInfo from an earlier call no longer fits the file unless the
        // entries were the same.
        writeTarXz(path, entries);
        info.sha256Checksum = UpdateService::sha256OfFile(path);
        info.signature = key.signFile(path);
        return info;
    }

    // Turns the outcome of an install into one string that a test can compare: the error's text,
    // or "<installed>" when nothing was thrown. An exception that is not an UpdateError passes
    // through and fails the test.
    QString installError(UpdateService& service, const UpdateInfo& info)
    {
        try {
            runTask(service.installUpdate(info));
        } catch (const UpdateError& e) {
            return e.text();
        }
        return QStringLiteral("<installed>");
    }

    // What must hold after each refused install: the old program is in place, neither the
    // ".update" nor the ".old" sibling is left behind, nothing was written to `outside` and no
    // program was started. `started` adds up over a whole test, so this fits only before a
    // successful start has been recorded.
    void expectRunningTreeIntact()
    {
        EXPECT_EQ(readAll(tree + "/bin/quorvanth"), QByteArray("#!/bin/sh\necho 0.1.0\n"));
        EXPECT_FALSE(QFileInfo::exists(tree + ".update"));
        EXPECT_FALSE(QFileInfo::exists(tree + ".old"));
        EXPECT_TRUE(QDir(outside).isEmpty());
        EXPECT_TRUE(started.isEmpty());
    }
};

// A complete 0.2.0 tree that installs as it stands; other tests add to it. There are no entries
// for lib/ or share/, so unpacking has to create these parents from the file paths.
const std::vector<Entry> kGoodTree = {
    {"bin/", AE_IFDIR, ""},
    {"bin/quorvanth", AE_IFREG, "#!/bin/sh\necho 0.2.0\n"},
    {"lib/libq.so.1", AE_IFREG, "elf"},
    {"lib/libq.so", AE_IFLNK, "libq.so.1"},
    {"share/quorvanth/install-marker", AE_IFREG, "marker"},
};

// Each case adds its entries to the good tree, which installs by itself, so a refusal can come
// only from what was added.
TEST_F(InstallFixture, HostileArchivesInstallNothing)
{
    const std::string out = outside.toStdString();
    struct Case
    {
        const char* name;
        std::vector<Entry> extra;
    };
    // "bin/../../x" enters one folder and climbs two, ending above the tree. A link with nothing
    // written through it is refused as well when its target leads out. The link "lib/here" to "."
    // stays inside, and "lib/here/x" would land at lib/x, yet writing through a link is refused
    // wherever it leads.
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
    // One service handles all cases in turn, so a refusal must also leave it able to take the next
    // install.
    auto service = make();
    for (const Case& c : cases) {
        std::vector<Entry> entries = kGoodTree;
        entries.insert(entries.end(), c.extra.begin(), c.extra.end());
        const UpdateInfo info = downloaded(entries);
        const QString error = installError(*service, info);
        // The manual route's text has no "Exception: " prefix, so a hostile archive that ended
        // there would fail this check too.
        EXPECT_TRUE(error.startsWith(QStringLiteral("Exception: ")) && error != "<installed>")
            << c.name << ": " << error.toStdString();
        expectRunningTreeIntact();
        EXPECT_TRUE(opened.isEmpty()) << c.name << ": a hostile archive is not handed to the user";
        // After the refusal the archive no longer counts as a finished download, so it is not
        // offered for another try.
        EXPECT_FALSE(service->getDownloadedUpdate(info)) << c.name;
    }
}

TEST_F(InstallFixture, GoodArchiveSwapsTreesAndRelaunches)
{
    auto service = make();
    const UpdateInfo info = downloaded(kGoodTree);
    EXPECT_EQ(installError(*service, info), QStringLiteral("<installed>"));
    EXPECT_EQ(readAll(tree + "/bin/quorvanth"), QByteArray("#!/bin/sh\necho 0.2.0\n"));
    // symLinkTarget() gives an absolute path, so the relative target "libq.so.1" reads as a path
    // below the final tree. A link that still pointed into the staging folder would show here.
    EXPECT_EQ(QFileInfo(tree + "/lib/libq.so").symLinkTarget(), tree + "/lib/libq.so.1");
    // Set-id bits are dropped.
    EXPECT_EQ(QFileInfo(tree + "/bin/quorvanth").permissions() & QFileDevice::ExeOther,
              QFileDevice::ExeOther);
    // Qt's permission flags do not cover the set-id bits, so stat is asked directly. The mask
    // 07000 takes in set-user-id, set-group-id and sticky; the archive asked for 04755.
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(tree + "/bin/quorvanth").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07000, 0u);
    EXPECT_FALSE(QFileInfo::exists(tree + ".update"));
    // The program is started from its final path, once, and not from the staging folder.
    EXPECT_EQ(started, QStringList{tree + "/bin/quorvanth"});
    EXPECT_FALSE(service->getDownloadedUpdate(info));
}

TEST_F(InstallFixture, ChangedDownloadIsRefused)
{
    auto service = make();
    UpdateInfo info = downloaded(kGoodTree);
    // Sixty-four hex digits have the form of a SHA-256 but do not match the file. The signature is
    // left good, so the refusal comes from the checksum.
    info.sha256Checksum = QString(64, QLatin1Char('a'));
    EXPECT_EQ(installError(*service, info), QStringLiteral("Exception: Checksum verification failed"));
    expectRunningTreeIntact();
}

// Only what the publisher signed is installed: the signature is checked
// before anything is unpacked.
TEST_F(InstallFixture, UnverifiedArchivesInstallNothing)
{
    const ReleaseKey otherKey;
    // The path downloaded() writes to, so that a case can sign or replace that very file.
    const QString path = downloads + QStringLiteral("/q.tar.xz");
    struct Case
    {
        const char* name;
        // Alters a correct UpdateInfo, or the file it describes, after downloaded() has made both.
        std::function<void(UpdateInfo&)> change;
        const char* error;
    };
    // A missing signature and an empty one give the same message, while one that is present but
    // does not fit gives another. The checksum is right in each case, so that check cannot be what
    // refuses the archive.
    const std::vector<Case> cases = {
        {"unsigned", [](UpdateInfo& i) { i.signature.reset(); },
         "Exception: The update is not signed by its publisher; it is refused"},
        {"empty signature", [](UpdateInfo& i) { i.signature = QString(); },
         "Exception: The update is not signed by its publisher; it is refused"},
        {"signed with another key", [&](UpdateInfo& i) { i.signature = otherKey.signFile(path); },
         "Exception: Signature verification failed"},
        {"signature of another artefact",
         [&](UpdateInfo& i) { i.signature = key.signBytes("another artefact"); },
         "Exception: Signature verification failed"},
        {"not a signature", [](UpdateInfo& i) { i.signature = QStringLiteral("c2lnbmVk"); },
         "Exception: Signature verification failed"},
        // Changed in the download folder, and a feed that states the new checksum.
        {"tampered after download",
         [&](UpdateInfo& i) {
             // The restated checksum matches the replaced file, so the checksum test passes. The
             // signature was made over the earlier bytes and is what stops the install.
             writeTarXz(path, {{"bin/quorvanth", AE_IFREG, "#!/bin/sh\necho evil\n"}});
             i.sha256Checksum = UpdateService::sha256OfFile(path);
         },
         "Exception: Signature verification failed"},
    };
    auto service = make();
    for (const Case& c : cases) {
        // Writes the good archive anew for each case, which also undoes a replacement made by an
        // earlier one. It must come before change(), or it would overwrite the change.
        UpdateInfo info = downloaded(kGoodTree);
        c.change(info);
        EXPECT_EQ(installError(*service, info), QString::fromLatin1(c.error)) << c.name;
        expectRunningTreeIntact();
        EXPECT_TRUE(opened.isEmpty()) << c.name;
    }
}

// The same check once more on the bytes that were actually unpacked: a file
// changed after it was verified leaves no tree to swap in.
TEST_F(InstallFixture, UnpackedBytesAreCheckedBeforeTheSwap)
{
    const QString path = downloads + QStringLiteral("/q.tar.xz");
    writeTarXz(path, kGoodTree);
    // sha256OfFile() gives hex text, while extract() hands its callback the raw digest, so the hex
    // is decoded for the comparison.
    const QByteArray digest = QByteArray::fromHex(UpdateService::sha256OfFile(path).toLatin1());
    const QString staged = dir.filePath(QStringLiteral("staged"));
    QByteArray seen;
    try {
        // The callback receives the digest of the archive as it was read. Returning false makes
        // extract() throw and remove the folder it unpacked to.
        UpdateInstaller::extract(path, staged, [&](const QByteArray& sha256) {
            seen = sha256;
            return false;
        });
        ADD_FAILURE() << "a refused digest still unpacked";
    } catch (const UpdateError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("Exception: Signature verification failed: the update archive "
                                           "changed after it was verified"));
    }
    // `seen` starts empty, so equality also shows that the callback ran. The digest is that of the
    // whole file, the same as sha256OfFile() gives.
    EXPECT_EQ(seen, digest);
    EXPECT_FALSE(QFileInfo::exists(staged));
    // The same call with a digest that is accepted keeps the tree, so the refusal above came from
    // the callback's answer and not from the archive.
    UpdateInstaller::extract(path, staged, [&](const QByteArray& sha256) { return sha256 == digest; });
    EXPECT_EQ(readAll(staged + "/bin/quorvanth"), QByteArray("#!/bin/sh\necho 0.2.0\n"));
}

// Links are followed through the unpacked tree as the kernel follows them: a
// chain of links that each look harmless may still lead out.
TEST_F(InstallFixture, LinksThatLeadOutOrNeverEndInstallNothing)
{
    // Outside the tree, where a chain would lead the relaunch.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    QFile prog(elsewhere + "/prog");
    ASSERT_TRUE(prog.open(QIODevice::WriteOnly));
    prog.write("#!/bin/sh\necho foreign\n");
    prog.close();
    prog.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    // Added to cases that are not about the program itself, so that they are refused for their
    // links and not for lacking a program.
    const Entry program{"bin/quorvanth", AE_IFREG, "#!/bin/sh\necho 0.2.0\n"};
    std::vector<Entry> chainOf40;
    // l0 points to l1 and so on up to l38, which points to l39. That one goes through "up" to the
    // tree's root and then one step higher, so the way out shows only at the very end of the
    // chain.
    for (int i = 0; i < 39; ++i)
        chainOf40.push_back({"lib/l" + std::to_string(i), AE_IFLNK, "l" + std::to_string(i + 1)});
    chainOf40.push_back({"lib/l39", AE_IFLNK, "up/.."});
    chainOf40.push_back({"lib/up", AE_IFLNK, ".."});
    chainOf40.push_back(program);
    std::vector<Entry> longChainInside;
    // m0 to m44 are 45 links in a row, ending at the regular file m45 inside the tree. Nothing
    // leads out; the chain is refused for its length. Linux itself gives up after 40 links.
    for (int i = 0; i < 45; ++i)
        longChainInside.push_back({"lib/m" + std::to_string(i), AE_IFLNK, "m" + std::to_string(i + 1)});
    longChainInside.push_back({"lib/m45", AE_IFREG, "end"});
    longChainInside.push_back(program);
    struct Case
    {
        const char* name;
        std::vector<Entry> entries;
    };
    // In the second case "lib/up" is the tree's root, "lib/top" the folder above it and "lib/top2"
    // the one above that, which is the temporary folder. "../lib/top2/elsewhere/prog" therefore
    // names the foreign program made above, though each link by itself goes up just one step.
    const std::vector<Case> cases = {
        {"a link through another climbs out",
         {{"lib/up", AE_IFLNK, ".."}, {"esc", AE_IFLNK, "lib/up/.."}, program}},
        {"the program resolves outside through a chain",
         {{"lib/up", AE_IFLNK, ".."},
          {"lib/top", AE_IFLNK, "up/.."},
          {"lib/top2", AE_IFLNK, "top/.."},
          {"bin/quorvanth", AE_IFLNK, "../lib/top2/elsewhere/prog"}}},
        {"a loop", {{"lib/a", AE_IFLNK, "b"}, {"lib/b", AE_IFLNK, "a"}, program}},
        {"a chain of 40 ending outside", chainOf40},
        {"a chain too long to follow", longChainInside},
        {"the program is a link to nothing", {{"bin/quorvanth", AE_IFLNK, "missing"}}},
        {"the program is a folder", {{"bin/quorvanth/", AE_IFDIR, ""}}},
    };
    auto service = make();
    for (const Case& c : cases) {
        // The common part has no bin/quorvanth, because some cases supply it as a link or a
        // folder.
        std::vector<Entry> entries = {{"bin/", AE_IFDIR, ""},
                                      {"lib/libq.so.1", AE_IFREG, "elf"},
                                      {"share/quorvanth/install-marker", AE_IFREG, "marker"}};
        entries.insert(entries.end(), c.entries.begin(), c.entries.end());
        const UpdateInfo info = downloaded(entries);
        const QString error = installError(*service, info);
        // A checksum or signature mismatch is worded differently, so this also shows that the
        // archive passed those checks and was refused for its content.
        EXPECT_TRUE(error.startsWith(QStringLiteral("Exception: The update ")))
            << c.name << ": " << error.toStdString();
        expectRunningTreeIntact();
        EXPECT_TRUE(opened.isEmpty()) << c.name;
        EXPECT_FALSE(service->getDownloadedUpdate(info)) << c.name;
    }

    // Links that stay inside, however they get there, are kept.
    std::vector<Entry> inside = kGoodTree;
    // "lib/again" goes through "lib/up" to the root, back into lib and over libq.so to libq.so.1,
    // whose content is "elf". The dangling link is kept because its target would lie inside; a
    // dangling link is refused above when it is the program itself.
    inside.push_back({"lib/up", AE_IFLNK, ".."});
    inside.push_back({"lib/again", AE_IFLNK, "up/lib/libq.so"});
    inside.push_back({"lib/dangling", AE_IFLNK, "not-there"});
    EXPECT_EQ(installError(*service, downloaded(inside)), QStringLiteral("<installed>"));
    EXPECT_EQ(readAll(tree + "/lib/again"), QByteArray("elf"));
}

// Unpacking stops at its limits as it goes, and removes what it unpacked.
TEST_F(InstallFixture, ArchivesThatUnpackTooMuchInstallNothing)
{
    auto service = make();
    // 100,001 entries: the same folder over and over.
    std::vector<Entry> many = kGoodTree;
    // The good tree has 5 entries, so 99,996 copies are added to make 100,001, one past the limit.
    // Entries are counted even when they name the same folder again.
    many.insert(many.end(), 100'001 - many.size(), Entry{"share/d/", AE_IFDIR, ""});
    UpdateInfo info = downloaded(many);
    EXPECT_EQ(
        installError(*service, info),
        QStringLiteral("Exception: The update archive is not safe to unpack (share/d/: the archive holds "
                       "too many entries)"));
    expectRunningTreeIntact();

    // A few KiB that unpack to 3 GiB.
    const QString path = downloads + QStringLiteral("/q.tar.xz");
    // 3 GiB is above the 2 GiB that an archive of this small size may unpack to.
    writeSparseTarXz(path, kGoodTree, la_int64_t(3) << 30);
    // Makes sure the archive is really tiny. Had it been stored in full, its own size would raise
    // the limit and the test would show nothing.
    ASSERT_LT(QFileInfo(path).size(), 64 * 1024);
    // The file was replaced, so checksum and signature are renewed; otherwise the install would
    // stop at verification and not reach the unpacking limits.
    info.sha256Checksum = UpdateService::sha256OfFile(path);
    info.signature = key.signFile(path);
    EXPECT_EQ(
        installError(*service, info),
        QStringLiteral("Exception: The update archive is not safe to unpack (lib/big: the archive unpacks "
                       "to too much data)"));
    expectRunningTreeIntact();
}

TEST_F(InstallFixture, UnpackingLimits)
{
    // The limit fits eight times the archive's size but not less than 2 GiB: 200,000,000 bytes
    // would give 1.6 GB and are raised to 2 GiB, while 1 GiB gives 8 GiB. The entry limit is the
    // same 100,000 for a one-byte archive.
    EXPECT_EQ(UpdateInstaller::Limits::forArchiveOf(0).maxBytes, qint64(2) << 30);
    EXPECT_EQ(UpdateInstaller::Limits::forArchiveOf(200'000'000).maxBytes, qint64(2) << 30);
    EXPECT_EQ(UpdateInstaller::Limits::forArchiveOf(qint64(1) << 30).maxBytes, qint64(8) << 30);
    EXPECT_EQ(UpdateInstaller::Limits::forArchiveOf(1).maxEntries, 100'000);

    // Data counted as it is written, with small limits: exactly at them passes.
    const QString path = dir.filePath(QStringLiteral("a.tar.xz"));
    const QString staged = dir.filePath(QStringLiteral("staged"));
    // Each file has 2000 bytes, so the archive unpacks to 4000 bytes in 3 entries, the folder
    // included. Limits of 4000 and 3 are met exactly and still pass.
    const std::string data = std::string(1000, 'a') + std::string(1000, 'b');
    writeTarXz(path, {{"x/", AE_IFDIR, ""}, {"x/one", AE_IFREG, data}, {"x/two", AE_IFREG, data}});
    const auto any = [](const QByteArray&) { return true; };
    UpdateInstaller::extract(path, staged, any, UpdateInstaller::Limits{4000, 3});
    EXPECT_EQ(readAll(staged + "/x/two"), QByteArray::fromStdString(data));
    // One byte less or one entry less is enough to fail, each limit by itself. The tree from the
    // passing call is still at `staged` on the first round, and the failed call must leave nothing
    // there either.
    for (const UpdateInstaller::Limits limits :
         {UpdateInstaller::Limits{3999, 3}, UpdateInstaller::Limits{4000, 2}}) {
        EXPECT_THROW(UpdateInstaller::extract(path, staged, any, limits), UpdateError) << limits.maxBytes;
        EXPECT_FALSE(QFileInfo::exists(staged));
    }
}

// The old app leaves only once the new program has started, and the new one
// waits on a lock the old one holds until it has exited; a start that fails
// leaves the old app running with its queue as it was.
TEST_F(InstallFixture, RelaunchIsOrderedAndAFailedStartKeepsTheApp)
{
    const QString lockFile = dir.filePath(QStringLiteral("relaunch.lock"));
    QStringList events;
    // Copied out of a service that ends with this statement. The callbacks kept from it refer to
    // the fixture and not to that service, so they stay valid.
    UpdateService::Options options = make()->options();
    options.relaunchLockFile = lockFile;
    options.flushPendingSaves = [&] { events << QStringLiteral("queue shut down"); };
    options.quit = [&](int code) { events << QStringLiteral("quit %1").arg(code); };
    options.startDetached = [&](const QString&, const QStringList&) {
        events << QStringLiteral("start failed");
        return false;
    };
    {
        UpdateService failing(std::make_shared<ManualClock>(), options);
        EXPECT_EQ(
            installError(failing, downloaded(kGoodTree)),
            QStringLiteral("Exception: The update is installed, but %1/bin/quorvanth could not be started; "
                           "restart the app to use it")
                .arg(tree));
        // Neither the queue's shutdown nor the quit ran, so the old app can go on as before.
        EXPECT_EQ(events, QStringList{QStringLiteral("start failed")});
        // Tried while `failing` still exists, so the lock was let go by the failed install and not
        // by the service's destructor.
        RelaunchLock free;
        EXPECT_TRUE(free.acquire(lockFile)) << "a failed start still holds the lock";
    }

    events.clear();
    QStringList arguments;
    options.startDetached = [&](const QString&, const QStringList& args) {
        arguments = args;
        // Runs in the middle of the install, at the moment of the start. Failing to take the lock
        // here shows that the service already holds it before the new program exists.
        RelaunchLock other;
        events << (other.acquire(lockFile) ? QStringLiteral("started, lock free")
                                           : QStringLiteral("started, lock held"));
        return true;
    };
    // The previous install left the new tree in place; install it once more.
    UpdateService service(std::make_shared<ManualClock>(), options);
    EXPECT_EQ(installError(service, downloaded(kGoodTree)), QStringLiteral("<installed>"));
    // The order is the point: the lock is held first, then the program starts, and only after that
    // is the queue shut down and the app asked to quit.
    EXPECT_EQ(events, (QStringList{QStringLiteral("started, lock held"), QStringLiteral("queue shut down"),
                                   QStringLiteral("quit 0")}));
    // The new program is told which lock file to wait on through its arguments.
    EXPECT_EQ(arguments, (QStringList{QString::fromLatin1(RelaunchLock::kArgument), lockFile}));

    // The successor's wait ends only once the lock is let go.
    const QString otherLock = dir.filePath(QStringLiteral("other.lock"));
    RelaunchLock old;
    ASSERT_TRUE(old.acquire(otherLock));
    // Atomic because the successor thread reads it while this thread sets it. `waitedForRelease`
    // needs no such care, as it is read only after join().
    std::atomic<bool> released = false;
    bool waitedForRelease = false;
    std::thread successor([&] {
        RelaunchLock::waitForRelease(otherLock);
        waitedForRelease = released;
    });
    // Must be set before the release. The other way round, the successor could wake between the
    // two lines, read false and fail the test by chance.
    released = true;
    old.release();
    successor.join();
    EXPECT_TRUE(waitedForRelease);
}

// A read-only prefix: root ignores file modes, so the prefix is made a
// read-only mount in a mount namespace of this process.
TEST_F(InstallFixture, ReadOnlyPrefixTakesTheManualRoute)
{
    auto service = make();
    // Made before the prefix is closed to writing. The download folder lies beside the prefix and
    // stays writable.
    const UpdateInfo info = downloaded(kGoodTree);
    const QByteArray path = QFile::encodeName(prefix);
    if (geteuid() == 0) {
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << "cannot make a mount namespace";
        // Makes the mounts private first, so that the ones below do not spread to the system's own
        // namespace.
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        // Binding the prefix onto itself turns it into a mount point with its own flags. Read-only
        // takes a second call, because a first bind mount ignores that flag.
        ASSERT_EQ(::mount(path.constData(), path.constData(), nullptr, MS_BIND | MS_REC, nullptr), 0);
        ASSERT_EQ(::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    } else {
        // Both folders are closed: the prefix, where siblings of the tree would be made and
        // renamed, and the tree itself.
        QFile::setPermissions(prefix, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(tree, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    EXPECT_EQ(installError(*service, info), QStringLiteral("MANUAL_INSTALL_REQUIRED"));
    // The user is shown the folder that holds the archive, and is shown it once.
    EXPECT_EQ(opened, QStringList{downloads});
    expectRunningTreeIntact();
    // Unlike a refused archive, this one passed its checks and is kept, since the user still needs
    // it to install by hand.
    EXPECT_TRUE(service->getDownloadedUpdate(info));
    // Lifts the restriction before the temporary folder is cleared away; a folder that is still a
    // mount point cannot be deleted.
    if (geteuid() == 0)
        ::umount(path.constData());
    else
        QFile::setPermissions(prefix,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
