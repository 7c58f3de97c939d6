/*
 * Holds the compact browser's decisions as functions that touch no widgets: they take the screen's
 * parameters or plain values and return what to show or do. compactAppBar() describes the top bar
 * and uses the transfer count and badge text for it. The menu entries and their callbacks come
 * from one shared table, so an entry and the action behind it cannot drift apart. The others
 * choose the sheet's actions, the meaning of a back press and the entries a selection covers.
 */
#include "features/browser/views/compact/compact_browser_rules.h"

#include "features/browser/models/remote_path.h"
#include "features/browser/models/shown_rows.h"

#include <QRegularExpression>

#include <algorithm>

namespace quorvanth {

QList<QVFileItemData> compactSortedFiles(const QList<QVFileItemData>& files)
{
    return ShownRows::make(files, QString(), ShownRows::Order::foldersFirstByName);
}

QString stripShortcutHint(const QString& label)
{
    // Only a bracket at the very end that names a modifier key is cut: "Search (Ctrl+F)" becomes
    // "Search", while "Files (3)" stays whole. The expression is static so that it is compiled
    // once.
    static const QRegularExpression hint(
        QStringLiteral(R"(\s*\([^)]*(?:Ctrl|Cmd|⌘|Shift|Maj|Alt|⌥|Option)[^)]*\)$)"),
        QRegularExpression::CaseInsensitiveOption);
    QString stripped = label;
    stripped.remove(hint);
    // Covers labels that end in spaces without a hint, which the expression leaves alone.
    while (!stripped.isEmpty() && stripped.back().isSpace())
        stripped.chop(1);
    return stripped;
}

int activeTransferCount(const QList<TransferItemData>& transfers)
{
    // Pending transfers count as well as running ones, so the badge includes work that is still
    // waiting its turn.
    return int(std::count_if(transfers.cbegin(), transfers.cend(), [](const TransferItemData& t) {
        return t.status == TransferItemStatus::active || t.status == TransferItemStatus::pending;
    }));
}

QString transferBadgeText(int count)
{
    // Zero gives an empty text, which the bar takes as no badge at all. 99 is still written out;
    // 100 and above become "99+", which bounds the badge's width.
    if (count <= 0)
        return {};
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

CompactAppBar compactAppBar(const FileBrowserScreen::Params& params, bool multiSelect, int selectedCount,
                            bool searchActive)
{
    using A = CompactAppBar::Action;
    CompactAppBar bar;
    bar.searchOn = searchActive;
    // Multi-select returns early, so this form has no server name, badge or search button; its
    // title is the bare count, which the view puts into words.
    if (multiSelect) {
        bar.kind = CompactAppBar::Kind::multiSelect;
        bar.title = QString::number(selectedCount);
        bar.strip = CompactAppBar::Strip::none;
        bar.actions << A::selectAll;
        // One download callback of either kind is enough to offer the button.
        if (params.onFileDownload || params.onFilesDownload)
            bar.actions << A::downloadSelected;
        if (params.onFileDelete)
            bar.actions << A::deleteSelected;
        return bar;
    }
    // If no server has the current id the title stays empty, and the view then shows its general
    // servers label.
    for (const BrowserServerItem& server : params.servers) {
        if (server.id == params.serverId) {
            bar.title = server.name;
            break;
        }
    }
    bar.badge = transferBadgeText(activeTransferCount(params.transfers));
    bar.actions << A::transfers;
    // Search needs a working connection, whereas transfers and the overflow menu stay reachable
    // without one.
    const bool connected = !params.notConnected && !params.connectionError;
    if (connected)
        bar.actions << A::search;
    bar.actions << A::more;
    bar.strip = searchActive ? CompactAppBar::Strip::search : CompactAppBar::Strip::breadcrumb;
    return bar;
}

std::span<const std::pair<CompactMenuEntry, FileBrowserScreen::Callback FileBrowserScreen::Callbacks::*>>
compactMenuCallbacks()
{
    using E = CompactMenuEntry;
    using C = FileBrowserScreen::Callbacks;
    // The array is static because the returned span only points at it. Its order is also the order
    // of the entries in the menu.
    static const std::pair<E, FileBrowserScreen::Callback C::*> callbacks[] = {
        {E::refresh, &C::onRefresh},
        {E::newFolder, &C::onNewFolder},
        {E::newFile, &C::onNewFile},
        {E::ssh, &C::onOpenSSHConsole},
    };
    return callbacks;
}

QList<CompactMenuEntry> compactMenuEntries(const FileBrowserScreen::Params& params)
{
    using E = CompactMenuEntry;
    QList<E> entries;
    // The desktop's rules: files are made only in a listed folder.
    for (const auto& [entry, member] : compactMenuCallbacks()) {
        // The console entry has to pass two tests: its callback must be on offer and the server
        // must support it.
        if (FileBrowserScreen::offers(params, member) && (entry != E::ssh || params.isSSHConsoleSupported))
            entries << entry;
    }
    if (params.isNodeJsSupported && params.onOpenNodeJs)
        entries << E::nodejs;
    // The divider is added only when something stands above it, so the menu never opens with one.
    // With nothing offered it starts at the edit entry.
    if (!entries.isEmpty())
        entries << E::divider;
    entries << E::editServer << E::disconnect << E::divider << E::settings;
    return entries;
}

QList<BrowserContextAction> compactSheetActions(const QVFileItemData& entry, bool canExtractArchives)
{
    using A = BrowserContextAction;
    // The shared rules decide what is allowed, and the fixed list below decides the order. Extract
    // is dropped for a folder even if it was offered.
    const QList<A> offered = browserContextActions(entry, canExtractArchives);
    const bool folder = entry.type == QVFileType::folder;
    QList<A> actions;
    for (const A action :
         {A::preview, A::download, A::edit, A::rename, A::extract, A::properties, A::remove}) {
        if (offered.contains(action) && !(action == A::extract && folder))
            actions << action;
    }
    return actions;
}

// Each back press undoes one layer, innermost first: the selection, then the search, then the
// folder. Leaving is considered only when none of these is left, so changing the order of the
// checks changes what a press does.
CompactBackStep compactBackStep(bool multiSelect, bool searchActive, const QString& currentPath,
                                std::optional<qint64> lastWarnedMicros, qint64 nowMicros)
{
    if (multiSelect)
        return CompactBackStep::exitMultiSelect;
    if (searchActive)
        return CompactBackStep::closeSearch;
    if (parentRemotePath(currentPath))
        return CompactBackStep::openParent;
    // Leaving takes an earlier warning less than the window ago; at exactly the window's length
    // the warning comes again. A current time before the warning also warns again, since the
    // negative difference would otherwise pass as recent.
    if (lastWarnedMicros && nowMicros >= *lastWarnedMicros &&
        nowMicros - *lastWarnedMicros < kLeaveWindowMicros)
        return CompactBackStep::leave;
    return CompactBackStep::warnBeforeLeaving;
}

QList<QVFileItemData> selectedEntries(const QList<QVFileItemData>& files, const QSet<QString>& selectedNames,
                                      bool filesOnly)
{
    QList<QVFileItemData> entries;
    // Walking the listing and not the names keeps the listing's order and drops selected names
    // that are no longer in it.
    for (const QVFileItemData& file : files) {
        if (selectedNames.contains(file.name) && !(filesOnly && file.type == QVFileType::folder))
            entries << file;
    }
    return entries;
}

} // namespace quorvanth
