// The desktop browser screen: what each key, menu, toolbar width, drop and
// dialog does, and that re-applied parameters keep the screen's own state.

#include "core/layout/overlay_host.h"
#include "core/theme/qv_motion.h"
#include "features/browser/browser_screen_test_support.h"
#include "features/browser/models/browser_search.h"
#include "features/browser/models/browser_shortcuts.h"
#include "features/browser/models/file_item_model.h"
#include "features/browser/models/remote_path.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/browser/widgets/qv_file_list.h"
#include "features/browser/widgets/qv_file_list_delegate.h"
#include "features/browser/widgets/qv_folder_tree.h"
#include "features/browser/widgets/search_field.h"
#include "features/transfers/widgets/transfers_panel.h"
#include "l10n/app_localizations.h"
#include "l10n/lookup_app_localizations.h"
#include "shared/layouts/qv_sidebar_server_item.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"
#include "shared/widgets/qv_text_field.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::buttonLabelled;
using quorvanth::testing::logCommonCallbacks;
using quorvanth::testing::logEntryTo;
using quorvanth::testing::logIdTo;
using quorvanth::testing::logTo;
using quorvanth::testing::settleEvents;
using quorvanth::testing::showScreen;

namespace {

using T = QVFileType;

// Everything except a folder gets a size of 10, while a folder has none and the field after the
// size stays empty for both. The last field is true for names that start with a dot, so ".env"
// sets it and "docs" does not. The type is taken as given and never derived from the name, which
// lets tests list a folder called "assets.zip".
QVFileItemData listedFile(const char* name, QVFileType type = T::file)
{
    return QVFileItemData{QString::fromUtf8(name), type,
                          type == T::folder ? std::nullopt : std::optional<qint64>(10), std::nullopt,
                          name[0] == '.'};
}

// A window with an overlay host, the screen filling it, and every callback
// writing one line to a log.
class BrowserScreenTest : public ::testing::Test
{
protected:
    // host is still null when it is passed in, and dialog() dereferences it later, so showScreen
    // has to fill it in here. Settling once means that each test starts with the first layout and
    // queued events behind it.
    BrowserScreenTest()
    {
        screen = showScreen(window, params(), {1280, 800}, host);
        settle();
    }
    // The animation switch is static and would outlive this fixture, so it is turned back on here.
    // A destructor also runs after a fatal assertion has left the test body early.
    ~BrowserScreenTest() override { QVMotion::setAnimationsEnabled(true); }

    // Each call builds a fresh value, so a test can change one field of its copy and hand it back
    // with setParams without touching another test's data. The callbacks in every copy write to
    // the same log, so re-applying parameters loses no entries. Several tests take the result as a
    // State, which leaves the callbacks out.
    FileBrowserScreen::Params params()
    {
        FileBrowserScreen::Params p;
        // s1 is the favourite and the server being browsed, and its folder tree has the single row
        // /srv. s2 is not a favourite, so the two land in different sidebar sections.
        p.servers = {{"s1", "Production", "sftp", true, true, {{"srv", "/srv", {}, false, false}}},
                     {"s2", "Staging", "ftp", false, false, {}}};
        p.serverId = "s1";
        p.currentPath = "/home/u";
        // The names are picked to collide with simple rules: a folder that looks like an archive,
        // an upper-case extension, a name without any extension, and "thread.c", which contains
        // "read" and so turns up in a search for "READ".
        p.files = {listedFile("docs", T::folder),           listedFile("assets.zip", T::folder),
                   listedFile("readme.md", T::code),        listedFile("thread.c", T::code),
                   listedFile("photo.JPG", T::image),       listedFile("notes.txt", T::document),
                   listedFile("backup.tar.gz", T::archive), listedFile("README")};
        logCommonCallbacks(p, calls);
        p.onServerSelected = logIdTo(calls, "select");
        p.onServerDelete = logIdTo(calls, "deleteServer");
        p.onAddServer = logTo(calls, "addServer");
        p.onFileOpen = logEntryTo(calls, "open");
        p.onOpenSSHConsole = logTo(calls, "ssh");
        // The paths are joined into one line, so a test can tell one call with two paths from two
        // calls. A call with an empty list would still log "dropped ", which makes an unwanted
        // call visible too.
        p.onFilesDropped = [this](const QStringList& paths) { calls << "dropped " + paths.join('|'); };
        p.onFolderExpand = logIdTo(calls, "expand");
        // The column's numeric value indexes the array, so the array must keep the order of
        // BrowserSortColumn. Size ascending logs "sort size up", modified descending logs "sort
        // modified down".
        p.onSort = [this](BrowserSort sort) {
            const char* columns[] = {"name", "size", "modified"};
            calls << QStringLiteral("sort %1 %2")
                         .arg(QLatin1String(columns[int(sort.column)]), sort.ascending ? "up" : "down");
        };
        p.canExtractArchives = true;
        // With this on, Delete opens a question and logs nothing until it is answered. Tests that
        // want the callback straight from the key turn it off in their copy.
        p.confirmDelete = true;
        return p;
    }

    // Call this after anything that queues work or changes the layout; widths, visibility and
    // delayed callbacks are read back only afterwards.
    static void settle() { settleEvents(); }
    // The event goes straight to the screen, whatever has the focus, and carries no text. It
    // therefore tests the screen's shortcuts only; typing into a field needs QTest::keyClick on
    // that field instead. No key release follows.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(screen, &event);
        settle();
    }
    // This toggles, so a name that is already selected would be deselected. Use it from an empty
    // selection, or to add names not selected yet.
    void select(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            screen->toggleSelected(QString::fromUtf8(name));
    }
    // Posted events are delivered first, so the answer reflects work that the last call only
    // queued. The result is null when nothing is on top of the host or when the top content is no
    // QVDialog, which is how tests check that no question is open.
    QVDialog* dialog() const
    {
        QCoreApplication::sendPostedEvents();
        return qobject_cast<QVDialog*>(host->topContent());
    }
    // The search covers only the dialog on top at that moment, so assert that dialog() is not null
    // before clicking the result.
    QVButton* dialogButton(const QString& label) const { return buttonLabelled(dialog(), label); }
    // The search goes through all descendants and needs both the object name and the type to
    // match; a mismatch in either gives null. Asking for the QWidget base is enough when only
    // visibility matters.
    template <class W> W* child(const char* name) const { return screen->findChild<W*>(QLatin1String(name)); }
    // The width only holds while the sidebar is expanded. Asking for 559 gives a window 799 pixels
    // wide, and settling lets the toolbar react before the caller looks at it.
    void setToolbarWidth(int width)
    {
        // The sidebar keeps its 240 pixels; the toolbar gets the rest.
        window.resize(240 + width, 800);
        settle();
    }

