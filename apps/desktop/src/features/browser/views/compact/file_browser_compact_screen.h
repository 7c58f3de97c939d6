#pragma once

#include "features/browser/views/compact/compact_browser_rules.h"

#include <QCoro/QCoroTask>

#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QStackedWidget;

namespace quorvanth {

class BackRequest;
class BrowserSearch;
class CircularProgress;
class Clock;
class CompactAppBarView;
class CompactFileList;
class QVBreadcrumb;
class QVEmptyState;
class QVText;
class SearchField;
class ShownRows;
class TimerSource;

// The browser in a compact window: one touch-style column of an app bar, a
// path or search strip, the rows, a floating upload button, bottom sheets,
// multi-select by long press and a guarded back. It reads the desktop
// screen's parameters and callbacks and shares its search, so switching
// layouts loses nothing; its own state (multi-select, the leave hint) lives
// as long as the browser screen.
class FileBrowserCompactScreen : public QWidget
{
    Q_OBJECT
public:
    // What it reads from the screen that holds it: the parameters and
    // callbacks of both layouts, their shared search, and whether the compact
    // layout is the one shown.
    struct Source
    {
        const FileBrowserScreen::Params* params = nullptr;
        BrowserSearch* search = nullptr;
        std::function<bool()> isShown;
    };

    FileBrowserCompactScreen(Source source, QWidget* parent);
    ~FileBrowserCompactScreen() override;

    // Shows the desktop screen's current parameters; while the desktop layout
    // is shown it does nothing (the switch applies them).
    void apply();
    // Time of the back hint; timers of the long press. Null: the system's.
    void setClock(const Clock* clock, TimerSource* timers = nullptr);

    const FileBrowserScreen::Params& params() const;
    BrowserSearch* search() const;
    bool isConnected() const;

    // --- Multi-select ---
    bool isMultiSelect() const { return m_multiSelect; }
    const QStringList& selectedNames() const { return m_selected; }
    void enterMultiSelect(const QVFileItemData& entry);
    void toggleSelection(const QVFileItemData& entry);
    void exitMultiSelect();
    void selectAll();
    void performBulkDownload();
    QCoro::Task<void> showBulkDeleteConfirmation();
    void performBulkDelete();

    // --- Rows ---
    // The rows shown: the search's matches, folders first. A large listing's
    // rows are made on a worker; until they are, the earlier ones stay.
    const QList<QVFileItemData>& sortedFiles() const;
    void tapEntry(const QVFileItemData& entry);
    void longPressEntry(const QVFileItemData& entry);
    QCoro::Task<void> showFileActionSheet(QVFileItemData entry);
    void runSheetAction(const QVFileItemData& entry, BrowserContextAction action);
    QCoro::Task<void> showDeleteConfirmation(QVFileItemData entry);
    QCoro::Task<void> showRenameDialog(QVFileItemData entry);
    void pullToRefresh();
    bool isRefreshing() const { return m_refreshing; }

    // --- Bars and back ---
    void showSearch();
    void hideSearch();
    void handleBack();
    void upload();
    // The overflow menu (not yet shown); a choice runs after it has closed.
    QMenu* createMoreMenu();
    void runMenuEntry(CompactMenuEntry entry);

    // Parts, for tests and the screenshots.
    CompactAppBarView* appBar() const { return m_appBar; }
    CompactFileList* fileList() const { return m_list; }
    SearchField* searchField() const { return m_searchField; }
    QVBreadcrumb* breadcrumb() const { return m_breadcrumb; }
    QWidget* uploadButton() const;
    // The body page shown now: "error", "spinner", "welcome", "rows",
    // "empty" or "noMatch".
    QString bodyState() const;
    BackRequest* backRequest() const { return m_back; }

Q_SIGNALS:
    // Multi-select, the selection or the leave hint changed.
    void viewStateChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildErrorPage();
    QWidget* buildListPage();
    void applyBars();
    void applyBody();
    // Whether this layout is the one shown: a hidden one does no work.
    bool isShownLayout() const;
    void placeUploadButton();
    void refocus();
    void changedSelection();
    void goBack();
    void openTransfers();

    Source m_source;
    const Clock* m_clock;
    bool m_multiSelect = false;
    // The selected names in the order they were picked, and the same names
    // as an index, so that select all and the bulk actions stay linear.
    QStringList m_selected;
    QSet<QString> m_selectedIndex;
    ShownRows* m_rows;
    // The folder the selection was made in: names mean nothing elsewhere.
    QString m_selectedIn;
    std::optional<qint64> m_lastBackPress;
    bool m_refreshing = false;

    BackRequest* m_back = nullptr;
    CompactAppBarView* m_appBar = nullptr;
    QWidget* m_breadcrumbStrip = nullptr;
    QVBreadcrumb* m_breadcrumb = nullptr;
    QWidget* m_searchStrip = nullptr;
    SearchField* m_searchField = nullptr;
    QWidget* m_stripRoom = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_errorPage = nullptr;
    QVText* m_errorText = nullptr;
    QWidget* m_retryButton = nullptr;
    QWidget* m_spinnerPage = nullptr;
    QVEmptyState* m_welcome = nullptr;
    QWidget* m_listPage = nullptr;
    QWidget* m_loadingBar = nullptr;
    CircularProgress* m_refreshSpinner = nullptr;
    CircularProgress* m_pullIndicator = nullptr;
    QStackedWidget* m_listStates = nullptr;
    CompactFileList* m_list = nullptr;
    QVEmptyState* m_emptyFolder = nullptr;
    QVEmptyState* m_noMatch = nullptr;
    QAbstractButton* m_upload = nullptr;
};

} // namespace quorvanth
