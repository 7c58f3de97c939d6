#pragma once

#include "features/browser/controllers/browser_ui.h"
#include "features/browser/models/file_item_model.h"
#include "features/browser/models/qv_file_item_data.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace quorvanth {

class AppLocalizations;

// What the parts of the browser (its transfers, file actions and text files)
// need from the controller that owns them: the shown folder, the
// connection, and the ways to tell the user. The controller implements it;
// a part never outlives it.
class BrowserHost
{
public:
    virtual ~BrowserHost() = default;

    // False once the view is gone: from then on nothing changes.
    virtual bool alive() const = 0;
    virtual const QString& serverId() const = 0;
    virtual const QString& currentPath() const = 0;
    virtual bool isConnected() const = 0;
    // The entries of the shown folder.
    virtual const QList<FileItemModel>& files() const = 0;
    // The catalogue of the messages as it is now (the language can change).
    virtual const AppLocalizations& l10n() const = 0;

    // The listed entry of a row, or one built from the row.
    virtual FileItemModel entryFor(const QVFileItemData& row) const = 0;
    // The child path of a listed name, or none (after telling the user) for a
    // name that cannot be joined into a path.
    virtual std::optional<QString> childPathOrRefuse(const QString& name) = 0;
    // Why `error` happened, for the user: about `path`, or the server's host.
    virtual QString reason(std::exception_ptr error, const QString& path) const = 0;
    // Shown while the view lives.
    virtual void message(BrowserMessage shown) = 0;
    // The loading state of the shown folder.
    virtual void setBusy(bool busy) = 0;
    // Something a view shows has changed.
    virtual void notify() = 0;
    // Lists the shown folder again.
    virtual QCoro::Task<void> refresh() = 0;
};

} // namespace quorvanth
