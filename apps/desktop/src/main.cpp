/*
 * Runs the event loop and returns its exit code once the application quits.
 */
#include "app_main.h"

#include <QApplication>

namespace quorvanth {

int runApplication(QApplication& app)
{
    return app.exec();
}

} // namespace quorvanth