    QWidget window;
    FileBrowserScreen* screen = nullptr;
    OverlayHost* host = nullptr;
    QStringList calls;
};

} // namespace

// The three answers are independent, and none of them needs a type or a file on disk. Case is
// ignored ("notes.TXT"), leading folders are skipped ("deploy/Dockerfile"), and some whole names
// count without an extension ("Makefile"), while "README" matches nothing.
TEST(BrowserFileKinds, EditablePreviewableAndArchiveLookOnlyAtTheName)
{
    struct Case
    {
        const char* name;
        bool editable, previewable, archive;
    };
    // In these rows whatever can be edited can also be previewed, but not the other way round: the
    // images "photo.JPG" and "icon.ico" are only previewable. An archive is neither.
    const Case cases[] = {
        {"Makefile", true, true, false},    {"notes.TXT", true, true, false},
        {"photo.JPG", false, true, false},  {"archive.tar.gz", false, false, true},
        {"backup.gz", false, false, true},  {"data.7z", false, false, true},
        {"README", false, false, false},    {"deploy/Dockerfile", true, true, false},
        {".gitignore", true, true, false},  {"site.conf", true, true, false},
        {"movie.mp4", false, false, false}, {"assets.zip", false, false, true},
        {"icon.ico", false, true, false},   {"release.tgz", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(isEditableFileName(name), c.editable);
        EXPECT_EQ(isPreviewableFileName(name), c.previewable);
        EXPECT_EQ(isArchiveFileName(name), c.archive);
    }
}

// A path with no level above it yields an empty optional rather than "/", so a caller can tell the
// root, which has no parent, from "/srv", whose parent is the root. Empty and relative paths count
// as having no parent as well.
TEST(BrowserPaths, ParentAndChildPaths)
{
    // Trailing slashes name the same folder: its parent is one level up.
    const std::pair<const char*, std::optional<QString>> parents[] = {
        {"/srv", "/"},          {"/srv/app", "/srv"}, {"/srv/app/", "/srv"},
        {"/srv/app//", "/srv"}, {"/srv/", "/"},       {"/", std::nullopt},
        {"//", std::nullopt},   {"", std::nullopt},   {"relative", std::nullopt},
    };
    for (const auto& [path, parent] : parents) {
        SCOPED_TRACE(path);
        EXPECT_EQ(parentRemotePath(QString::fromUtf8(path)), parent);
    }
    // The separator is added only when the folder does not end in one. "/" plus "a.txt" must give
    // "/a.txt" and not "//a.txt", and "/home/u" and "/home/u/" must lead to the same child.
    EXPECT_EQ(FileItemModel::childPath("/", "a.txt"), "/a.txt");
    EXPECT_EQ(FileItemModel::childPath("/home/u", "a.txt"), "/home/u/a.txt");
    EXPECT_EQ(FileItemModel::childPath("/home/u/", "a.txt"), "/home/u/a.txt");
}

// The lists are compared in order, so this fixes the sequence of the menu entries as well as which
// ones are offered.
TEST(BrowserContextMenu, EntriesByKindAndExtraction)
{
    using A = BrowserContextAction;
    struct Case
    {
        QVFileItemData entry;
        bool canExtract;
        QList<A> expected;
    };
    // These three close the menu of every entry, whatever its kind; the cases below only spell out
    // what comes before them.
    const QList<A> always{A::rename, A::properties, A::remove};
    // Type and name both count. "assets.zip" as a folder gets no download but can be extracted
    // when extraction is allowed, and falls back to the common three when it is not.
    // "backup.tar.gz" as a file keeps its download either way. "README" is neither previewable nor
    // editable, so download is all it adds.
    const Case cases[] = {
        {listedFile("notes.txt"), true, QList<A>{A::preview, A::download, A::edit} + always},
        {listedFile("photo.JPG", T::image), true, QList<A>{A::preview, A::download} + always},
        {listedFile("backup.tar.gz", T::archive), true, QList<A>{A::download, A::extract} + always},
        {listedFile("backup.tar.gz", T::archive), false, QList<A>{A::download} + always},
        {listedFile("assets.zip", T::folder), true, QList<A>{A::extract} + always},
        {listedFile("assets.zip", T::folder), false, always},
        {listedFile("docs", T::folder), true, always},
        {listedFile("README"), true, QList<A>{A::download} + always},
        {listedFile("Makefile"), false, QList<A>{A::preview, A::download, A::edit} + always},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.entry.name + (c.canExtract ? " extract" : " no extract")).toStdString());
        EXPECT_EQ(browserContextActions(c.entry, c.canExtract), c.expected);
    }
}

// In every language the preview row names its key in that language, and no
// row cuts its label: the menu is as wide as its longest row.
TEST_F(BrowserScreenTest, ContextMenuRowsAreTranslatedAndUncut)
{
    for (const char* language : {"en", "es", "fr", "it", "ja", "nl", "pt", "zh"}) {
        SCOPED_TRACE(language);
        const AppLocalizations& l10n = lookupAppLocalizations(QString::fromLatin1(language));
        // The current language is shared by the whole process and has to be set before the menu is
        // created, since the rows are compared with the texts of this language.
        AppLocalizations::setCurrent(l10n);
        // A guarded pointer turns null by itself should the menu be destroyed while events run.
        QPointer<QMenu> menu = screen->createContextMenu(listedFile("notes.txt", T::document));
        menu->popup(QPoint(10, 10));
        settle();
        // Preview comes first for "notes.txt" because its name is previewable. The check on the
        // next line confirms that before the row's widget is searched for the hint.
        auto* preview = static_cast<QWidgetAction*>(menu->actions().at(0));
        ASSERT_EQ(preview->data().toInt(), int(BrowserContextAction::preview));
        auto* hint = preview->defaultWidget()->findChild<QVText*>(QStringLiteral("menuHint"));
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->text(), l10n.browser_context_previewShortcut());
        for (QAction* action : menu->actions()) {
            // Separators are plain actions, so the cast gives null for them and they are skipped;
            // only rows with a widget of their own have labels to measure.
            auto* row = qobject_cast<QWidgetAction*>(action);
            if (!row)
                continue;
            for (QVText* label : row->defaultWidget()->findChildren<QVText*>()) {
                SCOPED_TRACE(label->text().toStdString());
                // A label narrower than its size hint would be cut. The widths mean something only
                // because the menu has been popped up and settled, which gives the rows their
                // final layout.
                EXPECT_GE(label->width(), label->sizeHint().width());
            }
        }
        menu->close();
        settle();
    }
    // Other tests in this file compare against English texts such as "Please enter a name", so the
    // shared language goes back to English.
    AppLocalizations::setCurrent(appLocalizationsEn());
}

