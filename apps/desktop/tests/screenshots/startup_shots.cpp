/*
 * Registers one shot of the startup failure window, filled with a fixed database error, a data
 * folder path and a language code.
 */
#include "screenshot_registry.h"

#include "app/startup_failure_window.h"

using namespace quorvanth;
using namespace quorvanth::screenshots;

QV_SCREENSHOT("startup_failure", [](const ShotContext&) -> QWidget* {
    return new StartupFailureWindow(
        QStringLiteral("Could not open data file /home/ada/.local/share/quorvanth/servers.sqlite: "
                       "unable to open database file"),
        QStringLiteral("/home/ada/.local/share/quorvanth"), QStringLiteral("en"));
});
