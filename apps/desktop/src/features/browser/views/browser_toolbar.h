#pragma once

#include "features/browser/widgets/qv_file_list.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

namespace quorvanth {

class BrowserSearch;
class QVBreadcrumb;
class QVButton;
class QVIconButton;
class QVToolbar;
class SearchField;

// The desktop browser's toolbar: back, up, the path, search, and the actions,
// wide or, where the room is short, an upload button and a "more" menu. It
// owns its widgets and reads and edits the browser's search; what it cannot
// do itself it asks of the screen through its signals.
class BrowserToolbar : public QObject
{
    Q_OBJECT
public:
    // What the toolbar shows. An action is empty where the screen does not
    // offer it now; its button then does nothing.
    struct State
    {
        QString currentPath = QStringLiteral("/");
        bool sshConsoleSupported = false;
        QVFileListMode viewMode = QVFileListMode::list;
        // Back and up: to the parent folder; empty at the root.
        std::function<void()> goUp;
        std::function<void()> refresh;
        std::function<void()> newFolder;
        std::function<void()> newFile;
        std::function<void()> openSshConsole;
        std::function<void()> upload;
    };

    BrowserToolbar(BrowserSearch* search, QWidget* context, QObject* parent = nullptr);

    // The bar itself, for the main layout.
    QWidget* widget() const;
    // Shows `state`; shown again as it is whenever the bar's width changes.
    void apply(State state);
    bool isNarrow() const { return m_narrow; }
    SearchField* searchField() const { return m_searchField; }

Q_SIGNALS:
    void navigateRequested(const QString& path);
    void searchRequested();
    void searchDismissed();
    void viewModeToggleRequested();
    // The "more" button was pressed; its menu belongs at `globalPos`.
    void moreMenuRequested(const QPoint& globalPos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyState();

    BrowserSearch* m_search;
    QWidget* m_context;
    State m_state;
    bool m_narrow = false;

    QVToolbar* m_bar = nullptr;
    QVIconButton* m_backButton = nullptr;
    QVIconButton* m_upButton = nullptr;
    QVBreadcrumb* m_breadcrumb = nullptr;
    QVIconButton* m_searchButton = nullptr;
    SearchField* m_searchField = nullptr;
    QWidget* m_wideGroup = nullptr;
    QVIconButton* m_viewToggle = nullptr;
    QVIconButton* m_refreshButton = nullptr;
    QVIconButton* m_newFolderButton = nullptr;
    QVIconButton* m_newFileButton = nullptr;
    QVIconButton* m_sshButton = nullptr;
    QVButton* m_uploadButton = nullptr;
    QWidget* m_narrowGroup = nullptr;
    QVIconButton* m_narrowUploadButton = nullptr;
    QVIconButton* m_moreButton = nullptr;
};

} // namespace quorvanth
