#pragma once

#include "features/browser/views/file_browser_screen.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <span>
#include <utility>

// The decisions of the compact browser as plain functions of its inputs:
// what the bars show, the order of the rows, the entries of the sheets and
// menus, and what a back request does.

namespace quorvanth {

// The rows in the compact order: folders first, each group by lower-cased
// name (ShownRows makes them so, on a worker for a large listing).
QList<QVFileItemData> compactSortedFiles(const QList<QVFileItemData>& files);

// A label without a final parenthesised shortcut hint ("Search (Ctrl+F)"
// becomes "Search"); a touch layout has no keys to advertise.
QString stripShortcutHint(const QString& label);

// Transfers still to finish: running or waiting.
int activeTransferCount(const QList<TransferItemData>& transfers);
// The badge over the transfers button: nothing at 0, the count up to 99,
// then "99+".
QString transferBadgeText(int count);

// The app bar, from the screen's state.
struct CompactAppBar
{
    enum class Kind
    {
        normal,
        multiSelect
    };
    enum class Action
    {
        transfers,
        search,
        more,
        selectAll,
        downloadSelected,
        deleteSelected
    };
    enum class Strip
    {
        none,
        breadcrumb,
        search
    };
    Kind kind = Kind::normal;
    // The server's name (normal) or the selected count (multi-select);
    // empty when no server matches, which the bar shows as "Servers".
    QString title;
    QList<Action> actions;
    Strip strip = Strip::breadcrumb;
    bool searchOn = false;
    QString badge;

    bool operator==(const CompactAppBar&) const = default;
};
CompactAppBar compactAppBar(const FileBrowserScreen::Params& params, bool multiSelect, int selectedCount,
                            bool searchActive);

// The overflow menu of the normal bar; `divider` separates groups.
enum class CompactMenuEntry
{
    refresh,
    newFolder,
    newFile,
    ssh,
    nodejs,
    divider,
    editServer,
    disconnect,
    settings
};
QList<CompactMenuEntry> compactMenuEntries(const FileBrowserScreen::Params& params);
// The entries that run one of the browser's own actions, shown and run only
// while the desktop layout would offer that action.
std::span<const std::pair<CompactMenuEntry, FileBrowserScreen::Callback FileBrowserScreen::Callbacks::*>>
compactMenuCallbacks();

// The file action sheet of an entry, in its order: the desktop menu's
// entries (same rules), with Edit before Rename and Extract after it, and
// never Extract for a folder.
QList<BrowserContextAction> compactSheetActions(const QVFileItemData& entry, bool canExtractArchives);

// What one back request does, the first that applies.
enum class CompactBackStep
{
    exitMultiSelect,
    closeSearch,
    openParent,
    warnBeforeLeaving,
    leave
};
inline constexpr qint64 kLeaveWindowMicros = 2'000'000;
CompactBackStep compactBackStep(bool multiSelect, bool searchActive, const QString& currentPath,
                                std::optional<qint64> lastWarnedMicros, qint64 nowMicros);

// The entries a bulk action works on: the listed ones (whole listing, not
// only the shown rows) whose names are selected, in listing order; folders
// left out when `filesOnly`.
QList<QVFileItemData> selectedEntries(const QList<QVFileItemData>& files, const QSet<QString>& selectedNames,
                                      bool filesOnly);

} // namespace quorvanth
