#pragma once

#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_motion.h"
#include "core/utils/clock.h"
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace quorvanth::testing {

// A shown 1280×800 window with the overlay host that dialogs open in and a
// snack bar host on a manual clock; English texts, no animations.
class DialogWindowTest : public ::testing::Test
{
protected:
    DialogWindowTest()
    {
        AppLocalizations::setCurrent(appLocalizationsEn());
        QVMotion::setAnimationsEnabled(false);
        window.resize(1280, 800);
        window.show();
        host = new OverlayHost(&window);
        bars = new SnackBarHost(&window, &clock);
    }
    ~DialogWindowTest() override { QVMotion::setAnimationsEnabled(true); }

    // A dialog a test leaves open closes here, while the test's own members
    // still live: whatever awaits the dialog resumes now, not in a later
    // test after this fixture has gone.
    void TearDown() override
    {
        delete host;
        host = nullptr;
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    QWidget window;
    OverlayHost* host = nullptr;
    ManualClock clock{0};
    SnackBarHost* bars = nullptr;
};

} // namespace quorvanth::testing
