#pragma once

#include "features/browser/models/qv_file_item_data.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

#include <functional>

namespace quorvanth {

// The two questions about one listed entry, as both layouts of the browser
// ask them: the delete confirmation (folder or file texts with the name) and
// the rename dialog (prefilled, checked by the browser's name rule).
// `afterDialog` runs once a question has gone, whatever the answer, and
// nothing runs once `view` has gone.

// Asks first when `ask`; `remove` runs unless the user declined.
QCoro::Task<void> deleteEntryAfterAsking(QPointer<QWidget> view, QVFileItemData entry, bool ask,
                                         std::function<void()> afterDialog, std::function<void()> remove);
// `rename` gets the trimmed new name, unless the dialog was dismissed or the
// name is unchanged.
QCoro::Task<void> renameEntryAfterAsking(QPointer<QWidget> view, QVFileItemData entry,
                                         std::function<void()> afterDialog,
                                         std::function<void(const QString& name)> rename);

} // namespace quorvanth
