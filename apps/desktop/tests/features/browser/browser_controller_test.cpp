/*
 * Drives a browser controller through connecting, listing, sorting, file actions, editing,
 * previews, transfers and the console, and compares what the user would see with what the engine
 * was asked. A test scripts the engine and the user first, then runs an action to its end with
 * runTask() or waits with until() for work that goes on behind it. Tables run one scenario per
 * row; where a row would leave state behind, it gets a fixture of its own.
 */
#include "browser_controller_fixture.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::BrowserControllerFixture;
using quorvanth::testing::runTask;

namespace {

// Sent along with HOST_KEY_UNKNOWN; host and port match the fixture's s1.
const QString kTrustDetails =
    QStringLiteral(R"({"host":"h-s1","port":22,"fingerprint":"SHA256:abc","keyType":"ssh-ed25519"})");

// The order is kept, so comparing names also checks the sorting.
QStringList names(const QList<QVFileItemData>& rows)
{
    QStringList out;
    for (const auto& r : rows)
        out << r.name;
    return out;
}

QStringList treeNames(const QList<FolderTreeItem>& nodes)
{
    QStringList out;
    for (const auto& n : nodes)
        out << n.name;
    return out;
}

QStringList remotePaths(const QList<TransferModel>& transfers)
{
    QStringList out;
    for (const auto& t : transfers)
        out << t.remotePath;
    return out;
}

// A row as the screen would hand it over: it carries no path, so the controller has to build that
// from the folder it shows. The size is the row's own and may differ from the listing's.
QVFileItemData row(const QString& name, QVFileType type = QVFileType::file, std::optional<qint64> size = 4)
{
    return QVFileItemData{name, type, size, std::nullopt, false};
}

class BrowserControllerTest : public ::testing::Test
{
protected:
    // GoogleTest makes a new object for each test, so f starts unconnected and without a
    // controller.
    BrowserControllerFixture f;
};

} // namespace

TEST_F(BrowserControllerTest, ConnectingListsTheStartDirectoryAndRootsTheTreeThere)
{
    // The listing arrives unsorted. Folders come before files and letter case does not count: b,
    // z.txt, A, c is shown as A, b, c, z.txt, and the tree takes just the folders.
    auto& c = f.connected({f.folder("b"), f.file("z.txt", 3), f.folder("A"), f.folder("c")});
    EXPECT_TRUE(c.isConnected());
    EXPECT_FALSE(c.isConnecting());
    EXPECT_FALSE(c.errorMessage());
    EXPECT_EQ(c.currentPath(), QStringLiteral("/home/u"));
    EXPECT_EQ(treeNames(c.folderTree()), (QStringList{"A", "b", "c"}));
    EXPECT_EQ(c.folderTree().at(0).path, QStringLiteral("/home/u/A"));
    EXPECT_EQ(names(c.displayFiles()), (QStringList{"A", "b", "c", "z.txt"}));
    EXPECT_EQ(f.ui->trustQuestions, 0);

    // The sidebar: the browsed, connected server carries the tree.
    const auto items = c.serverItems();
    // Both saved servers have an item, connected or not.
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[0].isConnected);
    EXPECT_EQ(items[0].protocol, QStringLiteral("sftp"));
    EXPECT_EQ(treeNames(items[0].folderTree), (QStringList{"A", "b", "c"}));
    EXPECT_TRUE(items[1].folderTree.isEmpty());
}

