#include "app/app_main.h"
#include "features/updater/services/relaunch_lock.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Relaunched by an update: the previous process must be gone first.
    quorvanth::RelaunchLock::waitForPreviousExit(argc, argv);
    QApplication app(argc, argv);
    return quorvanth::runApplication(app);
}
