// The compact browser's decisions as tables: its app bar in every state, the
// overflow menu, the action sheet, the row order, the back steps and the
// entries a bulk action works on.

#include "features/browser/views/compact/compact_browser_rules.h"

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

using T = QVFileType;
using A = CompactAppBar::Action;
using S = CompactAppBar::Strip;

// The tables here vary only the name and the type, so the optional fields stay empty.
QVFileItemData entry(const char* name, QVFileType type = T::file)
{
    return QVFileItemData{QString::fromUtf8(name), type, std::nullopt, std::nullopt, false};
}

// The starting point for the bar and menu tables: connected, with each file callback used below
// set except the batch download. An empty callback means the action is not offered, so the
// callbacks must be set even though they do nothing.
FileBrowserScreen::Params browsing()
{
    FileBrowserScreen::Params p;
    p.servers = {{"s1", "Production", "sftp", true, false, {}}, {"s2", "Staging", "ftp", false, false, {}}};
    // The bar's title is found through this id: s1 gives "Production", and an id that is not in
    // the list gives an empty title.
    p.serverId = "s1";
    p.currentPath = "/srv";
    auto nothing = [] {};
    auto nothingFor = [](const QVFileItemData&) {};
    p.onRefresh = nothing;
    p.onNewFolder = nothing;
    p.onNewFile = nothing;
    p.onOpenSSHConsole = nothing;
    p.onOpenNodeJs = nothing;
    p.onFileDownload = nothingFor;
    p.onFileDelete = nothingFor;
    // The console and Node.js entries need these flags as well as their callbacks: the menu cases
    // below clear only the flags, and the entries go.
    p.isSSHConsoleSupported = true;
    p.isNodeJsSupported = true;
    return p;
}

TransferItemData transfer(TransferItemStatus status)
{
    TransferItemData t;
    t.status = status;
    return t;
}

} // namespace