TEST_F(BrowserControllerTest, ConnectionOutcomeTable)
{
    struct Case
    {
        const char* what;
        QString serverId;
        // Runs after the fixture's constructor, so an answer set here replaces the standing
        // successful login.
        std::function<void(BrowserControllerFixture&)> script;
        bool connected;
        QString error;
        int trustQuestions;
    };
    const auto& en = f.l10n;
    // In the last row the unknown key is answered once: the user accepts, the second login test
    // gets the standing success, and one question has been asked. The refusing user is asked once
    // as well, but no second attempt follows that could connect.
    const std::vector<Case> cases{
        {"unknown server", "gone", [](auto&) {}, false, en.router_serverNotFound(), 0},
        {"a refused login reads as such, not as the engine's sentence", "s1",
         [](auto& x) {
             x.engine->answer("testConnection", bridge::ConnectionTestResult{
                                                    false, "Authentication failed", {}, "AUTH_FAILED", {}});
         },
         false, en.errors_authFailed(QStringLiteral("h-s1")), 0},
        {"refused identity", "s1",
         [](auto& x) {
             x.engine->answer(
                 "testConnection",
                 bridge::ConnectionTestResult{false, "unknown key", {}, "HOST_KEY_UNKNOWN", kTrustDetails});
             x.ui->trustAnswer = false;
         },
         false, en.trust_connectionRefused(), 1},
        {"accepted identity connects on the second attempt",
         "s1",
         [](auto& x) {
             x.engine->answerOnce(
                 "testConnection",
                 bridge::ConnectionTestResult{false, "unknown key", {}, "HOST_KEY_UNKNOWN", kTrustDetails});
         },
         true,
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BrowserControllerFixture x;
        c.script(x);
        auto& controller = x.makeController(c.serverId);
        controller.start();
        // A failure may be told twice: the attempt's own words, then the
        // connection's error event with the server's.
        ASSERT_TRUE(x.until([&] {
            // Waiting for the expected text, not just for the end of connecting, lets the later of
            // the two messages arrive.
            return c.connected ? x.showsListing()
                               : !controller.isConnecting() &&
                                     controller.errorMessage().value_or(QString()) == c.error;
        }));
        EXPECT_EQ(controller.isConnected(), c.connected);
        EXPECT_FALSE(controller.isConnecting());
        EXPECT_EQ(controller.errorMessage().value_or(QString()), c.error);
        EXPECT_EQ(x.ui->trustQuestions, c.trustQuestions);
    }
}

TEST_F(BrowserControllerTest, AnotherServersConnectionIsClosedAndAnOpenOneIsReused)
{
    // s2 connected elsewhere: opening s1 disconnects it first.
    runTask(f.connections->connect(f.savedServers[1], "pw"));
    auto& c = f.connected({f.file("a", 1)});
    EXPECT_EQ(f.connections->connectedServerId(), QStringLiteral("s1"));
    EXPECT_EQ(f.engine->callsOf("testConnection").size(), 2);

    // A second browser of the connected s1 lists without a new login test.
    c.dispose();
    // Replaces the controller that `c` refers to, so from here on f.controller is used.
    f.makeController().start();
    ASSERT_TRUE(f.until([&] { return f.showsListing(); }));
    EXPECT_TRUE(f.controller->isConnected());
    EXPECT_EQ(f.engine->callsOf("testConnection").size(), 2);
    EXPECT_EQ(f.controller->files().size(), 1);
}

TEST_F(BrowserControllerTest, OnlyTheLatestListingSetsTheShownFolder)
{
    auto& c = f.connected({f.folder("a"), f.folder("b")});
    // The answer depends on the path: /home/u/a holds the folder "in-a", /home/u/b holds "in-b".
    // That shows whose listing ended up where.
    f.engine->answerWith("listDirectory", [](const bridge::FakeEngineApi::Call& call) {
        const QString path = call.args.value("path").toString();
        return bridge::FakeEngineApi::Answer{QList<bridge::ApiFileEntry>{BrowserControllerFixture::folder(
                                                 QStringLiteral("in-") + path.section('/', -1), path)},
                                             nullptr};
    });
    // Answers are now held back until complete() is called with their position, so the test can
    // reverse their order.
    f.engine->setManualCompletion(true);
    // Neither task is waited for, because both requests must be open at once. Position 0 is a,
    // position 1 is b.
    c.navigate(QStringLiteral("/home/u/a"));
    c.navigate(QStringLiteral("/home/u/b"));
    ASSERT_EQ(f.engine->pendingCount(), 2);
    f.engine->complete(1); // b answers first
    ASSERT_TRUE(f.until([&] { return c.currentPath() == QStringLiteral("/home/u/b") && !c.isLoading(); }));
    f.engine->complete(0); // then the older a
    // The late answer changes neither path nor files, so the wait has to look at the tree, the one
    // place where a shows up.
    ASSERT_TRUE(f.until([&] { return !c.folderTree().isEmpty() && !c.folderTree()[0].children.isEmpty(); }));
    EXPECT_EQ(c.currentPath(), QStringLiteral("/home/u/b"));
    EXPECT_EQ(names(c.displayFiles()), QStringList{"in-b"});
    EXPECT_FALSE(c.isLoading());
    // The tree took both answers.
    ASSERT_EQ(c.folderTree().size(), 2);
    EXPECT_EQ(treeNames(c.folderTree()[0].children), QStringList{"in-a"});
    EXPECT_EQ(treeNames(c.folderTree()[1].children), QStringList{"in-b"});
}

TEST_F(BrowserControllerTest, NavigationAndFailedListings)
{
    auto& c = f.connected({f.folder("x")});
    // The screen's back and up buttons both open the parent folder.
    for (const char* path : {"/home/u/x", "/home/u/x/y", "/home/u/x", "/home/u/x/y"}) {
        SCOPED_TRACE(path);
        runTask(c.navigate(QString::fromLatin1(path)));
        EXPECT_EQ(c.currentPath(), QString::fromLatin1(path));
        EXPECT_FALSE(c.isLoading());
    }
    // A failed listing keeps the shown folder and files and says why, in a
    // message too: while connected the screen shows the listing, not the error.
    const auto before = c.files();
    // The code, not the engine's sentence, chooses the words: NOT_FOUND becomes "does not exist on
    // the server" with the path that was asked for, not the one still shown.
    f.engine->failOnce("listDirectory", bridge::ApiError("NOT_FOUND", "No such file"));
    f.ui->messages.clear();
    runTask(c.navigate("/nope"));
    EXPECT_EQ(c.currentPath(), QStringLiteral("/home/u/x/y"));
    EXPECT_EQ(c.files(), before);
    EXPECT_EQ(*c.errorMessage(),
              f.l10n.router_failedToLoadDirectory("“/nope” does not exist on the server."));
    EXPECT_EQ(f.ui->messageTexts(),
              QStringList{f.l10n.router_failedToLoadDirectory("“/nope” does not exist on the server.")});
    f.engine->failOnce("listDirectory", bridge::ApiError("PERMISSION_DENIED", "denied"));
    f.ui->messages.clear();
    runTask(c.navigate("/home/u/x/y/locked"));
    EXPECT_EQ(c.currentPath(), QStringLiteral("/home/u/x/y"));
    EXPECT_EQ(f.ui->messageTexts(), QStringList{f.l10n.router_failedToLoadDirectory(
                                        "The server does not allow this on “/home/u/x/y/locked”.")});
}

// The search is the screen's (SearchFiltersByNameAndShowsTheResultsBar).
TEST_F(BrowserControllerTest, SortAndHiddenFilesTable)
{
    auto a = f.file("a.txt", 30);
    auto big = f.file("Big.bin", 900);
    auto hidden = f.file(".env", 10);
    auto small = f.file("small.md", 1);
    // Names, sizes and times give three different orders, so a sort by the wrong column cannot
    // pass. By size the files run small.md 1, .env 10, a.txt 30, Big.bin 900; by time Big.bin 100,
    // .env 200, a.txt 300, small.md 400.
    a.modified = 300;
    big.modified = 100;
    hidden.modified = 200;
    small.modified = 400;
    auto& c = f.connected({small, f.folder("zdir"), a, hidden, big, f.folder("Adir")});
    struct Case
    {
        const char* what;
        BrowserSort sort;
        bool showHidden;
        QStringList expected;
    };
    // Folders lead in each order. They tie on size and time and then stand by name, Adir before
    // zdir, even when size descends; only a descending name sort turns them round.
    const std::vector<Case> cases{
        {"name ascending, folders first",
         {BrowserSortColumn::name, true},
         true,
         {"Adir", "zdir", ".env", "a.txt", "Big.bin", "small.md"}},
        {"name descending",
         {BrowserSortColumn::name, false},
         true,
         {"zdir", "Adir", "small.md", "Big.bin", "a.txt", ".env"}},
        {"size ascending",
         {BrowserSortColumn::size, true},
         true,
         {"Adir", "zdir", "small.md", ".env", "a.txt", "Big.bin"}},
        {"size descending",
         {BrowserSortColumn::size, false},
         true,
         {"Adir", "zdir", "Big.bin", "a.txt", ".env", "small.md"}},
        {"modified ascending",
         {BrowserSortColumn::modified, true},
         true,
         {"Adir", "zdir", "Big.bin", ".env", "a.txt", "small.md"}},
        {"hidden files off",
         {BrowserSortColumn::name, true},
         false,
         {"Adir", "zdir", "a.txt", "Big.bin", "small.md"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        f.settings.showHiddenFiles = k.showHidden;
        // The controller reads the settings through a callback and gets no notice of a changed
        // field, so it has to be told.
        c.settingsChanged();
        c.setSort(k.sort);
        EXPECT_EQ(names(c.displayFiles()), k.expected);
        EXPECT_EQ(c.files().size(), 6) << "the listing itself keeps every entry";
    }
}

TEST_F(BrowserControllerTest, FolderExpandCollapseAndFailedExpand)
{
    auto& c = f.connected({f.folder("a")});
    // Serves the expansion alone; the standing listing still holds "a".
    f.engine->answerOnce("listDirectory", QList<bridge::ApiFileEntry>{f.folder("sub", "/home/u/a")});
    runTask(c.folderExpand("/home/u/a"));
    EXPECT_TRUE(c.folderTree()[0].isExpanded);
    EXPECT_EQ(treeNames(c.folderTree()[0].children), QStringList{"sub"});
    const auto listings = f.engine->callsOf("listDirectory").size();

    runTask(c.folderExpand("/home/u/a")); // collapse: no listing
    EXPECT_FALSE(c.folderTree()[0].isExpanded);
    EXPECT_EQ(f.engine->callsOf("listDirectory").size(), listings);

    f.engine->failOnce("listDirectory", bridge::ApiError("IO", "broken"));
    // The folder has children from before, yet opening it again asks the engine anew, and this
    // time the listing fails.
    runTask(c.folderExpand("/home/u/a"));
    EXPECT_FALSE(c.folderTree()[0].isLoading);
    EXPECT_TRUE(c.folderTree()[0].isExpanded) << "keeps its expanded mark";
    // An expanded folder would collapse here, but after a failed listing the same call tries
    // again: one listing for the failure and one for this, hence + 2.
    runTask(c.folderExpand("/home/u/a"));
    EXPECT_EQ(f.engine->callsOf("listDirectory").size(), listings + 2) << "listed again on the next request";
    EXPECT_EQ(c.currentPath(), QStringLiteral("/home/u")) << "expanding changes no shown folder";
}

TEST_F(BrowserControllerTest, OverwriteQuestionTable)
{
    using D = OverwriteDecision;
    struct Case
    {
        const char* what;
        bool confirm;
        QList<std::optional<D>> answers;
        QStringList queued;
        int questions;
    };
    // a.txt and b.txt exist on the server; new.txt does not and is never asked about. a (1).txt is
    // taken too, so "keep both" gives a (2).txt. Cancelling drops the whole batch, new.txt
    // included, while a skip drops one file.
    const std::vector<Case> cases{
        {"replace all asks once",
         true,
         {D::replaceAll},
         {"/home/u/a.txt", "/home/u/b.txt", "/home/u/new.txt"},
         1},
        {"cancel stops the batch", true, {D::cancel}, {}, 1},
        {"dismissed counts as cancel", true, {std::nullopt}, {}, 1},
        {"skip then replace", true, {D::skip, D::replace}, {"/home/u/b.txt", "/home/u/new.txt"}, 2},
        {"keep both uploads under a free name",
         true,
         {D::keepBoth, D::replace},
         {"/home/u/a (2).txt", "/home/u/b.txt", "/home/u/new.txt"},
         2},
        {"no confirmation replaces silently",
         false,
         {},
         {"/home/u/a.txt", "/home/u/b.txt", "/home/u/new.txt"},
         0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each row gets its own fixture, since queued transfers and unused answers would carry
        // over to the next.
        BrowserControllerFixture x;
        x.settings.confirmOverwrite = k.confirm;
        auto& c = x.connected({x.file("a.txt", 1), x.file("a (1).txt", 1), x.file("b.txt", 1)});
        x.ui->overwriteAnswers = k.answers;
        QDir().mkpath(x.local("folder"));
        // The folder and the missing file are passed over without a question and do not stop the
        // files after them.
        const QStringList dropped{x.local("folder"), x.writeLocal("a.txt"), x.local("missing.txt"),
                                  x.writeLocal("b.txt"), x.writeLocal("new.txt")};
        runTask(c.filesDropped(dropped));
        // The queue tells the controller of new transfers through updates, which may come after
        // the task has ended.
        ASSERT_TRUE(x.until([&] { return x.transfersDelivered(); }));
        EXPECT_EQ(remotePaths(c.serverTransfers()), k.queued);
        EXPECT_EQ(x.ui->overwriteQuestions.size(), k.questions);
        QSet<QString> ids;
        for (const auto& t : c.serverTransfers()) {
            ids.insert(t.id);
            EXPECT_EQ(t.direction, TransferDirection::upload);
        }
        EXPECT_EQ(ids.size(), c.serverTransfers().size()) << "ids are distinct within one millisecond";
    }
}

// Files of one name dropped together from different folders: only a name on
// the server, or one an answer chose, is asked about.
TEST_F(BrowserControllerTest, SameNamedDropTable)
{
    using D = OverwriteDecision;
    struct Case
    {
        const char* what;
        const char* name;
        QList<std::optional<D>> answers;
        QStringList queued;
        int questions;
    };
    // Names new to the server go up twice to the same path unasked. With a.txt there, each file
    // asks. Keeping both twice gives (2) first; that name then counts as taken, so the next is
    // (3).
    const std::vector<Case> cases{
        {"new on the server: no question", "same.txt", {}, {"/home/u/same.txt", "/home/u/same.txt"}, 0},
        {"on the server: each asks", "a.txt", {D::replace, D::skip}, {"/home/u/a.txt"}, 2},
        {"kept both twice: two free names",
         "a.txt",
         {D::keepBoth, D::keepBoth},
         {"/home/u/a (2).txt", "/home/u/a (3).txt"},
         2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BrowserControllerFixture x;
        x.settings.confirmOverwrite = true;
        auto& c = x.connected({x.file("a.txt", 1), x.file("a (1).txt", 1)});
        x.ui->overwriteAnswers = k.answers;
        QStringList dropped;
        // Two local folders are needed, since one folder cannot hold two files of the same name.
        for (const char* folder : {"one", "two"}) {
            QDir().mkpath(x.local(folder));
            dropped << x.writeLocal(QString::fromLatin1(folder) + '/' + QString::fromLatin1(k.name));
        }
        runTask(c.filesDropped(dropped));
        ASSERT_TRUE(x.until([&] { return x.transfersDelivered(); }));
        EXPECT_EQ(remotePaths(c.serverTransfers()), k.queued);
        EXPECT_EQ(x.ui->overwriteQuestions.size(), k.questions)
            << x.ui->overwriteQuestions.join('|').toStdString();
    }
}

TEST_F(BrowserControllerTest, DownloadsAskForOneFolderPerBatch)
{
    // Belongs to the outer fixture, so it is the same folder for each row, whichever fixture the
    // row itself uses.
    const QString target = f.dir.filePath("downloads");
    QDir().mkpath(target);
    struct Case
    {
        const char* what;
        std::optional<QString> savedFolder;
        bool askEveryTime;
        std::optional<QString> picked;
        int pickers;
        int queued;
    };
    // "gone" is not created, so nothing can be written there. A picker opens when there is no
    // saved folder, when the saved one fails, or when the user wants to be asked; one answer then
    // serves the three files.
    const std::vector<Case> cases{
        {"no default folder: one question for three files", std::nullopt, false, target, 1, 3},
        {"writable default folder: no question", target, false, std::nullopt, 0, 3},
        {"ask every time", target, true, target, 1, 3},
        {"unwritable default: asked again, picked folder remembered", f.dir.filePath("gone"), false, target,
         1, 3},
        {"picker cancelled: nothing queued", std::nullopt, false, std::nullopt, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BrowserControllerFixture x;
        x.settings.defaultDownloadPath = k.savedFolder;
        x.settings.askDownloadLocation = k.askEveryTime;
        x.ui->pickedFolder = k.picked;
        auto& c = x.connected({x.file("1.txt", 1), x.file("2.txt", 2), x.file("3.txt", 3)});
        // The third row has no size although the listing says 3. The transfer takes the row's word
        // and starts with a total of 0 bytes.
        runTask(c.fileDownloads({row("1.txt"), row("2.txt"), row("3.txt", QVFileType::file, std::nullopt)}));
        ASSERT_TRUE(x.until([&] { return x.transfersDelivered(); }));
        EXPECT_EQ(x.ui->folderPickerStarts.size(), k.pickers);
        EXPECT_EQ(c.serverTransfers().size(), k.queued);
        for (const auto& t : c.serverTransfers())
            EXPECT_EQ(QFileInfo(t.localPath).path(), target);
        if (k.queued) {
            EXPECT_EQ(c.serverTransfers().last().totalBytes, 0) << "an entry without a size";
        }
    }
    // The unwritable default was replaced and bookmarked.
    BrowserControllerFixture x;
    x.settings.defaultDownloadPath = x.dir.filePath("gone");
    x.ui->pickedFolder = target;
    auto& c = x.connected({x.file("1.txt", 1)});
    runTask(c.fileDownload(row("1.txt")));
    EXPECT_EQ(x.savedDownloadPaths, QStringList{target});
    // The picker opens at the saved folder even though that one cannot be used.
    EXPECT_EQ(x.ui->folderPickerStarts, (QList<std::optional<QString>>{x.dir.filePath("gone")}));
    // canonicalPath() resolves symbolic links, so the comparison holds even if the test directory
    // is reached through one.
    EXPECT_EQ(x.folderAccess->reopen(), QDir(target).canonicalPath());
}

TEST_F(BrowserControllerTest, HostileNamesAreShownButNeverJoinedIntoPaths)
{
    // The engine drops such names itself; the controller must hold even if one gets through.
    auto& c = f.connected({f.file("ok.txt", 1)});
    f.settings.confirmDelete = false;
    f.ui->pickedFolder = f.dir.filePath("dl");
    QDir().mkpath(*f.ui->pickedFolder);
    // Connecting has already made calls; clearing them lets the end of the test demand that the
    // actions made none.
    f.engine->clearCalls();
    // The NUL is built from a QChar because a C string would end there and leave a harmless "x".
    const QStringList hostile{
        "..", ".", "", "a/b", QStringLiteral("x") + QChar(u'\0') + "y", "../../etc/passwd"};
    struct Action
    {
        const char* what;
        std::function<QCoro::Task<void>(const QVFileItemData&)> run;
    };
    // "rename to" turns the case round: the row is harmless and the hostile text is the new name.
    // The others take the hostile name from the row itself.
    const std::vector<Action> actions{
        {"download", [&](const QVFileItemData& r) { return c.fileDownload(r); }},
        {"delete", [&](const QVFileItemData& r) { return c.fileDelete(r); }},
        {"rename from", [&](const QVFileItemData& r) { return c.fileRename(r, "new"); }},
        {"rename to", [&](const QVFileItemData& r) { return c.fileRename(row("ok.txt"), r.name); }},
        {"edit", [&](const QVFileItemData& r) { return c.fileEdit(r); }},
        {"preview", [&](const QVFileItemData& r) { return c.filePreview(r); }},
        {"properties", [&](const QVFileItemData& r) { return c.fileProperties(r); }},
        {"open folder", [&](const QVFileItemData& r) { return c.fileOpen(row(r.name, QVFileType::folder)); }},
        {"open file", [&](const QVFileItemData& r) { return c.fileOpen(r); }},
        {"extract", [&](const QVFileItemData& r) { return c.fileExtract(r); }},
    };
    for (const QString& name : hostile) {
        for (const Action& a : actions) {
            SCOPED_TRACE(QStringLiteral("%1 of \"%2\"").arg(a.what, name).toStdString());
            // Without this, the refusal of an earlier action on the same name could stand in for a
            // missing one.
            f.ui->messages.clear();
            // The refusal is told before the action ends.
            runTask(a.run(row(name)));
            ASSERT_FALSE(f.ui->messages.isEmpty());
            EXPECT_EQ(f.ui->messages.last().text, f.l10n.browser_unsafeName(name));
        }
    }
    // The streamed text is evaluated only when the check fails, so first() is not called on an
    // empty list.
    EXPECT_TRUE(f.engine->calls().isEmpty()) << f.engine->calls().first().operation.toStdString();
    EXPECT_TRUE(c.serverTransfers().isEmpty());
    EXPECT_TRUE(f.ui->folderPickerStarts.isEmpty()) << "refused before any question";
}

// Double click and Enter: a folder opens by its child path, a file downloads.
// Properties need a connected server; without one nothing opens, not even
// from the listing the screen still holds.
TEST_F(BrowserControllerTest, OpeningEntriesAndPropertiesWithoutAConnection)
{
    // The download further down may ask for a folder, and this is the answer.
    f.ui->pickedFolder = f.dir.filePath("dl");
    QDir().mkpath(*f.ui->pickedFolder);
    auto& c = f.connected({f.file("a.txt", 1), f.folder("d")});
    // Answers the opening of d; going back to /home/u gets the standing listing again.
    f.engine->answerOnce("listDirectory", QList<bridge::ApiFileEntry>{f.file("in.txt", 1, "/home/u/d")});
    runTask(c.fileOpen(row("d", QVFileType::folder)));
    EXPECT_EQ(c.currentPath(), QStringLiteral("/home/u/d"));
    // Back to /home/u first, because the path of a.txt is built from the folder shown: from d it
    // would be /home/u/d/a.txt.
    runTask(c.navigate(QStringLiteral("/home/u")));
    ASSERT_EQ(c.currentPath(), QStringLiteral("/home/u"));
    runTask(c.fileOpen(row("a.txt")));
    ASSERT_TRUE(f.until([&] { return !c.serverTransfers().isEmpty(); }));
    EXPECT_EQ(remotePaths(c.serverTransfers()), QStringList{"/home/u/a.txt"});

    runTask(c.fileProperties(row("a.txt")));
    EXPECT_EQ(f.ui->propertiesShown, 1);
    // The connection closed from elsewhere.
    runTask(f.connections->disconnect(QStringLiteral("s1")));
    ASSERT_TRUE(f.until([&] { return !c.isConnected(); }));
    // A listed file, a listed folder and a name the listing never had: for each the count must
    // stay at the 1 from before.
    for (const auto& r : {row("a.txt"), row("d", QVFileType::folder), row("gone.txt")}) {
        SCOPED_TRACE(r.name.toStdString());
        runTask(c.fileProperties(r));
        EXPECT_EQ(f.ui->propertiesShown, 1);
    }
    BrowserControllerFixture x;
    auto& idle = x.makeController(QStringLiteral("s1"), false);
    idle.start(); // starts nothing: no auto-connect and no transfers
    runTask(idle.fileProperties(row("a.txt")));
    EXPECT_EQ(x.ui->propertiesShown, 0);
}

TEST_F(BrowserControllerTest, EditSaveBackKeepsTheTextWhenTheUploadFails)
{
    auto& c = f.connected({f.file("notes.txt", 5)});
    // Plays the engine's part by writing the file where the controller asked for it; an answer
    // alone would leave nothing to read.
    f.engine->answerWith("downloadFile", [](const bridge::FakeEngineApi::Call& call) {
        QFile out(call.args.value("localPath").toString());
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write("hello");
        return bridge::FakeEngineApi::Answer{quint64(5), nullptr};
    });
    QStringList uploaded;
    // The bytes are read during the call because the local copy is gone after the save.
    f.engine->answerWith("uploadFile", [&](const bridge::FakeEngineApi::Call& call) {
        QFile in(call.args.value("localPath").toString());
        in.open(QIODevice::ReadOnly);
        uploaded << QString::fromUtf8(in.readAll());
        return bridge::FakeEngineApi::Answer{quint64(0), nullptr};
    });
    // Takes the place of the first upload's answer, so the handler above does not run for it:
    // three calls, but two recorded texts.
    f.engine->failOnce("uploadFile", bridge::ApiError("WRITE_FAILED", "disk full"));
    QStringList outcomes;
    QStringList leftWhileOpen;
    f.ui->editor = [&](QString, QString, BrowserUi::SaveCallback save) -> QCoro::Task<void> {
        // The first v1 fails, the second repeats it, and v2 is an ordinary later save. If a failed
        // text were remembered as saved, the repeat might not be sent.
        for (const QString& text : {QStringLiteral("v1"), QStringLiteral("v1"), QStringLiteral("v2")}) {
            try {
                // A failed save reaches the editor as an exception, not as false. Its text is the
                // engine's message followed by the code, as in "disk full (WRITE_FAILED)".
                outcomes << (co_await save(text) ? "saved" : "false");
            } catch (const std::exception& e) {
                outcomes << QStringLiteral("failed: ") + QString::fromUtf8(e.what());
            }
            // Looked at after each save with the editor still open: removing the copy must not
            // wait until the editor closes.
            leftWhileOpen << f.privateFilesLeft();
        }
    };
    runTask(c.fileEdit(row("notes.txt")));
    EXPECT_EQ(f.ui->editorOpened, QStringList{"hello"});
    EXPECT_EQ(outcomes, (QStringList{"failed: disk full (WRITE_FAILED)", "saved", "saved"}));
    EXPECT_EQ(uploaded, (QStringList{"v1", "v2"})) << "the failed save was retried with the same text";
    EXPECT_EQ(f.callPaths("uploadFile", "remotePath"), (QStringList(3, "/home/u/notes.txt")));
    EXPECT_TRUE(leftWhileOpen.isEmpty()) << leftWhileOpen.join(", ").toStdString();
    EXPECT_TRUE(f.privateFilesLeft().isEmpty());

    // Not UTF-8: the editor does not open, the user is told, no copy is left.
    f.engine->answerWith("downloadFile", [](const bridge::FakeEngineApi::Call& call) {
        QFile out(call.args.value("localPath").toString());
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // 0xFF cannot occur in UTF-8, so these three bytes fail to decode.
        out.write("\xff\xfe\xfa");
        return bridge::FakeEngineApi::Answer{quint64(3), nullptr};
    });
    runTask(c.fileEdit(row("notes.txt")));
    // Still the 1 from the first edit.
    EXPECT_EQ(f.ui->editorOpened.size(), 1);
    EXPECT_EQ(f.ui->messages.last().text, f.l10n.router_notEditableText());
    EXPECT_TRUE(f.privateFilesLeft().isEmpty());
}

// The editor saves its text back as UTF-8: what would not come back byte for
// byte is refused on the raw bytes; everything else round-trips unchanged.
TEST_F(BrowserControllerTest, EditOpensOnlyTextThatSavesBackByteForByte)
{
    // The NUL row gives its length because the constructor would otherwise stop after "abc". Among
    // the refused rows, E9 is é in Latin-1 but incomplete in UTF-8, E2 9C lacks its third byte, C0
    // AF writes "/" in two bytes instead of one, and ED A0 80 stands for U+D800, half of a
    // surrogate pair. The byte-order mark is valid and has to survive the trip through the editor.
    const struct
    {
        const char* what;
        QByteArray bytes;
        bool opens;
    } cases[] = {
        {"plain UTF-8", QByteArray("caf\xc3\xa9 \xe2\x9c\x93\n"), true},
        {"CRLF and mixed line ends", QByteArray("a\r\nb\nc\rd\r\n"), true},
        {"byte-order mark", QByteArray("\xef\xbb\xbfkey=value\n"), true},
        {"empty", QByteArray(), true},
        {"NUL byte", QByteArray("abc\0def", 7), false},
        {"Latin-1", QByteArray("caf\xe9\n"), false},
        {"truncated sequence", QByteArray("ok \xe2\x9c"), false},
        {"overlong encoding", QByteArray("\xc0\xaf"), false},
        {"encoded surrogate", QByteArray("\xed\xa0\x80"), false},
    };
    auto& c = f.connected({f.file("notes.txt", 5)});
    // Captured by reference, so each row changes what the same handler delivers.
    QByteArray served;
    f.engine->answerWith("downloadFile", [&](const bridge::FakeEngineApi::Call& call) {
        QFile out(call.args.value("localPath").toString());
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(served);
        return bridge::FakeEngineApi::Answer{quint64(served.size()), nullptr};
    });
    QByteArray uploaded;
    f.engine->answerWith("uploadFile", [&](const bridge::FakeEngineApi::Call& call) {
        QFile in(call.args.value("localPath").toString());
        in.open(QIODevice::ReadOnly);
        uploaded = in.readAll();
        return bridge::FakeEngineApi::Answer{quint64(0), nullptr};
    });
    // The user saves at once, without changing anything.
    f.ui->editor = [](QString, QString text, BrowserUi::SaveCallback save) -> QCoro::Task<void> {
        co_await save(text);
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        served = k.bytes;
        // A marker, since the "empty" row uploads zero bytes and an empty array could not be told
        // from no upload.
        uploaded = QByteArray("nothing uploaded");
        f.ui->editorOpened.clear();
        f.ui->messages.clear();
        runTask(c.fileEdit(row("notes.txt")));
        EXPECT_EQ(f.ui->editorOpened.size(), k.opens ? 1 : 0);
        if (k.opens) {
            // Compared as hex so that a changed line end or a lost byte-order mark can be read in
            // the failure.
            EXPECT_EQ(uploaded.toHex(' '), k.bytes.toHex(' ')) << "saved back unchanged";
        } else {
            EXPECT_EQ(uploaded, QByteArray("nothing uploaded"));
            ASSERT_FALSE(f.ui->messages.isEmpty());
            EXPECT_EQ(f.ui->messages.last().text, f.l10n.router_notEditableText());
        }
        EXPECT_TRUE(f.privateFilesLeft().isEmpty());
    }
}

TEST_F(BrowserControllerTest, NewFileUploadsOnlyWhenSavedAndNewFolderJoinsOneSlash)
{
    auto& c = f.connected({});
    f.ui->newFileName = QStringLiteral("  app.conf ");
    // Closes at once without calling save.
    f.ui->editor = [](QString, QString, BrowserUi::SaveCallback) -> QCoro::Task<void> { co_return; };
    runTask(c.newFile());
    EXPECT_TRUE(f.engine->callsOf("uploadFile").isEmpty()) << "closed without saving";
    EXPECT_TRUE(f.privateFilesLeft().isEmpty());

    f.engine->answer("createDirectory", true);
    f.ui->newFolderName = QStringLiteral("logs");
    runTask(c.newFolder());
    // In the root folder the join must not double the slash: "/" and "logs" give "/logs".
    runTask(c.navigate("/"));
    ASSERT_EQ(c.currentPath(), QStringLiteral("/"));
    runTask(c.newFolder());
    EXPECT_EQ(f.callPaths("createDirectory"), (QStringList{"/home/u/logs", "/logs"}));
    // Blanks alone are no name: nothing is created, and the count stays at 2.
    f.ui->newFolderName = QStringLiteral("   ");
    runTask(c.newFolder());
    EXPECT_EQ(f.engine->callsOf("createDirectory").size(), 2);
}

// A folder made in the browser joins the sidebar's tree as soon as the
// folder is listed again, in the start folder as below it, and the folders
// opened in the tree stay open with their children.
TEST_F(BrowserControllerTest, ANewFolderJoinsTheSidebarTreeWithoutAReconnect)
{
    auto& c = f.connected({f.folder("docs")});
    ASSERT_EQ(treeNames(c.folderTree()), QStringList{"docs"});
    // Just the expansion of docs gets this answer.
    f.engine->answerOnce("listDirectory", QList<bridge::ApiFileEntry>{f.folder("2024", "/home/u/docs")});
    runTask(c.folderExpand("/home/u/docs"));
    ASSERT_EQ(treeNames(c.folderTree()[0].children), QStringList{"2024"});

    f.engine->answer("createDirectory", true);
    // Set before newFolder(), because the controller lists the folder again as part of that call
    // and must find "logs" in it.
    f.engine->answer("listDirectory", QList<bridge::ApiFileEntry>{f.folder("docs"), f.folder("logs")});
    f.ui->newFolderName = QStringLiteral("logs");
    runTask(c.newFolder());
    EXPECT_EQ(names(c.displayFiles()), (QStringList{"docs", "logs"}));
    EXPECT_EQ(treeNames(c.folderTree()), (QStringList{"docs", "logs"}));
    EXPECT_EQ(treeNames(c.folderTree()[0].children), QStringList{"2024"}) << "what was open stays";
    EXPECT_TRUE(c.folderTree()[0].isExpanded);

    // The same one level down, in a folder the tree holds.
    f.engine->answer("listDirectory", QList<bridge::ApiFileEntry>{f.folder("2024", "/home/u/docs")});
    // Expanding showed docs in the tree; this shows it in the main list. The reload after
    // newFolder() then has to update a node below the root.
    runTask(c.navigate("/home/u/docs"));
    f.engine->answer("listDirectory", QList<bridge::ApiFileEntry>{f.folder("2024", "/home/u/docs"),
                                                                  f.folder("2025", "/home/u/docs")});
    f.ui->newFolderName = QStringLiteral("2025");
    runTask(c.newFolder());
    EXPECT_EQ(treeNames(c.folderTree()[0].children), (QStringList{"2024", "2025"}));
    // The root keeps its two folders: the listing of docs goes into its own node.
    EXPECT_EQ(treeNames(c.folderTree()), (QStringList{"docs", "logs"}));
}

// Whether to ask is the screen's (its confirmation test); the controller
// deletes what the screen passes on.
TEST_F(BrowserControllerTest, DeleteOfAFolderAndRenameToTheSameNameDoesNothing)
{
    auto& c = f.connected({f.file("a.txt", 1), f.folder("d")});
    f.engine->answer("deleteDirectory", true);
    // The row's type decides the engine call: a folder goes to deleteDirectory and must not reach
    // deleteFile.
    runTask(c.fileDelete(row("d", QVFileType::folder)));
    EXPECT_TRUE(f.engine->callsOf("deleteFile").isEmpty());
    ASSERT_EQ(f.engine->callsOf("deleteDirectory").size(), 1);
    EXPECT_EQ(f.engine->callsOf("deleteDirectory")[0].args.value("path").toString(),
              QStringLiteral("/home/u/d"));
    EXPECT_EQ(f.ui->messages.last().text, f.l10n.router_deleted("d"));

    // Taken before the rename, since an unchanged name must not even cause a reload.
    const auto listings = f.engine->callsOf("listDirectory").size();
    runTask(c.fileRename(row("a.txt"), "a.txt"));
    EXPECT_TRUE(f.engine->callsOf("rename").isEmpty());
    EXPECT_EQ(f.engine->callsOf("listDirectory").size(), listings);
}

// What the user reads after each file action, by the engine's failure code:
// the action, then why it failed, naming the file (or the server for a failed
// connection). Delete is driven as the screen drives it once the user has
// confirmed.
TEST_F(BrowserControllerTest, FileActionFailureMessageTable)
{
    auto& c = f.connected({f.file("a.txt", 1), f.file("a.zip", 1), f.folder("d")});
    f.ui->newFolderName = QStringLiteral("logs");
    // Each action is paired with the engine operation it ends in, so that a row can make that very
    // operation fail, and with the call that drives it.
    const std::map<QString, std::pair<QString, std::function<QCoro::Task<void>()>>> actions{
        {"mkdir", {"createDirectory", [&] { return c.newFolder(); }}},
        {"rename", {"renameItem", [&] { return c.fileRename(row("a.txt"), "b.txt"); }}},
        {"delete", {"deleteFile", [&] { return c.fileDelete(row("a.txt")); }}},
        {"rmdir", {"deleteDirectory", [&] { return c.fileDelete(row("d", QVFileType::folder)); }}},
        {"extract", {"extractArchive", [&] { return c.fileExtract(row("a.zip")); }}},
    };
    // NOT_FOUND, ALREADY_EXISTS and PERMISSION_DENIED name the path; CONNECTION_FAILED, TIMEOUT
    // and AUTH_FAILED name the host h-s1. SOMETHING_NEW has no wording of its own and falls back
    // to the engine's text, with the blanks around it removed.
    const struct
    {
        const char* action;
        const char* code; // none: the action succeeds
        QString message;
    } cases[] = {
        {"mkdir", "ALREADY_EXISTS", "Error creating folder: “/home/u/logs” already exists."},
        {"mkdir", "PERMISSION_DENIED",
         "Error creating folder: The server does not allow this on “/home/u/logs”."},
        {"rename", "NOT_FOUND", "Error renaming: “/home/u/a.txt” does not exist on the server."},
        {"rename", "CONNECTION_FAILED", "Error renaming: The connection to h-s1 failed or was lost."},
        {"rename", "SOMETHING_NEW", "Error renaming: the server said so"},
        {"rename", nullptr, "Renamed to \"b.txt\""},
        {"delete", "PERMISSION_DENIED", "Error deleting: The server does not allow this on “/home/u/a.txt”."},
        {"delete", "TIMEOUT", "Error deleting: h-s1 did not answer in time."},
        {"delete", "REMOTE_ERROR", "Error deleting: The server answered: the server said so"},
        {"delete", nullptr, "Deleted \"a.txt\""},
        {"rmdir", "NOT_FOUND", "Error deleting: “/home/u/d” does not exist on the server."},
        {"extract", "TOOL_MISSING", "Error extracting: A command this needs is not installed on the server."},
        {"extract", "NOT_SUPPORTED",
         "Error extracting: This kind of connection does not support this action."},
        {"extract", "AUTH_FAILED", "Error extracting: h-s1 refused the user name or password."},
        {"extract", nullptr, "Archive \"a.zip\" extracted successfully"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.action) + " " + (k.code ? k.code : "ok"));
        // at() throws on a misspelled action, so a row cannot pass without driving anything.
        const auto& [operation, act] = actions.at(QString::fromLatin1(k.action));
        // The failure holds for one call, so the next row starts fresh. A successful extraction
        // needs a scripted result, because the success flag inside the result is looked at as
        // well.
        if (k.code)
            f.engine->failOnce(operation, bridge::ApiError(k.code, QStringLiteral(" the server said so ")));
        else if (operation == QLatin1String("extractArchive"))
            f.engine->answerOnce(operation, bridge::ExtractResult{true, {}, {}});
        f.ui->messages.clear();
        runTask(act());
        ASSERT_FALSE(f.ui->messages.isEmpty());
        EXPECT_EQ(f.ui->messages.last().text, k.message);
        // Only extraction results stand out (green or red, held longer).
        const bool extract = QLatin1String(k.action) == QLatin1String("extract");
        const auto kind = !extract ? BrowserMessage::Kind::plain
                          : k.code ? BrowserMessage::Kind::failure
                                   : BrowserMessage::Kind::success;
        EXPECT_EQ(f.ui->messages.last().kind, kind);
        // Plain messages stay 4000 ms, a failed extraction 5000 and a successful one 3000.
        EXPECT_EQ(f.ui->messages.last().durationMs, !extract ? 4000 : k.code ? 5000 : 3000);
        // The loading mark has to be gone after a failure too, or the screen would look busy for
        // good.
        EXPECT_FALSE(c.isLoading());
    }
    // An extraction the server reports as failed says so with its words.
    f.engine->answerOnce("extractArchive",
                         bridge::ExtractResult{false, QStringLiteral("unexpected end of archive"), {}});
    // The engine call itself succeeds here and the result carries the failure, which is worded
    // like REMOTE_ERROR.
    runTask(c.fileExtract(row("a.zip")));
    EXPECT_EQ(f.ui->messages.last(),
              (BrowserMessage{"Error extracting: The server answered: unexpected end of archive", 5000,
                              BrowserMessage::Kind::failure}));
}

TEST_F(BrowserControllerTest, TransfersOfThisServerAreTrackedAndACompletedOneReloads)
{
    f.engine->answer("uploadFileTracked", quint64(4));
    f.writeLocal("other.bin");
    // Queued before the browser exists. It must stay out of this browser's list and, at the end,
    // remain in the queue's history.
    f.service->enqueue(f.upload("other.bin", 4, "s2"));
    auto& c = f.connected({f.file("a", 1)});
    const auto listings = f.engine->callsOf("listDirectory").size();
    runTask(c.filesDropped({f.writeLocal("up.txt")}));
    // Three things have to come together: the upload is done, a further listing was asked for, and
    // that listing has ended. Stopping at the first would race with the reload.
    ASSERT_TRUE(f.until([&] {
        return !c.serverTransfers().isEmpty() && c.serverTransfers()[0].status == TransferStatus::completed &&
               f.engine->callsOf("listDirectory").size() > listings && !c.isLoading();
    }));
    ASSERT_EQ(c.serverTransfers().size(), 1);
    EXPECT_EQ(c.serverTransfers()[0].status, TransferStatus::completed);
    EXPECT_GT(f.engine->callsOf("listDirectory").size(), listings) << "a completed upload reloads the folder";
    ASSERT_EQ(c.transfersDisplay().size(), 1);
    EXPECT_EQ(c.transfersDisplay()[0].status, TransferItemStatus::completed);

    c.clearCompleted();
    EXPECT_TRUE(c.serverTransfers().isEmpty());
    EXPECT_TRUE(f.service->historyTransfers().size() == 1 &&
                f.service->historyTransfers()[0].serverId == "s2")
        << "only this server's history is cleared";
}

TEST_F(BrowserControllerTest, AnotherServersBrowserTakesItsTransfersAndTheConnection)
{
    // Queued before either browser is made, so the second one has to pick it up from the queue
    // when it starts.
    f.service->enqueue(f.upload("two.bin", 1, "s2"));
    auto& first = f.connected({});
    EXPECT_TRUE(first.serverTransfers().isEmpty());
    // Choosing another server opens a browser of its own.
    auto& c = f.makeController("s2");
    c.start();
    // The connection and the transfers may arrive at different times, so both are waited for.
    ASSERT_TRUE(f.until([&] {
        return c.isConnected() && f.connections->connectedServerId() == QStringLiteral("s2") &&
               !c.serverTransfers().isEmpty();
    }));
    ASSERT_EQ(c.serverTransfers().size(), 1);
    EXPECT_EQ(c.serverTransfers()[0].serverId, QStringLiteral("s2"));
    EXPECT_EQ(f.connections->connectedServerId(), QStringLiteral("s2"));
}

TEST_F(BrowserControllerTest, PreviewLimitsAndCacheKeyedByServerAndPath)
{
    // huge.txt is one byte over the limit. row() gives it 4 bytes, so the refusal has to rest on
    // the listing's size.
    auto& c = f.connected({f.file("readme.txt", 5), f.file("huge.txt", FilePreviewService::kMaxTextBytes + 1),
                           f.file("pic.svg", 3), f.file("bomb.png", 100)});
    // Counts real fetches. It stays 0 while size and type are refused beforehand, and stays at 1
    // when the cache serves the second preview.
    int downloads = 0;
    f.engine->answerWith("downloadFile", [&](const bridge::FakeEngineApi::Call& call) {
        ++downloads;
        QFile out(call.args.value("localPath").toString());
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (call.args.value("remotePath").toString().endsWith(".png")) {
            // A valid PNG of 60000 x 60000 pixels in 100 bytes.
            const QByteArray header = QByteArray::fromHex(
                "89504e470d0a1a0a0000000d494844520000ea600000ea60080600000080d275420000001149444154789c6360"
                "1805a360140c77000003e80001b3a6d3460000000049454e44ae426082");
            out.write(header);
        } else {
            // Each text file contains its own remote path, so the previewed text tells which file
            // it came from.
            out.write(call.args.value("remotePath").toString().toUtf8());
        }
        return bridge::FakeEngineApi::Answer{quint64(5), nullptr};
    });
    runTask(c.filePreview(row("huge.txt")));
    EXPECT_EQ(f.ui->messages.last().text, f.l10n.router_fileTooLargeToPreview(1));
    runTask(c.filePreview(row("pic.svg")));
    EXPECT_EQ(f.ui->messages.last().text, f.l10n.router_cannotPreviewType());
    EXPECT_EQ(downloads, 0);

    runTask(c.filePreview(row("readme.txt")));
    runTask(c.filePreview(row("readme.txt")));
    EXPECT_EQ(downloads, 1) << "served from the cache the second time";
    // Navigating still gets the old listing; the new answer and refresh() then put a readme.txt of
    // /other in its place.
    runTask(c.navigate("/other"));
    f.engine->answer("listDirectory", QList<bridge::ApiFileEntry>{f.file("readme.txt", 5, "/other")});
    runTask(c.refresh());
    runTask(c.filePreview(row("readme.txt")));
    EXPECT_EQ(f.ui->textPreviews,
              (QStringList{"/home/u/readme.txt", "/home/u/readme.txt", "/other/readme.txt"}))
        << "another folder's file of the same name is not served from the cache";

    // Image bytes go to the preview undecoded, whatever they hold: it decodes
    // them off the UI thread and shows its own failure view for a bomb or a
    // broken file, never a message of ours.
    runTask(c.navigate("/home/u"));
    // Remembered so that just the messages of this preview are judged; the refusals from above are
    // still in the list.
    const int messages = int(f.ui->messages.size());
    runTask(c.filePreview(row("bomb.png")));
    ASSERT_EQ(f.ui->imagePreviews.size(), 1);
    EXPECT_TRUE(f.ui->imagePreviews[0].startsWith("\x89PNG"));
    for (qsizetype i = messages; i < f.ui->messages.size(); ++i)
        EXPECT_EQ(f.ui->messages[i].kind, BrowserMessage::Kind::loading)
            << f.ui->messages[i].text.toStdString();
}

TEST_F(BrowserControllerTest, WithoutAutoConnectNothingConnectsButTransfersAreTracked)
{
    // Holding back the answers keeps the upload from finishing, so it can be seen as active.
    f.engine->setManualCompletion(true);
    f.service->enqueue(f.upload("one.bin", 1, "s1"));
    auto& c = f.makeController("s1", /*autoConnect=*/false);
    c.start();
    ASSERT_TRUE(f.until([&] {
        return f.transfersDelivered() && !c.transfersDisplay().isEmpty() &&
               c.transfersDisplay().at(0).status == TransferItemStatus::active;
    }));
    EXPECT_TRUE(f.engine->callsOf("testConnection").isEmpty());
    EXPECT_FALSE(c.isConnecting());
    ASSERT_EQ(c.serverTransfers().size(), 1);
    EXPECT_EQ(c.transfersDisplay().at(0).status, TransferItemStatus::active);

    // The welcome page's refresh connects.
    f.engine->setManualCompletion(false);
    runTask(c.initializeConnection());
    ASSERT_TRUE(f.until([&] { return f.showsListing(); }));
    // One login test in all: none from start(), one from the call above.
    EXPECT_EQ(f.engine->callsOf("testConnection").size(), 1);
    EXPECT_TRUE(c.isConnected());
}

TEST_F(BrowserControllerTest, OpeningTheConsoleAgainAndAgainLeavesTheLoginIntact)
{
    // Every string of the login lives on the heap, so a request that gives
    // back more than it took frees what the connection still holds.
    f.savedServers[0].host = QString::fromLatin1("console-host.example");
    f.savedServers[0].username = QString::fromLatin1("console-user");
    // Stored before connecting, because the login held by the connection has to include this
    // password.
    runTask(f.keychain->storePassword(QStringLiteral("s1"), QString::fromLatin1("console password")));
    auto& c = f.connected({f.folder("srv")});
    ASSERT_TRUE(c.isConnected());
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        runTask(c.openSshConsole());
        // Read back after each opening, so the trace names the first round that damages the login.
        const ServerConnectionCredentials held = f.manager->credentials();
        EXPECT_EQ(held.host, QStringLiteral("console-host.example"));
        EXPECT_EQ(held.username, QStringLiteral("console-user"));
        EXPECT_EQ(held.password, QStringLiteral("console password"));
    }
    // The requests are looked at again at the end: each must still hold intact strings after the
    // later ones were made.
    ASSERT_EQ(f.ui->consoleRequests.size(), 10);
    for (const SshConsoleRequest& request : f.ui->consoleRequests) {
        EXPECT_EQ(request.server.host, QStringLiteral("console-host.example"));
        EXPECT_EQ(request.server.username, QStringLiteral("console-user"));
        EXPECT_EQ(request.server.password, QStringLiteral("console password"));
        EXPECT_EQ(request.serverName, QStringLiteral("Server s1"));
        // The console starts in the folder the browser shows.
        EXPECT_EQ(request.initialDirectory, QStringLiteral("/home/u"));
    }
}
