// The welcome screen in languages whose texts are longest or need other
// fonts (French; Japanese and Chinese, drawn with Noto CJK), and with the
// keyboard focus on its first button.

#include "screenshot_registry.h"

#include "core/theme/qv_motion.h"
#include "features/onboarding/views/welcome_screen.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_primary_action_button.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

using namespace quorvanth;
using namespace quorvanth::screenshots;

namespace {

// The screen in `catalogue`'s language; English is back once it is gone.
QWidget* welcomeIn(const AppLocalizations& catalogue, const ShotContext& c)
{
    QVMotion::setAnimationsEnabled(false);
    AppLocalizations::setCurrent(catalogue);
    auto* holder = new QWidget;
    QObject::connect(holder, &QObject::destroyed, [] { AppLocalizations::setCurrent(appLocalizationsEn()); });
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* screen = new WelcomeScreen([] {}, [] {}, holder);
    layout->addWidget(screen);
    holder->resize(c.size);
    return holder;
}

} // namespace

QV_SCREENSHOT("welcome_fr", [](const ShotContext& c) { return welcomeIn(appLocalizationsFr(), c); });
QV_SCREENSHOT("welcome_ja", [](const ShotContext& c) { return welcomeIn(appLocalizationsJa(), c); });
QV_SCREENSHOT("welcome_zh", [](const ShotContext& c) { return welcomeIn(appLocalizationsZh(), c); });

QV_SCREENSHOT("welcome_focused", [](const ShotContext& c) -> QWidget* {
    QWidget* holder = welcomeIn(appLocalizationsEn(), c);
    auto* screen = holder->findChild<WelcomeScreen*>();
    // One Tab once the window is up: the ring shows while the keyboard is in use.
    QTimer::singleShot(0, screen, [screen] {
        QApplication::setActiveWindow(screen->window());
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : screen, &tab);
    });
    return holder;
});