TEST(CompactAppBarTable, WhatTheBarShowsInEachState)
{
    // change edits a fresh copy of browsing(); left empty, the case runs on that state as it is.
    struct Case
    {
        const char* what;
        std::function<void(FileBrowserScreen::Params&)> change;
        bool multiSelect;
        int selected;
        bool search;
        CompactAppBar expected;
    };
    // One transfer in each of five states. Only active and pending count, so the badge reads "2";
    // paused, completed and failed ones are passed over.
    const QList<TransferItemData> running{
        transfer(TransferItemStatus::active), transfer(TransferItemStatus::pending),
        transfer(TransferItemStatus::paused), transfer(TransferItemStatus::completed),
        transfer(TransferItemStatus::failed)};
    using K = CompactAppBar::Kind;
    // An expected bar reads: kind, title, actions in order, strip, whether the search toggle is
    // crossed out, badge text. In multi-select the title is the bare count, such as "3"; the words
    // around it are added by the view. The crossed-out flag still follows the search there, even
    // though no strip shows.
    const std::vector<Case> cases{
        {"browsing",
         {},
         false,
         0,
         false,
         {K::normal, "Production", {A::transfers, A::search, A::more}, S::breadcrumb, false, ""}},
        {"searching: the search strip and a crossed-out toggle",
         {},
         false,
         0,
         true,
         {K::normal, "Production", {A::transfers, A::search, A::more}, S::search, true, ""}},
        {"not connected: no search",
         [](auto& p) { p.notConnected = true; },
         false,
         0,
         false,
         {K::normal, "Production", {A::transfers, A::more}, S::breadcrumb, false, ""}},
        {"connection error: no search",
         [](auto& p) { p.connectionError = QStringLiteral("refused"); },
         false,
         0,
         false,
         {K::normal, "Production", {A::transfers, A::more}, S::breadcrumb, false, ""}},
        {"unknown server: no title (shown as Servers)",
         [](auto& p) { p.serverId = "gone"; },
         false,
         0,
         false,
         {K::normal, "", {A::transfers, A::search, A::more}, S::breadcrumb, false, ""}},
        {"running and waiting transfers count on the badge",
         [&](auto& p) { p.transfers = running; },
         false,
         0,
         false,
         {K::normal, "Production", {A::transfers, A::search, A::more}, S::breadcrumb, false, "2"}},
        {"multi-select: no strip, even while searching",
         {},
         true,
         3,
         true,
         {K::multiSelect, "3", {A::selectAll, A::downloadSelected, A::deleteSelected}, S::none, true, ""}},
        {"multi-select without download or delete",
         [](auto& p) {
             // With the batch callback unset as well, nothing is left that could download, so both
             // bulk buttons go and only select-all stays.
             p.onFileDownload = nullptr;
             p.onFileDelete = nullptr;
         },
         true,
         1,
         false,
         {K::multiSelect, "1", {A::selectAll}, S::none, false, ""}},
        {"multi-select with only the batch download",
         [](auto& p) {
             // Either download callback is enough for the download button. The delete button stays
             // because onFileDelete is still set from browsing().
             p.onFileDownload = nullptr;
             p.onFilesDownload = [](const QList<QVFileItemData>&) {};
         },
         true,
         2,
         false,
         {K::multiSelect, "2", {A::selectAll, A::downloadSelected, A::deleteSelected}, S::none, false, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileBrowserScreen::Params p = browsing();
        // Calling an empty std::function throws, so the cases without a change have to be passed
        // over.
        if (c.change)
            c.change(p);
        EXPECT_EQ(compactAppBar(p, c.multiSelect, c.selected, c.search), c.expected);
    }
}

TEST(CompactAppBarTable, BadgeCountsUpTo99)
{
    // Zero gives an empty text, which means no badge. 99 is the last number written out; from 100
    // on the text stays "99+", so the badge never grows past three characters.
    const std::pair<int, const char*> cases[] = {{0, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {250, "99+"}};
    for (const auto& [count, text] : cases)
        EXPECT_EQ(transferBadgeText(count), QString::fromUtf8(text)) << count;
    EXPECT_EQ(
        activeTransferCount({transfer(TransferItemStatus::active), transfer(TransferItemStatus::paused),
                             transfer(TransferItemStatus::pending), transfer(TransferItemStatus::failed)}),
        2);
}

TEST(CompactMenu, EntriesFollowTheOfferedActions)
{
    using E = CompactMenuEntry;
    // This part closes the menu in every case. The divider above it is not included, because it
    // belongs to the file actions: it is expected only when at least one of them comes first.
    const QList<E> serverPart{E::editServer, E::disconnect, E::divider, E::settings};
    struct Case
    {
        const char* what;
        std::function<void(FileBrowserScreen::Params&)> change;
        QList<E> expected;
    };
    const std::vector<Case> cases{
        {"everything",
         {},
         QList<E>{E::refresh, E::newFolder, E::newFile, E::ssh, E::nodejs, E::divider} + serverPart},
        {"no console or Node.js support",
         [](auto& p) {
             // The callbacks for both are still set here, so the entries go because of the flags
             // alone.
             p.isSSHConsoleSupported = false;
             p.isNodeJsSupported = false;
         },
         QList<E>{E::refresh, E::newFolder, E::newFile, E::divider} + serverPart},
        {"none of the file actions: no divider at the top",
         [](auto& p) {
             // Both kinds of switch are needed to empty the upper part: refresh and the two new
             // entries go with their callbacks, the console and Node.js with their flags.
             p.onRefresh = nullptr;
             p.onNewFolder = nullptr;
             p.onNewFile = nullptr;
             p.isSSHConsoleSupported = false;
             p.isNodeJsSupported = false;
         },
         serverPart},
        {"not connected: refresh connects, nothing is made",
         [](auto& p) {
             // New folder and new file go although their callbacks are still set; refresh stays.
             // The two flags are cleared by hand, so this case says nothing about what being
             // offline does to the console entries.
             p.notConnected = true;
             p.isSSHConsoleSupported = false;
             p.isNodeJsSupported = false;
         },
         QList<E>{E::refresh, E::divider} + serverPart},
        {"after an error: Retry is on the page, not in the menu",
         [](auto& p) {
             // An error removes refresh too, which merely being disconnected does not, so the menu
             // starts with the server part and no divider.
             p.connectionError = QStringLiteral("refused");
             p.isSSHConsoleSupported = false;
             p.isNodeJsSupported = false;
         },
         serverPart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileBrowserScreen::Params p = browsing();
        if (c.change)
            c.change(p);
        EXPECT_EQ(compactMenuEntries(p), c.expected);
    }
}

TEST(CompactActionSheetEntries, OrderAndRulesOfTheDesktopMenu)
{
    using B = BrowserContextAction;
    struct Case
    {
        QVFileItemData entry;
        bool canExtract;
        QList<B> expected;
    };
    // The type decides, not the name: the folder called assets.zip gets neither download nor
    // extract. A document can be previewed and edited, an image only previewed, and a plain file
    // neither. Extract needs both an archive and canExtract, and remove comes last throughout.
    const Case cases[] = {
        {entry("notes.txt", T::document),
         true,
         {B::preview, B::download, B::edit, B::rename, B::properties, B::remove}},
        {entry("photo.png", T::image), true, {B::preview, B::download, B::rename, B::properties, B::remove}},
        {entry("backup.tar.gz", T::archive),
         true,
         {B::download, B::rename, B::extract, B::properties, B::remove}},
        {entry("backup.tar.gz", T::archive), false, {B::download, B::rename, B::properties, B::remove}},
        {entry("assets.zip", T::folder), true, {B::rename, B::properties, B::remove}},
        {entry("data.bin"), true, {B::download, B::rename, B::properties, B::remove}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.name.toStdString());
        EXPECT_EQ(compactSheetActions(c.entry, c.canExtract), c.expected);
    }
}

TEST(CompactRows, FoldersFirstThenByLowerCasedName)
{
    // The type is compared before the name: "a.txt" sorts before "b-dir" as text, yet B-dir comes
    // first because it is a folder.
    const QList<QVFileItemData> sorted =
        compactSortedFiles({entry("b.txt"), entry("A", T::folder), entry("a.txt"), entry("c", T::folder),
                            entry("B-dir", T::folder)});
    QStringList names;
    for (const QVFileItemData& e : sorted)
        names << e.name;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(names, (QStringList{"A", "B-dir", "c", "a.txt", "b.txt"}));
}

TEST(CompactLabels, ShortcutHintsAreStripped)
{
    // Only a bracket that ends the label and reads like a key combination is removed, along with
    // the space before it. "(draft)" is no shortcut, and a hint followed by more words stays. The
    // label with two trailing spaces keeps its hint and loses just the spaces.
    const std::pair<const char*, const char*> cases[] = {
        {"Search (Ctrl+F)", "Search"},
        {"Rechercher (Ctrl+F)", "Rechercher"},
        {"Open (⌘O)", "Open"},
        {"Zoom (option+Z)", "Zoom"},
        {"Select (MAJ+clic)", "Select"},
        {"Delete (shift+del)  ", "Delete (shift+del)"},
        {"Notes (draft)", "Notes (draft)"},
        {"Search (Ctrl+F) now", "Search (Ctrl+F) now"},
        {"Search", "Search"},
    };
    // The labels are read as UTF-8 because the command sign takes several bytes.
    for (const auto& [label, expected] : cases)
        EXPECT_EQ(stripShortcutHint(QString::fromUtf8(label)), QString::fromUtf8(expected)) << label;
}

TEST(CompactBack, StepsInOrder)
{
    using B = CompactBackStep;
    // One second, with times counted in microseconds.
    constexpr qint64 s = 1'000'000;
    struct Case
    {
        const char* what;
        bool multiSelect, search;
        const char* path;
        // Null means that no warning has been given yet.
        std::optional<qint64> warnedAt;
        qint64 now;
        B expected;
    };
    // The first matching step wins, so a recent warning has no effect while there is still
    // something to close or a parent to open. The limit is exclusive: warned at 9 s and asked
    // 1,999,999 microseconds later, back leaves; warned at 8 s and asked at 10 s, exactly 2 s
    // later, it warns again. A warning at 11 s with the clock at 10 s gives -1 s, which is also
    // below the limit, so negative times need a check of their own.
    const Case cases[] = {
        {"multi-select first, whatever else", true, true, "/srv/data", 9 * s, 10 * s, B::exitMultiSelect},
        {"then the search", false, true, "/srv/data", std::nullopt, 10 * s, B::closeSearch},
        {"then the parent folder", false, false, "/srv/data", 9 * s, 10 * s, B::openParent},
        {"a trailing slash has a parent too", false, false, "/srv/", std::nullopt, 10 * s, B::openParent},
        {"at the top: a warning first", false, false, "/", std::nullopt, 10 * s, B::warnBeforeLeaving},
        {"within 2 s of the warning: leave", false, false, "/", 9 * s, 10 * s + s - 1, B::leave},
        {"2 s after the warning: warn again", false, false, "/", 8 * s, 10 * s, B::warnBeforeLeaving},
        {"a clock that went back: warn again", false, false, "/", 11 * s, 10 * s, B::warnBeforeLeaving},
        {"no path at all counts as the top", false, false, "", std::nullopt, 10 * s, B::warnBeforeLeaving},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(compactBackStep(c.multiSelect, c.search, QString::fromUtf8(c.path), c.warnedAt, c.now),
                  c.expected);
    }
}

TEST(CompactBulk, SelectedEntriesInListingOrder)
{
    // b.txt stands before a.txt, so a result sorted by name would differ from one in listing
    // order.
    const QList<QVFileItemData> files{entry("docs", T::folder), entry("b.txt"), entry("a.txt")};
    const auto names = [](const QList<QVFileItemData>& entries) {
        QStringList out;
        for (const QVFileItemData& e : entries)
            out << e.name;
        return out;
    };
    // Selection order does not matter; unlisted names are ignored.
    EXPECT_EQ(names(selectedEntries(files, {"a.txt", "gone.txt", "docs", "b.txt"}, false)),
              (QStringList{"docs", "b.txt", "a.txt"}));
    // The last argument leaves folders out, as the bulk download needs; the files keep their
    // listing order.
    EXPECT_EQ(names(selectedEntries(files, {"a.txt", "docs", "b.txt"}, true)),
              (QStringList{"b.txt", "a.txt"}));
    // A selection of folders alone leaves nothing, so whoever passes true must expect an empty
    // list.
    EXPECT_TRUE(selectedEntries(files, {"docs"}, true).isEmpty());
}
