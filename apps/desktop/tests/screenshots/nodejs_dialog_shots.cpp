// The Node.js log viewer and start form over a window, with a scripted
// engine behind the providers.

#include "screenshot_registry.h"

#include "app/wiring/node_js_wiring.h"
#include "core/di/app_providers.h"
#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "core/utils/clock.h"
#include "features/nodejs/widgets/log_viewer_dialog.h"
#include "features/nodejs/widgets/start_process_dialog.h"
#include "features/servers/models/server_model.h"
#include "features/servers/services/server_connection_manager.h"
#include "shared/services/in_memory_keychain_service.h"
#include "shared/widgets/qv_text_field.h"

#include "fake_engine_api.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPainter>

using namespace quorvanth;
using namespace quorvanth::screenshots;

namespace {

// Registers shots of the log viewer and the process start form, in regular and compact windows.
// Each shot builds a fresh NodeWindow, whose constructor puts a fake engine and an in-memory
// keychain into its own container and connects to server "1". The two helpers then open a dialog
// over that window, let the event loop run, press buttons found by object name and return the
// window for capture. Log text is not handed to the viewer directly: it comes back as the fake
// engine's answer to a command.
const char* const kLogs = "2024-03-01T10:15:30: Server listening on http://0.0.0.0:3000\n"
                          "2024-03-01T10:15:31: [DEBUG] Loaded 14 routes from ./routes\n"
                          "2024-03-01T10:15:32: Connected to postgres at db.internal:5432\n"
                          "2024-03-01T10:16:02: Warning: request to /api/report took 2412 ms\n"
                          "2024-03-01T10:16:05: GET /api/users 200 12ms\n"
                          "2024-03-01T10:16:09: Error: ECONNRESET while reading from upstream cache "
                          "(redis://cache.internal:6379); retrying in 500 ms with a fresh connection\n"
                          "2024-03-01T10:16:10: GET /api/orders?page=2 200 31ms\n"
                          "2024-03-01T10:16:12: [DEBUG] cache hit ratio 0.93\n"
                          "2024-03-01T10:16:15: POST /api/orders 201 44ms\n";

// A window with a dialog host and its own container over a scripted engine,
// connected to server "1"; all owned by the window.
class NodeWindow : public QWidget
{
public:
    // Member initialisers run before this body, so the timers and the engine already exist here
    // although they are declared after the container.
    NodeWindow(const ShotContext& c, QString logs) : m_logs(std::move(logs))
    {
        // A capture must not land halfway through a transition. The switch is static, so it is not
        // limited to this window.
        QVMotion::setAnimationsEnabled(false);
        resize(c.size);
        new OverlayHost(this);
        new SnackBarHost(this, &m_timers);
        // The call's arguments are ignored, so whatever command is run through this method gets
        // the same log text. The handler reads m_logs through the window and is therefore valid
        // only while the window lives.
        m_engine->answerWith(
            QStringLiteral("executeSshCommandCancellable"), [this](const bridge::FakeEngineApi::Call&) {
                return bridge::FakeEngineApi::Answer{bridge::SshCommandResult{0, m_logs, {}}, nullptr};
            });
        // Both overrides have to be in place before the connection manager is first read below;
        // otherwise it could be built on the real engine and keychain.
        container.overrideWithValue<bridge::EngineLibApi>(engineApiProvider, m_engine);
        container.overrideWithValue<KeychainService>(keychainServiceProvider,
                                                     std::make_shared<InMemoryKeychainService>());
        ServerModel s;
        // Must match the server id that logViewer and startForm pass to their dialogs.
        s.id = QStringLiteral("1");
        s.host = QStringLiteral("web-01.example.com");
        s.port = 22;
        s.username = QStringLiteral("deploy");
        s.protocol = Protocol::sftp;
        container.read(serverConnectionManagerProvider.ref())->connect(s);
        settle();
    }

    // Runs several rounds because handling one event may queue another. It never waits: a timer
    // that is not yet due, or a chain longer than the rounds cover, would still be pending when
    // the shot is taken.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Public because the helpers take the dialogs' log and action services from it.
    ProviderContainer container;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QVColorsExtension::of(this).pick(QVColors::background));
    }

private:
    QString m_logs;
    SystemTimerSource m_timers;
    // Shared with the container through the override, so both refer to the same scripted engine.
    std::shared_ptr<bridge::FakeEngineApi> m_engine = std::make_shared<bridge::FakeEngineApi>();
};

ProcessInfo apiProcess()
{
    ProcessInfo p;
    p.pid = 48213;
    p.name = QStringLiteral("api");
    p.pm2Name = QStringLiteral("api");
    return p;
}

