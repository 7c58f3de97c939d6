#pragma once

#include <QWidget>

namespace quorvanth {

// Shown when start-up cannot go on (no data folder, a box that cannot be
// opened, no window): names the error and the folder, then ends the process.
class StartupFailureWindow : public QWidget
{
    Q_OBJECT
public:
    StartupFailureWindow(const QString& error, const QString& dataDirectory, QWidget* parent = nullptr);
};

} // namespace quorvanth