TEST_F(BrowserScreenTest, ContextMenuOffersTheEntriesAndRunsTheChoiceAfterClosing)
{
    QMenu* menu = screen->createContextMenu(listedFile("backup.tar.gz", T::archive));
    QList<int> shown;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            shown << action->data().toInt();
    }
    // The expectation comes from browserContextActions, so this checks that the menu mirrors that
    // list in order; which entries belong in the list is covered by the test of the function
    // itself.
    QList<int> expected;
    for (BrowserContextAction a : browserContextActions(listedFile("backup.tar.gz", T::archive), true))
        expected << int(a);
    EXPECT_EQ(shown, expected);

    // Choosing "extract" closes the menu first; the action follows.
    menu->popup(QPoint(10, 10));
    settle();
    // For an archive with extraction allowed the order is download, extract, rename and so on,
    // which puts extract at index 1. The assertion below catches a change of order before the
    // wrong row is clicked.
    auto* extract = static_cast<QWidgetAction*>(menu->actions()[1]);
    ASSERT_EQ(extract->data().toInt(), int(BrowserContextAction::extract));
    QTest::mouseClick(extract->defaultWidget(), Qt::LeftButton);
    // The choice is handed over through the event loop. Checking before settle() proves that the
    // callback is delayed, and checking after it proves that it does arrive, exactly once.
    EXPECT_TRUE(calls.isEmpty()) << "nothing runs while the menu is still up";
    settle();
    EXPECT_EQ(calls, QStringList{"extract backup.tar.gz"});

    // Closed without a choice: nothing.
    calls.clear();
    QMenu* other = screen->createContextMenu(listedFile("notes.txt"));
    other->popup(QPoint(10, 10));
    settle();
    // Closing without a click takes the same path through the event loop, so the settle that
    // follows gives a wrongly queued action the chance to show up.
    other->close();
    settle();
    EXPECT_TRUE(calls.isEmpty());
}