// Clicks one chip per entry of hiddenLevels: "INFO" presses the button named logLevelChip_INFO.
// This counts on the chips starting switched on, and each entry must name an existing chip, as the
// lookup result is used unchecked.
QWidget* logViewer(const ShotContext& c, const QString& logs, const QStringList& hiddenLevels)
{
    auto* window = new NodeWindow(c, logs);
    LogViewerDialog::show(window, processLogsOf(window->container), apiProcess(), QStringLiteral("1"));
    // Gives the log request its turn on the event loop before any chip is clicked.
    NodeWindow::settle();
    // If no viewer is found, the window is still returned and the shot shows it without the filter
    // clicks.
    if (auto* viewer = window->findChild<LogViewerDialog*>()) {
        for (const QString& level : hiddenLevels)
            viewer->findChild<QAbstractButton*>(QStringLiteral("logLevelChip_") + level)->click();
    }
    return window;
}

// Picks the mode by pressing startMode_ plus the given suffix, so "npmStart" presses
// startMode_npmStart. fill runs only after that, with the mode already chosen, and may be empty.
QWidget* startForm(const ShotContext& c, const char* mode, bool pm2,
                   const std::function<void(StartProcessDialog*)>& fill)
{
    auto* window = new NodeWindow(c, {});
    StartProcessDialog::show(window, processActionsOf(window->container), pm2, QStringLiteral("1"));
    NodeWindow::settle();
    if (auto* form = window->findChild<StartProcessDialog*>()) {
        form->findChild<QAbstractButton*>(QStringLiteral("startMode_") + QLatin1String(mode))->click();
        if (fill)
            fill(form);
        // Lets the form react to the mode and the typed values before the capture.
        NodeWindow::settle();
    }
    return window;
}

} // namespace

QV_SCREENSHOT("nodejs_log_viewer",
              [](const ShotContext& c) -> QWidget* { return logViewer(c, QString::fromUtf8(kLogs), {}); });
// Leaves only the WARN and ERROR chips on.
QV_SCREENSHOT("nodejs_log_viewer_filtered", [](const ShotContext& c) -> QWidget* {
    return logViewer(c, QString::fromUtf8(kLogs), {QStringLiteral("INFO"), QStringLiteral("DEBUG")});
});
// Log text is present but all four levels are off, unlike the empty shot below, where the engine
// itself returns no text.
QV_SCREENSHOT("nodejs_log_viewer_no_match", [](const ShotContext& c) -> QWidget* {
    return logViewer(
        c, QString::fromUtf8(kLogs),
        {QStringLiteral("INFO"), QStringLiteral("WARN"), QStringLiteral("ERROR"), QStringLiteral("DEBUG")});
});
QV_SCREENSHOT("nodejs_log_viewer_empty",
              [](const ShotContext& c) -> QWidget* { return logViewer(c, {}, {}); });

QV_SCREENSHOT("nodejs_start_npm_start", [](const ShotContext& c) -> QWidget* {
    return startForm(c, "npmStart", true, [](StartProcessDialog* f) {
        f->workingDirectoryField()->lineEdit()->setText(QStringLiteral("/srv/shop"));
        f->processNameField()->lineEdit()->setText(QStringLiteral("shop"));
    });
});
QV_SCREENSHOT("nodejs_start_npm_script", [](const ShotContext& c) -> QWidget* {
    return startForm(c, "npmScript", false, [](StartProcessDialog* f) {
        f->workingDirectoryField()->lineEdit()->setText(QStringLiteral("/srv/shop"));
        f->scriptNameField()->lineEdit()->setText(QStringLiteral("dev"));
    });
});
QV_SCREENSHOT("nodejs_start_node_script", [](const ShotContext& c) -> QWidget* {
    return startForm(c, "nodeScript", true, [](StartProcessDialog* f) {
        f->scriptPathField()->lineEdit()->setText(QStringLiteral("/srv/shop/server.js"));
        f->findChild<QAbstractButton*>(QStringLiteral("startUsePm2"))->click();
        f->logFileField()->lineEdit()->setText(QStringLiteral("server.log"));
    });
});
// Submits with no field filled in, which is what brings up the validation messages.
QV_SCREENSHOT("nodejs_start_validation_error", [](const ShotContext& c) -> QWidget* {
    return startForm(c, "npmScript", true, [](StartProcessDialog* f) { f->startProcess(); });
});

// The full-screen pages of a compact window.
QV_COMPACT_SCREENSHOT("nodejs_compact_log_viewer", [](const ShotContext& c) -> QWidget* {
    return logViewer(c, QString::fromUtf8(kLogs), {});
});
QV_COMPACT_SCREENSHOT("nodejs_compact_log_viewer_filtered", [](const ShotContext& c) -> QWidget* {
    return logViewer(c, QString::fromUtf8(kLogs), {QStringLiteral("DEBUG")});
});
QV_COMPACT_SCREENSHOT("nodejs_compact_start", [](const ShotContext& c) -> QWidget* {
    return startForm(c, "npmStart", true, [](StartProcessDialog* f) {
        f->workingDirectoryField()->lineEdit()->setText(QStringLiteral("/srv/shop"));
        f->processNameField()->lineEdit()->setText(QStringLiteral("shop"));
    });
});
// Same empty submit as the regular-size shot, but opened with pm2 false.
QV_COMPACT_SCREENSHOT("nodejs_compact_start_error", [](const ShotContext& c) -> QWidget* {
    return startForm(c, "npmScript", false, [](StartProcessDialog* f) { f->startProcess(); });
});
