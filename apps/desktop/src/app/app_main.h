#pragma once

#include "core/platform/engine_loader.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

class QApplication;

namespace quorvanth::bridge {
class EngineLibApi;
}

namespace quorvanth {

class FramelessWindow;
class KeyValueBoxStore;
class ProviderContainer;
class QuorvanthApp;
class WindowBoundsSaver;
class WindowManager;

// What start-up leaves behind for the rest of the process.
struct AppSession
{
    bool engineAvailable = false;
    std::shared_ptr<KeyValueBoxStore> boxes;
    std::unique_ptr<FramelessWindow> window;
    WindowManager* windowManager = nullptr;
    WindowBoundsSaver* boundsSaver = nullptr;
    ProviderContainer* container = nullptr;
    QuorvanthApp* root = nullptr;

    AppSession();
    ~AppSession();
    AppSession(AppSession&&) noexcept;
    AppSession& operator=(AppSession&&) noexcept;
};

struct StartupOptions
{
    std::vector<EngineCandidate> engineCandidates;
    QString boxDirectory;
    // Creates the container's engine API (engineApiProvider); none leaves the
    // provider without an engine (tests override it themselves).
    std::function<std::shared_ptr<bridge::EngineLibApi>(ProviderContainer&)> engineApi;
    // Overrides of the root container (tests put fakes here).
    std::function<void(ProviderContainer&)> configureContainer;
    // Whether the secure store's key sat in a keyring this start could not
    // open; asked once the sign-in state is known. None: never.
    std::function<bool()> keyWasUnavailable;
};

// The start-up sequence: the engine, the boxes, the window, the root view,
// each step after the previous one. Throws when a step without a fallback
// fails (the data folder, a box, the window).
QCoro::Task<AppSession> startApplication(StartupOptions options);

// The default options of this installation.
StartupOptions defaultStartupOptions();

// The names the desktop and the standard folders know the application by.
void nameApplication(QApplication& app);

// Runs the start-up and the event loop; returns the process exit code.
int runApplication(QApplication& app);

} // namespace quorvanth
