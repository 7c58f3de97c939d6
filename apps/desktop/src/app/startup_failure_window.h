#pragma once

#include <QWidget>

namespace quorvanth {

// Shown when start-up cannot go on (no data folder, a data file that cannot
// be opened, no window): names the error and the folder in the interface
// language, then ends the process. Enter, Escape and the button close it.
// It paints with the theme in place, which the caller chooses.
class StartupFailureWindow : public QWidget
{
    Q_OBJECT
public:
    // `languageCode` is one of the interface languages ("en", "fr", ...).
    StartupFailureWindow(const QString& error, const QString& dataDirectory, const QString& languageCode,
                         QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace quorvanth