// Each row sets up a selection and a search state, sends one key and compares the whole log, so an
// extra callback fails the row just as a missing one does.
TEST_F(BrowserScreenTest, KeysActOnTheOneSelectedEntry)
{
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    struct Case
    {
        const char* what;
        std::vector<const char*> selected;
        bool searching;
        int key;
        Qt::KeyboardModifiers modifiers;
        // An empty list means that no callback runs. It does not mean that nothing happens: Delete
        // on one file logs nothing and opens a dialog, which is checked separately below.
        QStringList expected;
    };
    // Return and Enter are different key codes for the main key and the keypad, and the rows use
    // one of each. With two entries selected, the keys that act on an entry do nothing at all
    // rather than picking one of them. A selected name that is missing from the listing has no
    // entry to act on either.
    const Case cases[] = {
        {"space previews a previewable file", {"notes.txt"}, false, Qt::Key_Space, {}, {"preview notes.txt"}},
        {"space on a folder", {"docs"}, false, Qt::Key_Space, {}, {}},
        {"space on a file that cannot be previewed", {"README"}, false, Qt::Key_Space, {}, {}},
        {"space while searching", {"notes.txt"}, true, Qt::Key_Space, {}, {}},
        {"ctrl+I on a folder", {"docs"}, false, Qt::Key_I, ctrl, {"properties docs"}},
        {"I without ctrl", {"docs"}, false, Qt::Key_I, {}, {}},
        {"ctrl+R", {}, false, Qt::Key_R, ctrl, {"refresh"}},
        {"ctrl+N", {}, false, Qt::Key_N, ctrl, {"newFile"}},
        {"ctrl+shift+N, as its tooltip says", {}, false, Qt::Key_N, ctrl | Qt::ShiftModifier, {"newFolder"}},
        {"N alone", {}, false, Qt::Key_N, {}, {}},
        {"enter opens a folder by its child path",
         {"docs"},
         false,
         Qt::Key_Return,
         {},
         {"navigate /home/u/docs"}},
        {"shift+enter opens a file",
         {"notes.txt"},
         false,
         Qt::Key_Enter,
         Qt::ShiftModifier,
         {"open notes.txt"}},
        {"delete asks first (dialog)", {"notes.txt"}, false, Qt::Key_Delete, {}, {}},
        {"backspace while searching", {"notes.txt"}, true, Qt::Key_Backspace, {}, {}},
        {"two selected: space", {"notes.txt", "readme.md"}, false, Qt::Key_Space, {}, {}},
        {"two selected: enter", {"notes.txt", "readme.md"}, false, Qt::Key_Return, {}, {}},
        {"two selected: ctrl+I", {"notes.txt", "readme.md"}, false, Qt::Key_I, ctrl, {}},
        {"two selected: delete", {"notes.txt", "readme.md"}, false, Qt::Key_Delete, {}, {}},
        {"a selected name not listed", {"gone.txt"}, false, Qt::Key_Return, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The names are copied first because toggling changes the selection while the loop runs.
        // Toggling each of them once empties what the previous row left behind.
        const QStringList before = screen->selectedNames();
        for (const QString& name : before)
            screen->toggleSelected(name);
        for (const char* name : c.selected)
            screen->toggleSelected(QString::fromUtf8(name));
        // The search is made active without a query, so the listing stays unfiltered and only the
        // fact of searching can silence the key.
        screen->search()->setActive(c.searching);
        calls.clear();
        press(c.key, c.modifiers);
        EXPECT_EQ(calls, c.expected);
        // The table has no column for the dialog, so it is worked out here: Delete, nothing
        // logged, and "notes.txt" as the only selected name. The row with two files fails the size
        // check, so there no question is expected.
        const bool asks = c.key == Qt::Key_Delete && c.expected.isEmpty() && c.selected.size() == 1 &&
                          QString::fromUtf8(c.selected[0]) == QLatin1String("notes.txt");
        EXPECT_EQ(dialog() != nullptr, asks);
        if (dialog()) {
            // The dismissed dialog must be gone before the next row, or that row would find it and
            // take it for its own.
            host->dismissTop();
            settle();
            EXPECT_TRUE(calls.isEmpty()) << "a dismissed question deletes nothing";
        }
        // Closing the search resets its state for the next row, also where it was never active.
        screen->search()->close();
    }
    // A held key repeats nothing.
    select({"notes.txt"});
    calls.clear();
    press(Qt::Key_Space, {}, true);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(BrowserScreenTest, EscapeClosesTheSearchFirstThenEmptiesTheSelection)
{
    select({"notes.txt", "docs"});
    screen->showSearch();
    // The query hides "docs" from the list while it is still selected, which shows that filtering
    // alone does not drop a name from the selection.
    screen->search()->setQuery("no");
    press(Qt::Key_Escape);
    EXPECT_FALSE(screen->search()->isActive());
    EXPECT_EQ(screen->search()->query(), QString());
    // The names come back in the order they were selected, not in listing order, where "docs"
    // stands first. One Escape does one step only, so the selection must still be whole here.
    EXPECT_EQ(screen->selectedNames(), (QStringList{"notes.txt", "docs"}));
    press(Qt::Key_Escape);
    EXPECT_TRUE(screen->selectedNames().isEmpty());
}

TEST_F(BrowserScreenTest, TypingInTheSearchFieldNeitherPreviewsNorDeletes)
{
    // The selection is what gives this test its weight: with "notes.txt" selected, a space,
    // Backspace or Return that leaked from the field to the screen would preview it, ask to delete
    // it or open it.
    select({"notes.txt"});
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(screen->search()->isActive());
    QLineEdit* edit = screen->searchField()->lineEdit();
    ASSERT_TRUE(edit->isVisible());
    // The window is asked for its focus widget rather than the application, so the check does not
    // depend on the window being the active one.
    EXPECT_EQ(window.focusWidget(), edit) << "Ctrl+F puts the focus in the field";
    // Typing "no te" includes a space, and the Backspace after it removes only the last letter,
    // which leaves "no t" in the field and in the query.
    QTest::keyClicks(edit, "no te");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    EXPECT_EQ(edit->text(), "no t");
    EXPECT_EQ(screen->search()->query(), "no t");
    EXPECT_EQ(window.focusWidget(), edit) << "Enter keeps the focus in the field";
    EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
    EXPECT_EQ(dialog(), nullptr);
    // Escape from inside the field still closes the search.
    QTest::keyClick(edit, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(screen->search()->isActive());
}

TEST_F(BrowserScreenTest, SearchFiltersByNameAndShowsTheResultsBar)
{
    // Finding the bar before any search shows that it exists from the start and is merely hidden,
    // so the same pointer serves for the whole test.
    auto* bar = child<QWidget>("browserResultsBar");
    EXPECT_FALSE(bar->isVisible());
    screen->showSearch();
    screen->search()->setQuery("READ");
    settle();
    QStringList names;
    for (const QVFileItemData& f : screen->fileList()->files())
        names << f.name;
    // The match ignores case and may lie anywhere in the name, which is why "thread.c" is found.
    // Results keep the order of the listing.
    EXPECT_EQ(names, (QStringList{"readme.md", "thread.c", "README"}));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(child<QVText>("browserResultsText")->text(), "3 results for \"READ\"");

    // No settle follows: the list, the count and the empty message must change within setQuery
    // itself.
    screen->search()->setQuery("zzz");
    EXPECT_TRUE(screen->fileList()->files().isEmpty());
    EXPECT_EQ(child<QVText>("browserResultsText")->text(), "0 results for \"zzz\"");
    // An empty list says why it is empty. With a query it names the query, and after the search is
    // cleared the ordinary text for an empty folder is back.
    EXPECT_EQ(screen->fileList()->emptyMessage(), "No files match \"zzz\"");

    // "Clear" in the bar closes the search and brings the listing back.
    child<QVButton>("browserClearSearch")->click();
    settle();
    EXPECT_FALSE(screen->search()->isActive());
    EXPECT_EQ(screen->fileList()->files().size(), screen->params().files.size());
    EXPECT_EQ(screen->fileList()->emptyMessage(), "This folder is empty");
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(BrowserScreenTest, NewParametersKeepTheScreensOwnStateAndWidgets)
{
    // The addresses are remembered before the new parameters arrive, so the comparisons below can
    // tell an updated widget from one rebuilt with the same content.
    QVFileList* list = screen->fileList();
    QVSidebarServerItem* entry = screen->serverItem("s1", true);
    ASSERT_NE(entry, nullptr);
    select({"notes.txt"});
    screen->toggleViewMode();
    screen->setSidebarCollapsed(true);
    screen->showSearch();
    // Both names in the new listing contain an "o", so the filter that stays in force still lets
    // two files through, matching the count checked below.
    screen->search()->setQuery("o");

    auto p = params();
    p.currentPath = "/home/u/docs";
    // "notes.txt" is in the new listing as well, so its selection can survive; a name the new
    // listing lacked would be dropped.
    p.files = {listedFile("notes.txt"), listedFile("todo.md")};
    p.isLoading = true;
    screen->setParams(p);
    settle();

    EXPECT_EQ(screen->fileList(), list) << "the list is updated, not rebuilt";
    EXPECT_EQ(screen->serverItem("s1", true), entry);
    EXPECT_EQ(screen->selectedNames(), QStringList{"notes.txt"});
    EXPECT_EQ(screen->viewMode(), QVFileListMode::grid);
    EXPECT_EQ(list->mode(), QVFileListMode::grid);
    EXPECT_TRUE(screen->isSidebarCollapsed());
    EXPECT_TRUE(screen->search()->isActive());
    EXPECT_EQ(screen->searchField()->text(), "o");
    EXPECT_EQ(list->files().size(), 2);
    EXPECT_TRUE(list->isLoading());
    // The screen and the list widget each report a selection, and both are checked so that they
    // cannot drift apart.
    EXPECT_EQ(list->selectedNames(), QSet<QString>{"notes.txt"});
}

TEST_F(BrowserScreenTest, ToolbarIsNarrowBelowItsFullWidth)
{
    struct Case
    {
        bool search, ssh;
        // The full width grows by 40 pixels with the SSH button and by 168 with the search open:
        // 560 + 40 = 600, 560 + 168 = 728, and with both 768.
        int full;
    };
    for (const Case c :
         {Case{false, false, 560}, Case{false, true, 600}, Case{true, false, 728}, Case{true, true, 768}}) {
        SCOPED_TRACE(::testing::Message() << "search " << c.search << " ssh " << c.ssh);
        EXPECT_EQ(browserFullToolbarWidth(c.search, c.ssh), c.full);
        auto p = params();
        p.isSSHConsoleSupported = c.ssh;
        screen->setParams(p);
        screen->search()->setActive(c.search);
        // The two widths straddle the limit. At 559 of 560 pixels the toolbar is narrow and shows
        // the "more" button in place of upload; at exactly 560 it is full again, so the limit
        // itself counts as wide enough.
        setToolbarWidth(c.full - 1);
        EXPECT_TRUE(screen->isToolbarNarrow());
        EXPECT_TRUE(child<QWidget>("browserMore")->isVisible());
        EXPECT_FALSE(child<QWidget>("browserUpload")->isVisible());
        setToolbarWidth(c.full);
        EXPECT_FALSE(screen->isToolbarNarrow());
        EXPECT_FALSE(child<QWidget>("browserMore")->isVisible());
        EXPECT_TRUE(child<QWidget>("browserUpload")->isVisible());
        EXPECT_EQ(child<QWidget>("browserSshConsole")->isVisible(), c.ssh);
        // The next case sets its own search state, and an open search would raise the width needed
        // by 168 pixels.
        screen->search()->close();
    }
    // Opening the search on 700 pixels turns the toolbar narrow, the field 160
    // wide unless its hint needs more (the app's style sheet pads line edits).
    screen->setParams(params());
    // 700 lies between the need with the search closed, 560 or 600, and the 728 or more with it
    // open. Opening the search therefore flips the layout without any resize.
    setToolbarWidth(700);
    EXPECT_FALSE(screen->isToolbarNarrow());
    screen->showSearch();
    settle();
    EXPECT_TRUE(screen->isToolbarNarrow());
    EXPECT_EQ(screen->searchField()->width(), std::max(160, screen->searchField()->widthForHint()));
}

TEST_F(BrowserScreenTest, BackAndUpGoToTheParentAndAreDisabledAtTheRoot)
{
    auto* back = child<QVIconButton>("browserBack");
    auto* up = child<QVIconButton>("browserUp");
    // A trailing slash names the same folder: up leaves it.
    for (const auto& [path, parent] : {std::pair{"/srv/app/", "/srv"}, std::pair{"/srv", "/"}}) {
        auto p = params();
        p.currentPath = path;
        screen->setParams(p);
        calls.clear();
        back->click();
        up->click();
        // Back and up do the same thing here, so each path logs two equal lines: "/srv/app/" gives
        // "navigate /srv" twice, and "/srv" gives "navigate /" twice.
        EXPECT_EQ(calls,
                  (QStringList{QStringLiteral("navigate ") + parent, QStringLiteral("navigate ") + parent}));
    }
    auto p = params();
    // At the root parentRemotePath has no answer, so there is nowhere to navigate to; both the
    // disabled state and the silence on a click are checked.
    p.currentPath = "/";
    screen->setParams(p);
    calls.clear();
    back->click();
    up->click();
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(up->isEnabled());
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(BrowserScreenTest, MoreMenuAndAbsentCallbacks)
{
    QMenu* menu = screen->createMoreMenu();
    QList<int> values;
    // Every action is collected, separators included. A separator carries no data and would appear
    // as an additional 0, so the comparison also shows that this menu has none.
    for (QAction* a : menu->actions())
        values << a->data().toInt();
    EXPECT_EQ(values, (QList<int>{int(BrowserMoreAction::view), int(BrowserMoreAction::refresh),
                                  int(BrowserMoreAction::newFolder), int(BrowserMoreAction::newFile)}));
    delete menu;
    // The action is run directly, without a click in the menu. View is handled by the screen
    // itself and needs no callback, unlike refresh below.
    screen->runMoreAction(BrowserMoreAction::view);
    EXPECT_EQ(screen->viewMode(), QVFileListMode::grid);

    auto p = params();
    // An empty callback means that the action is not available. It must be neither called, which
    // would throw from an empty std::function, nor offered as an enabled button.
    p.onRefresh = {};
    p.onUpload = {};
    screen->setParams(p);
    calls.clear();
    // Refresh is tried by both routes, the menu action and the shortcut, because each of them has
    // to cope with the absent callback.
    screen->runMoreAction(BrowserMoreAction::refresh);
    press(Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(child<QVIconButton>("browserRefresh")->isEnabled()) << "in place, greyed out";
    EXPECT_FALSE(child<QVButton>("browserUpload")->isEnabled());
}

TEST(BrowserDrop, LocalPathsInDropOrderAndNothingFromTheAppItself)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("photos");
    // This folder really exists, while the /tmp paths need not: they are passed on without a look
    // at the disk. The temporary directory removes itself when the test ends.
    QDir().mkpath(folder);
    struct Case
    {
        const char* what;
        QList<QUrl> urls;
        bool fromApp;
        QStringList expected;
    };
    const QUrl a = QUrl::fromLocalFile("/tmp/a.txt");
    const QUrl b = QUrl::fromLocalFile("/tmp/b c.png");
    // One row mixes files and a folder in an order that is neither alphabetical nor grouped by
    // kind, so sorting or grouping would be noticed. Paths come out decoded, with the space in "b
    // c.png" intact.
    const Case cases[] = {
        {"files", {a, b}, false, {"/tmp/a.txt", "/tmp/b c.png"}},
        {"a folder", {QUrl::fromLocalFile(folder)}, false, {folder}},
        {"a mix, in drop order",
         {b, QUrl::fromLocalFile(folder), a},
         false,
         {"/tmp/b c.png", folder, "/tmp/a.txt"}},
        {"a web address is no local file", {QUrl("https://example.com/x")}, false, {}},
        {"from the app itself", {a}, true, {}},
    };
    // A drag from another program has no source object in this process, so any source that is not
    // null marks the drag as the app's own and yields no paths.
    QObject appSource;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QMimeData data;
        data.setUrls(c.urls);
        EXPECT_EQ(droppedLocalPaths(&data, c.fromApp ? &appSource : nullptr), c.expected);
    }
}

TEST_F(BrowserScreenTest, DropShowsTheOverlayAndHandsOverThePaths)
{
    // The drag events keep only a pointer to the mime data, so it has to outlive every event built
    // on it.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/one.txt"), QUrl::fromLocalFile("/tmp/dir")});
    const QPoint at(600, 400);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(screen, &enter);
    EXPECT_TRUE(screen->isDragging());
    EXPECT_TRUE(screen->dropOverlay()->isVisible());
    EXPECT_EQ(screen->dropOverlay()->findChild<QVText*>("browserDropPath")->text(),
              "Files will be uploaded to /home/u");
    // Leaving must undo what entering did and hand nothing over. The drag is then entered afresh,
    // because the drop needs a drag in progress.
    QDragLeaveEvent leave;
    QApplication::sendEvent(screen, &leave);
    EXPECT_FALSE(screen->dropOverlay()->isVisible());
    EXPECT_TRUE(calls.isEmpty());

    QApplication::sendEvent(screen, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(screen, &drop);
    EXPECT_FALSE(screen->isDragging());
    // Both paths arrive in a single call, in drop order, which is why the log holds one joined
    // line.
    EXPECT_EQ(calls, QStringList{"dropped /tmp/one.txt|/tmp/dir"});

    // A drop that carries nothing only hides the overlay.
    calls.clear();
    QMimeData empty;
    QDragEnterEvent enterEmpty(at, Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(screen, &enterEmpty);
    QDropEvent dropEmpty(QPointF(at), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(screen, &dropEmpty);
    EXPECT_FALSE(screen->dropOverlay()->isVisible());
    // The callback must not run at all; a call with an empty list would have left the line
    // "dropped " in the log.
    EXPECT_TRUE(calls.isEmpty());
}

TEST(BrowserRename, NewNamesAreCheckedWhenSubmitted)
{
    // The name is trimmed before it is checked. Three spaces count as no name, and " . " is
    // refused like "..", while ".env" passes because only the bare dots are special. Both slash
    // and backslash are refused.
    const std::pair<const char*, std::optional<RenameProblem>> cases[] = {
        {"", RenameProblem::nameRequired},    {"   ", RenameProblem::nameRequired},
        {"a/b", RenameProblem::invalidChars}, {"a\\b", RenameProblem::invalidChars},
        {" new name.txt ", std::nullopt},     {".env", std::nullopt},
        {"..", RenameProblem::invalidChars},  {" . ", RenameProblem::invalidChars},
    };
    for (const auto& [name, problem] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(validateNewName(QString::fromUtf8(name)), problem);
    }
}

TEST_F(BrowserScreenTest, RenameDialogTrimsAndIgnoresAnUnchangedName)
{
    struct Case
    {
        const char* typed;
        // Null means that the dialog is expected to close on Return.
        const char* error; // shown instead of closing
        QStringList expected;
    };
    const Case cases[] = {
        {"  notes.txt  ", nullptr, {}},
        {"   ", "Please enter a name", {}},
        {"a/b", "Name cannot contain / or \\", {}},
        {" todo.txt ", nullptr, {"rename notes.txt todo.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        calls.clear();
        auto shown = screen->showRenameDialog(listedFile("notes.txt"));
        ASSERT_NE(dialog(), nullptr);
        QVTextField* field = dialog()->findChild<QVTextField*>();
        EXPECT_EQ(field->lineEdit()->text(), "notes.txt");
        field->lineEdit()->setText(QString::fromUtf8(c.typed));
        // Return in the field submits the dialog, so the check runs at this point and not while
        // the text is being set.
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        settle();
        if (c.error) {
            EXPECT_EQ(field->errorText(), QString::fromUtf8(c.error));
            ASSERT_NE(dialog(), nullptr) << "the dialog stays";
            // A refused name leaves the dialog up. It has to be cancelled here, or the next case
            // would find this one instead of its own.
            dialogButton("Cancel")->click();
            settle();
        }
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_EQ(calls, c.expected);
    }
}

// The selection only ever holds names of the listing shown: a renamed entry
// stays selected under its new name, names a new listing lacks are dropped,
// so the keys keep acting on the one row that looks selected.
TEST_F(BrowserScreenTest, SelectionFollowsRenamesAndListings)
{
    struct Case
    {
        const char* what;
        QStringList selected;
        // Null skips the rename, so the selection can only change through the new listing.
        const char* renameTo; // none: no rename; notes.txt is renamed
        QStringList listed;   // replaces notes.txt and README
        QStringList expected;
    };
    const Case cases[] = {
        {"a renamed entry keeps its selection",
         {"notes.txt"},
         "todo.txt",
         {"todo.txt", "README"},
         {"todo.txt"}},
        {"a failed rename keeps the old name",
         {"notes.txt"},
         "todo.txt",
         {"notes.txt", "README"},
         {"notes.txt"}},
        {"an unselected rename selects nothing", {"README"}, "todo.txt", {"todo.txt", "README"}, {"README"}},
        {"a deleted entry leaves the selection", {"notes.txt", "README"}, nullptr, {"README"}, {"README"}},
        {"another folder keeps none", {"notes.txt"}, nullptr, {"a.txt"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileBrowserScreen::State state = params();
        // The starting listing is restored first, because the previous case left its own files on
        // the screen and names can only be selected while they are listed.
        screen->setState(state);
        for (const QString& name : c.selected)
            screen->toggleSelected(name);
        if (c.renameTo) {
            auto shown = screen->showRenameDialog(listedFile("notes.txt"));
            ASSERT_NE(dialog(), nullptr);
            QVTextField* field = dialog()->findChild<QVTextField*>();
            field->lineEdit()->setText(QString::fromUtf8(c.renameTo));
            QTest::keyClick(field->lineEdit(), Qt::Key_Return);
            settle();
            ASSERT_EQ(dialog(), nullptr);
        }
        // Both files are taken out and the case's names are appended, so the other six entries
        // stay the same and only the two names in question vary.
        state.files.removeIf(
            [](const QVFileItemData& f) { return f.name == "notes.txt" || f.name == "README"; });
        for (const QString& name : c.listed)
            state.files << listedFile(name.toUtf8().constData());
        screen->setState(state);
        // A copy is sorted because the order of selection is not the point here; expected lists
        // with several names must therefore be written in sorted order.
        QStringList selected = screen->selectedNames();
        selected.sort();
        EXPECT_EQ(selected, c.expected);
        EXPECT_EQ(screen->fileList()->selectedNames(), QSet<QString>(c.expected.cbegin(), c.expected.cend()));
        // selectedFile() is meant for exactly one selected entry. It has to return the entry under
        // its current name, since that is what the keys act on.
        if (c.expected.size() == 1) {
            ASSERT_TRUE(screen->selectedFile());
            EXPECT_EQ(screen->selectedFile()->name, c.expected.first());
        }
        // toggleSelected is the means of emptying the selection here, and the assertion below
        // stops the test if something is left over that would spoil the next case.
        for (const QString& name : screen->selectedNames())
            screen->toggleSelected(name);
        ASSERT_TRUE(screen->selectedNames().isEmpty());
    }

    // After renaming the selected entry, Delete acts on its new name.
    FileBrowserScreen::State state = params();
    screen->setState(state);
    screen->toggleSelected("notes.txt");
    auto shown = screen->showRenameDialog(listedFile("notes.txt"));
    ASSERT_NE(dialog(), nullptr);
    dialog()->findChild<QVTextField*>()->lineEdit()->setText("todo.txt");
    QTest::keyClick(dialog()->findChild<QVTextField*>()->lineEdit(), Qt::Key_Return);
    settle();
    // This stands in for the listing that follows a successful rename: the old name goes and the
    // new one comes, in one change of state.
    state.files.removeIf([](const QVFileItemData& f) { return f.name == "notes.txt"; });
    state.files << listedFile("todo.txt");
    // Without the confirmation Delete reports its target at once, so the log shows directly which
    // name the key used.
    state.confirmDelete = false;
    screen->setState(state);
    calls.clear();
    press(Qt::Key_Delete);
    EXPECT_EQ(calls, QStringList{"delete todo.txt"});
}

// A folder whose listed name cannot form a path is handed to onFileOpen, whose
// guard says why it does not open, like every other action on such a name.
TEST_F(BrowserScreenTest, OpeningAFolderWithAnUnsafeNameGoesToTheGuard)
{
    FileBrowserScreen::State state = params();
    // "a/b" would be read as two levels and ".." as the parent, so neither can be appended to the
    // current path and still mean this entry.
    state.files << listedFile("a/b", T::folder) << listedFile("..", T::folder);
    screen->setState(state);
    for (const char* name : {"a/b", ".."}) {
        SCOPED_TRACE(name);
        calls.clear();
        // Both ways of opening are tried, the direct call and Return on the selected row. Each
        // must log "open" and never "navigate", which is what a folder with an ordinary name
        // gives.
        screen->openEntry(listedFile(name, T::folder));
        EXPECT_EQ(calls, QStringList{QStringLiteral("open ") + QString::fromUtf8(name)});
        calls.clear();
        screen->toggleSelected(QString::fromUtf8(name));
        press(Qt::Key_Return);
        EXPECT_EQ(calls, QStringList{QStringLiteral("open ") + QString::fromUtf8(name)});
        // Deselecting keeps the next name the only one selected; with two selected, Return would
        // do nothing.
        screen->toggleSelected(QString::fromUtf8(name));
    }
}

TEST_F(BrowserScreenTest, DeleteAsksOnlyWhenConfirmationIsOn)
{
    select({"docs"});
    press(Qt::Key_Delete);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_NE(dialog()->findChildren<QVText*>().size(), 0);
    QStringList texts;
    for (QVText* t : dialog()->findChildren<QVText*>())
        texts << t->text();
    // The title depends on the type of the entry, and "docs" is a folder. The texts are gathered
    // first so that a failure can print all of them.
    EXPECT_TRUE(texts.contains("Delete Folder")) << texts.join(" | ").toStdString();
    dialogButton("Cancel")->click();
    settle();
    EXPECT_TRUE(calls.isEmpty());

    // Backspace asks the same question as Delete. That it can ask again also shows that cancelling
    // left "docs" selected.
    press(Qt::Key_Backspace);
    ASSERT_NE(dialog(), nullptr);
    dialogButton("Delete")->click();
    settle();
    EXPECT_EQ(calls, QStringList{"delete docs"});

    calls.clear();
    auto p = params();
    p.confirmDelete = false;
    screen->setParams(p);
    // The delete callback only writes to the log, so "docs" is still listed and selected, and the
    // same key can be tried again without the question.
    press(Qt::Key_Delete);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(calls, QStringList{"delete docs"});
}

// The three pages exclude each other, and contentPage() is read right after setParams without
// settling, so the switch has to be immediate.
TEST_F(BrowserScreenTest, ContentShowsTheErrorTheWelcomeOrTheListing)
{
    auto p = params();
    p.connectionError = QStringLiteral("Connection refused (127.0.0.1:22)");
    screen->setParams(p);
    EXPECT_EQ(screen->contentPage()->objectName(), "browserConnectionError");
    EXPECT_EQ(child<QVText>("browserErrorText")->text(), "Connection refused (127.0.0.1:22)");
    child<QVButton>("browserRetry")->click();
    child<QVButton>("browserEditServer")->click();
    // Retry carries no argument, whereas edit passes the id of the current server, s1.
    EXPECT_EQ(calls, (QStringList{"retry", "editServer s1"}));

    // The error is cleared before the next flag is set, so each page is tested on its own and
    // nothing here says which of the two would win.
    p.connectionError.reset();
    p.notConnected = true;
    screen->setParams(p);
    EXPECT_EQ(screen->contentPage()->objectName(), "browserWelcome");
    p.notConnected = false;
    screen->setParams(p);
    EXPECT_EQ(screen->contentPage()->objectName(), "browserListing");
}

TEST_F(BrowserScreenTest, SidebarSectionsFooterAndFolderTree)
{
    EXPECT_NE(screen->serverItem("s1", true), nullptr);
    EXPECT_EQ(screen->serverItem("s1", false), nullptr) << "a favourite is listed once";
    EXPECT_NE(screen->serverItem("s2", false), nullptr);
    EXPECT_TRUE(child<QWidget>("browserFavoritesSection")->isVisible());
    EXPECT_FALSE(child<QWidget>("browserNodeJsItem")->isVisible());

    QVFolderTree* tree = screen->folderTreeOf("s1");
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->rows().size(), 1);
    // The row has two targets. Clicking 40 pixels right of its centre hits the name and navigates,
    // while clicking the slot only asks to load the children and does not navigate.
    QTest::mouseClick(tree, Qt::LeftButton, {}, tree->rowRect(0).center() + QPoint(40, 0));
    QTest::mouseClick(tree, Qt::LeftButton, {}, tree->slotRect(0).center());
    EXPECT_EQ(calls, (QStringList{"navigate /srv", "expand /srv"}));

    auto p = params();
    // With no favourites left their section disappears, and s1 moves to the ordinary list under
    // the same id.
    for (BrowserServerItem& s : p.servers)
        s.isFavorite = false;
    p.isNodeJsSupported = true;
    screen->setParams(p);
    EXPECT_FALSE(child<QWidget>("browserFavoritesSection")->isVisible());
    EXPECT_NE(screen->serverItem("s1", false), nullptr);
    EXPECT_TRUE(child<QWidget>("browserNodeJsItem")->isVisible());

    // Collapsing hides the server section and the folder tree but does not delete the tree, which
    // can still be looked up.
    screen->setSidebarCollapsed(true);
    EXPECT_FALSE(child<QWidget>("browserServersSection")->isVisible());
    EXPECT_FALSE(screen->folderTreeOf("s1")->isVisible());
}

// The column captions sort: a click on a caption asks for that column, the
// other way round when it is the sort column already; the arrow follows the
// order the screen is given.
TEST_F(BrowserScreenTest, ColumnCaptionsSortByTheirColumn)
{
    auto* header = child<QVFileListHeader>("browserFileListHeader");
    // The click positions come from the same cell layout that the rows use, so they follow the
    // columns at any width. The size and date cells are optional and are dereferenced below, so
    // both have to be present at this header width.
    const QVFileRowCells cells = fileRowCells(QRect(0, 0, header->width(), header->height() - 1), true, true);
    const struct
    {
        BrowserSort shown;
        QPoint at;
        const char* asked;
    } cases[] = {
        {{BrowserSortColumn::name, true}, cells.size->center(), "sort size up"},
        {{BrowserSortColumn::size, true}, cells.size->center(), "sort size down"},
        {{BrowserSortColumn::size, false}, cells.date->center(), "sort modified up"},
        {{BrowserSortColumn::modified, true}, cells.name.center(), "sort name up"},
        {{BrowserSortColumn::name, true}, cells.name.center(), "sort name down"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        FileBrowserScreen::State state = params();
        state.sort = c.shown;
        screen->setState(state);
        // The header names its sort column with text keys; the array is indexed by the enum value
        // and must stay in its order.
        const char* keys[] = {"name", "size", "modified"};
        EXPECT_EQ(header->sortColumn(), QLatin1String(keys[int(c.shown.column)]));
        EXPECT_EQ(header->sortAscending(), c.shown.ascending);
        calls.clear();
        // The callback only logs, so the click changes nothing on the screen itself: the arrow
        // moves when the next state arrives, which is why each case sets its own.
        QTest::mouseClick(header, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(calls, QStringList{QLatin1String(c.asked)});
    }
    calls.clear();
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(2, header->height() / 2));
    EXPECT_TRUE(calls.isEmpty()) << "the margin before the icon is no caption";
}

// Collapsed, the transfers panel keeps its header only: the listing grows
// by all the rest, and gives it back when the panel opens again.
TEST_F(BrowserScreenTest, ACollapsedTransfersPanelGivesItsRoomToTheListing)
{
    // The panel's callback may be called while widgets are being torn down; the guarded pointer is
    // then null and the call is skipped.
    QPointer<FileBrowserScreen> view(screen);
    TransfersPanel::Callbacks callbacks;
    callbacks.onToggleExpand = [view] {
        if (view)
            view->toggleTransfersPanel();
    };
    auto* panel = new TransfersPanel(callbacks);
    // The screen knows the panel only as a QWidget and passes the rows and the expanded state
    // through this function on each update. The cast holds because the widget handed back is the
    // panel given alongside it.
    screen->setTransfersPanel(panel, [](QWidget* widget, const QList<TransferItemData>& rows, bool expanded) {
        auto* transfers = static_cast<TransfersPanel*>(widget);
        transfers->setTransfers(rows);
        transfers->setExpanded(expanded);
    });
    FileBrowserScreen::State state = params();
    state.transfers = {TransferItemData{"t1", "a.bin", TransferDirection::upload, TransferItemStatus::active,
                                        10, 5, 0, std::nullopt}};
    screen->setState(state);
    settle();
    QWidget* slot = child<QWidget>("browserTransfersSlot")->parentWidget();
    QWidget* list = screen->fileList();
    const int listOpen = list->height();
    const int slotOpen = slot->height();
    // This makes sure that there is room to give up; a slot that was small from the start would
    // satisfy the limit of 60 below without shrinking.
    ASSERT_GE(slotOpen, 150);

    auto* toggle = panel->findChild<QVIconButton*>(QStringLiteral("expandToggle"));
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    settle();
    EXPECT_FALSE(panel->isExpanded());
    EXPECT_LE(slot->height(), 60) << "the header alone";
    // The two heights share a fixed sum. With 400 for the list and 200 for the slot, for example,
    // a collapsed slot of 50 has to leave the list 550.
    EXPECT_EQ(list->height(), listOpen + slotOpen - slot->height()) << "the listing took the room";
    EXPECT_GE(panel->height(), panel->sizeHint().height()) << "the header shows whole";

    screen->setState(state); // a transfer tick keeps it collapsed
    settle();
    EXPECT_LE(slot->height(), 60);

    toggle->click();
    settle();
    // Reopening has to restore the exact heights, so the earlier size must survive both the
    // collapse and the update in between.
    EXPECT_EQ(slot->height(), slotOpen);
    EXPECT_EQ(list->height(), listOpen);
}

// A change of state (a transfer tick, a new listing) keeps the callbacks
// given once; off the listing the file actions are not offered.
TEST_F(BrowserScreenTest, StateChangesKeepTheCallbacksAndOffTheListingFileActionsAreNotOffered)
{
    FileBrowserScreen::State state = params();
    state.transfers = {TransferItemData{"t1", "a.bin", TransferDirection::upload, TransferItemStatus::active,
                                        10, 5, 0, std::nullopt}};
    screen->setState(state);
    // Only the state was replaced just before, without any callbacks in it, so an entry in the log
    // proves that the ones from construction are still in place.
    press(Qt::Key_N, kBrowserShortcutModifier);
    press(Qt::Key_R, kBrowserShortcutModifier);
    EXPECT_EQ(calls, (QStringList{"newFile", "refresh"}));

    calls.clear();
    state.notConnected = true;
    screen->setState(state);
    // Three attempts at creating something, by two shortcuts and one menu action, must leave no
    // trace while there is no listing. Only the refresh after them may be logged.
    press(Qt::Key_N, kBrowserShortcutModifier);
    press(Qt::Key_N, kBrowserShortcutModifier | Qt::ShiftModifier);
    screen->runMoreAction(BrowserMoreAction::newFolder);
    press(Qt::Key_R, kBrowserShortcutModifier);
    EXPECT_EQ(calls, QStringList{"refresh"}) << "the welcome page's refresh connects";

    calls.clear();
    state.notConnected = false;
    state.connectionError = QStringLiteral("Authentication failed");
    screen->setState(state);
    // On the error page the refresh shortcut does nothing, unlike on the welcome page. Three
    // actions are tried and the log holds a single "retry", which comes from the button.
    press(Qt::Key_R, kBrowserShortcutModifier);
    screen->runMoreAction(BrowserMoreAction::newFile);
    child<QVButton>("browserRetry")->click();
    EXPECT_EQ(calls, QStringList{"retry"});
}
