#pragma once

#include "features/browser/models/qv_file_item_data.h"

#include <QCoro/QCoroTask>

#include <optional>

class QWidget;

namespace quorvanth {

// The two questions about one listed entry, as the browser asks them: the
// delete confirmation (folder or file texts with the name) and the rename
// dialog (prefilled, checked by the browser's name rule).

// True when the user confirmed.
QCoro::Task<bool> confirmEntryDelete(QWidget* context, QVFileItemData entry);
// The trimmed new name, or none when dismissed or unchanged.
QCoro::Task<std::optional<QString>> askEntryRename(QWidget* context, QVFileItemData entry);

} // namespace quorvanth
