#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

class QFileDialog;

namespace quorvanth {

// Shows a configured file dialog without blocking the window (open(), never
// exec()) and answers the chosen paths: empty when it was cancelled or went
// away. The dialog deletes itself once closed.
QCoro::Task<QStringList> chooseFiles(QFileDialog* dialog);

} // namespace quorvanth
