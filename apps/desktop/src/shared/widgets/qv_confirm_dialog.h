#pragma once

#include "core/theme/qv_icons.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

class QWidget;

namespace quorvanth {

// Asks for the confirmation of a destructive action: red icon, Cancel and
// a danger button.
class QVConfirmDialog
{
public:
    // True when confirmed; false when cancelled or dismissed by the barrier.
    static QCoro::Task<bool> show(QWidget* context, QVIconId icon, QString message, QString title,
                                  std::optional<QString> confirmLabel = std::nullopt);
};

} // namespace quorvanth
