/*
 * Builds four pictures of the app's outermost views: the splash screen, the router's error screen,
 * and the whole app with its engine present or missing. The two bare screens are made directly.
 * The whole app comes from shell(), which fills a temporary box store, puts the store and the
 * engine flag into a provider container as overrides, and then creates the root view on that
 * container. The boxes, settings and overrides must be in place before the root view exists. One
 * holder widget ties the lifetimes together, so deleting it ends the set-up.
 */
#include "screenshot_registry.h"

#include "app/quorvanth_app.h"
#include "app/router/error_screen.h"
#include "app/router/splash_screen.h"
#include "core/di/app_providers.h"
#include "core/di/provider_container.h"
#include "core/router/router_view.h"
#include "core/storage/key_value_box_store.h"
#include "support/fake_window_manager.h"

#include <QTemporaryDir>
#include <QWidget>

using namespace quorvanth;
using namespace quorvanth::screenshots;

namespace {

// The root view with its own container, boxes and window manager, all owned
// by the returned widget.
QWidget* shell(bool engineAvailable, bool dark)
{
    auto* holder = new QWidget;
    auto* dir = new QTemporaryDir;
    // QTemporaryDir is not a QObject and cannot be given a parent, so the holder's destroyed
    // signal deletes it, and the folder on disk goes with it.
    QObject::connect(holder, &QObject::destroyed, [dir] { delete dir; });
    auto store = std::make_shared<KeyValueBoxStore>(dir->path());
    for (const char* box : {"servers", "settings", "transfers"})
        store->openBox(QLatin1String(box));
    SettingsModel settings;
    settings.themeMode = dark ? AppThemeMode::dark : AppThemeMode::light;
    // Within this function the dark choice travels only through this stored record, so it must be
    // written before the root view is created.
    store->box("settings").putString("app_settings", QString::fromStdString(settings.toJson().dump()));
    auto* container = new ProviderContainer(noProviderRetry, holder);
    container->overrideWithValue(boxStoreProvider, store);
    container->overrideWithValue(engineAvailableProvider, std::make_shared<bool>(engineAvailable));
    auto* wm = new quorvanth::testing::FakeWindowManager;
    wm->setParent(holder);
    auto* root = new QuorvanthApp(container, wm, holder);
    // With no transition time, the picture shows the route itself and not a frame halfway through
    // a change.
    root->routerView()->setTransitionDuration(std::chrono::milliseconds(0));
    root->setGeometry(0, 0, 1280, 800);
    // Keep the root view the size of its holder.
    struct Fit : QObject
    {
        QWidget* child;
        Fit(QWidget* c, QObject* owner) : QObject(owner), child(c) {}
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Resize)
                child->setGeometry(static_cast<QWidget*>(o)->rect());
            return false;
        }
    };
    // The root view is in no layout, so without this filter it would stay at 1280 by 800 when the
    // holder is resized.
    holder->installEventFilter(new Fit(root, holder));
    return holder;
}

} // namespace

QV_SCREENSHOT("splash", [](const ShotContext&) -> QWidget* { return new SplashScreen; });
QV_SCREENSHOT("error", [](const ShotContext&) -> QWidget* {
    return new ErrorScreen(QStringLiteral("no routes for location: /does-not-exist"), [] {});
});
QV_SCREENSHOT("shell_engine_unavailable",
              [](const ShotContext& c) -> QWidget* { return shell(false, c.dark); });
QV_SCREENSHOT("shell", [](const ShotContext& c) -> QWidget* { return shell(true, c.dark); });
