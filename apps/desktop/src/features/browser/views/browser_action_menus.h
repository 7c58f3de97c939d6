#pragma once

#include "features/browser/views/file_browser_screen.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>

class QMenu;

namespace quorvanth {

// The desktop browser's menus and what their choices do: an entry's context
// menu, the narrow toolbar's "more" menu, and the questions an entry action
// asks first (delete confirmation, rename). It reads the screen's parameters
// and callbacks at each use; what only the screen can do it asks for through
// its signals.
class BrowserActionMenus : public QObject
{
    Q_OBJECT
public:
    // `params` are the screen's and outlive this; `view` holds the menus and
    // the dialogs.
    BrowserActionMenus(const FileBrowserScreen::Params* params, QWidget* view);

    // The menus, not yet shown; a choice runs after the menu has closed.
    QMenu* createContextMenu(const QVFileItemData& entry);
    // The view row offers the other mode than `viewMode`.
    QMenu* createMoreMenu(QVFileListMode viewMode);
    void runContextAction(const QVFileItemData& entry, BrowserContextAction action);
    void runMoreAction(BrowserMoreAction action);
    QCoro::Task<void> showDeleteConfirmation(QVFileItemData entry);
    QCoro::Task<void> showRenameDialog(QVFileItemData entry);

Q_SIGNALS:
    void viewModeToggleRequested();
    // A question has gone, whatever the answer.
    void dialogClosed();
    // `oldName` is about to be renamed to `newName`.
    void renaming(const QString& oldName, const QString& newName);

private:
    const FileBrowserScreen::Params* m_params;
    QPointer<QWidget> m_view;
};

} // namespace quorvanth
