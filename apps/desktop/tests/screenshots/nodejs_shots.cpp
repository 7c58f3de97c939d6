// The Node.js dashboard in each of its states over a scripted server, a
// process card in every status, and the capability badges.

#include "screenshot_registry.h"
#include "shot_page.h"

#include "app/wiring/node_js_wiring.h"
#include "core/di/app_providers.h"
#include "core/storage/key_value_box_store.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "features/nodejs/services/node_commands.h"
#include "features/nodejs/views/node_js_dashboard.h"
#include "features/nodejs/widgets/capabilities_badges.h"
#include "features/nodejs/widgets/process_card.h"
#include "features/servers/models/server_model.h"
#include "features/servers/repositories/servers_box.h"
#include "features/servers/services/server_connection_manager.h"
#include "shared/services/in_memory_keychain_service.h"
#include "support/run_task.h"

#include "bridge_generated/api_error.h"
#include "fake_engine_api.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace quorvanth;
using namespace quorvanth::screenshots;
using quorvanth::bridge::FakeEngineApi;
using quorvanth::bridge::SshCommandResult;

namespace {

// What the scripted server answers.
struct Server
{
    // When false, dashboard() skips connect(), so the dashboard opens for an id that was never
    // connected.
    bool connected = true;
    bool hold = false; // nothing answers: everything stays loading
    QString node = QStringLiteral("v20.11.0");
    QString pm2 = QStringLiteral("5.3.1");
    // When set, the PM2 listing throws an ApiError with this text, and pm2List is not used.
    std::optional<QString> listFailure;
    // JSON objects joined by commas, without the enclosing brackets: the answer adds them, so the
    // empty default becomes "[]", a valid empty list.
    QString pm2List;
    QString ps;
};

// Builds one object of the PM2 listing. Each arg() fills the lowest number still open, not the
// next one in the text: pid takes %1, the string pair %2 and %3, then restarts %4, cpu %5 and
// memory %6, though %5 and %6 stand before %3. The name goes in twice, so "worker" also gives
// /srv/apps/worker/server.js. Nothing is escaped: a name or status with a quote or backslash would
// break the JSON.
QString pm2Entry(qint64 pid, const char* name, const char* status, int restarts, double cpu, qint64 memory)
{
    return QStringLiteral("{\"pid\":%1,\"name\":\"%2\",\"pm_id\":1,\"monit\":{\"cpu\":%5,\"memory\":%6},"
                          "\"pm2_env\":{\"pm_exec_path\":\"/srv/apps/%2/server.js\",\"status\":\"%3\","
                          "\"pm_uptime\":1767320000000,\"restart_time\":%4}}")
        .arg(pid)
        .arg(QString::fromLatin1(name), QString::fromLatin1(status))
        .arg(restarts)
        .arg(cpu)
        .arg(memory);
}

// Answers what is still pending while the dashboard still lives.
class DashboardPage : public ShotPage
{
public:
    // Shared with the provider container; the page keeps its own reference so that its destructor
    // can still reach the engine.
    std::shared_ptr<FakeEngineApi> engine = std::make_shared<FakeEngineApi>();
    // A derived destructor's body runs before QWidget deletes the children, so the code that
    // resumes here still finds the dashboard and the container. Manual completion goes off first,
    // so that calls made by the resumed code are not held in turn.
    ~DashboardPage() override
    {
        engine->setManualCompletion(false);
        engine->completeAll();
    }
};

// Puts the real dashboard on a fake engine. The order matters: the overrides come before the first
// read from the container, the scripted answers before connect(), and the connection before the
// dashboard that looks it up by id. The page is the parent of the container and the dashboard, so
// deleting the page ends them all.
QWidget* dashboard(const Server& server)
{
    auto* page = new DashboardPage;
    auto* dir = new QTemporaryDir;
    auto engine = page->engine;
    // QTemporaryDir is no QObject and can't be a child of the page, yet the store needs the folder
    // after this function returns. Deleting the object also removes the folder from disk.
    QObject::connect(page, &QObject::destroyed, [dir] { delete dir; });
    auto boxes = std::make_shared<KeyValueBoxStore>(dir->path());
    boxes->openBox(QLatin1String(ServersBox::name));
    auto* container = new ProviderContainer(noProviderRetry, page);
    container->overrideWithValue(boxStoreProvider, boxes);
    // The interface is named as the template argument because the pointer passed is one to the
    // fake; it converts to the interface's pointer here.
    container->overrideWithValue<bridge::EngineLibApi>(engineApiProvider, engine);
    container->overrideWithValue<KeychainService>(keychainServiceProvider,
                                                  std::make_shared<InMemoryKeychainService>());
    // The server is captured by value: commands arrive after dashboard() has returned, when a
    // temporary such as Server{} is gone. Commands are matched by their exact text, so a dashboard
    // that sends a changed command line gets the blank answer at the end.
    engine->answerWith(
        QStringLiteral("executeSshCommandCancellable"), [server](const FakeEngineApi::Call& call) {
            const QString line = call.args.value(QStringLiteral("command")).toString();
            const auto out = [](const QString& text) {
                return FakeEngineApi::Answer{SshCommandResult{0, text + QLatin1Char('\n'), {}}, nullptr};
            };
            if (line == QLatin1String(nodeCommands::kNodeVersion))
                return out(server.node);
            if (line == QLatin1String(nodeCommands::kNpmVersion))
                return out(QStringLiteral("10.2.4"));
            if (line == QLatin1String(nodeCommands::kPm2Version))
                return out(server.pm2);
            // An answer holds either a result or an exception. With a failure set, the exception
            // is thrown into the caller; otherwise the entries are wrapped into a JSON array.
            if (line == QLatin1String(nodeCommands::kPm2List)) {
                if (server.listFailure)
                    return FakeEngineApi::Answer{{},
                                                 std::make_exception_ptr(bridge::ApiError(
                                                     QStringLiteral("TIMEOUT"), *server.listFailure))};
                return out(QLatin1Char('[') + server.pm2List + QLatin1Char(']'));
            }
            if (line == QLatin1String(nodeCommands::kPsList))
                return out(server.ps);
            // An unknown command succeeds with a lone newline instead of failing the shot.
            return out(QString());
        });
    if (server.connected) {
        ServerModel s;
        s.id = QStringLiteral("web");
        s.host = QStringLiteral("web.example.com");
        s.port = 22;
        s.username = QStringLiteral("deploy");
        s.protocol = Protocol::sftp;
        // Connecting goes through the same fake engine, so it has to be over before the hold below
        // begins.
        quorvanth::testing::runTask(container->read(serverConnectionManagerProvider.ref())->connect(s));
    }
    // From here on a held server leaves the dashboard's calls pending until the page's destructor
    // completes them.
    engine->setManualCompletion(server.hold);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // Must equal the id of the model connected above, or the dashboard would look for another
    // server.
    const QString id = QStringLiteral("web");
    layout->addWidget(new NodeJsDashboard(nodeJsDashboardSources(*container, id), id, {}));
    // The server's commands are answered one at a time, a turn each: let the
    // detection and the listing end before the grab.
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    return page;
}

// Six entries for five statuses: "online" comes with and without restarts. The stopped and errored
// ones have pid 0 and use no cpu or memory. Memory is in bytes: 88080384 is 84 × 1048576, so 84
// MiB.
QString everyProcessStatus()
{
    return QStringList{pm2Entry(2301, "api", "online", 0, 3.2, 88080384),
                       pm2Entry(2302, "worker", "online", 5, 12.5, 157286400),
                       pm2Entry(0, "mailer", "stopped", 0, 0, 0),
                       pm2Entry(0, "cron", "errored", 14, 0, 0),
                       pm2Entry(2305, "web", "launching", 6, 0.4, 20971520),
                       pm2Entry(2306, "socket", "stopping", 0, 0.1, 41943040)}
        .join(QLatin1Char(','));
}

// One line in the column order of "ps aux", its newline included. Pid 3120 is none of the PM2
// entries' pids, so this is a process of its own.
const QString kPs = QStringLiteral("deploy 3120 0.8 1.2 1000 64000 ? Sl 09:12 0:04 node "
                                   "/home/deploy/tools/report-builder/index.js --watch\n");

} // namespace

// The macro only stores the lambda while static objects are set up; no widget may be made before
// main() has its QApplication, so all building stays inside the lambda.
QV_SCREENSHOT("nodejs_loading", [](const ShotContext&) -> QWidget* {
    Server s;
    s.hold = true;
    return dashboard(s);
});
QV_SCREENSHOT("nodejs_error", [](const ShotContext&) -> QWidget* {
    Server s;
    s.connected = false;
    return dashboard(s);
});
// The version command still succeeds but prints a blank line; npm and PM2 answer as usual.
QV_SCREENSHOT("nodejs_not_available", [](const ShotContext&) -> QWidget* {
    Server s;
    s.node.clear();
    return dashboard(s);
});
QV_SCREENSHOT("nodejs_empty", [](const ShotContext&) -> QWidget* { return dashboard(Server{}); });
// Only the listing fails; the version commands still answer, so the failure comes after a
// detection that worked.
QV_SCREENSHOT("nodejs_list_failed", [](const ShotContext&) -> QWidget* {
    Server s;
    s.listFailure = QStringLiteral("Command timed out after 30 s");
    return dashboard(s);
});
QV_SCREENSHOT("nodejs_processes", [](const ShotContext&) -> QWidget* {
    Server s;
    s.pm2List = everyProcessStatus();
    s.ps = kPs;
    return dashboard(s);
});

// The badges with every tool, without PM2, and with PM2 found but no version.
QV_SCREENSHOT("nodejs_badges", [](const ShotContext&) -> QWidget* {
    auto* page = new ShotPage;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    NodeCapabilities all;
    all.nodeVersion = QStringLiteral("v20.11.0");
    all.npmVersion = QStringLiteral("10.2.4");
    all.pm2Version = QStringLiteral("5.3.1");
    all.pm2Available = true;
    NodeCapabilities noPm2 = all;
    noPm2.pm2Version.reset();
    noPm2.pm2Available = false;
    NodeCapabilities pm2NoVersion = all;
    // An optional that holds an empty string, unlike the reset() above, which leaves no value at
    // all. pm2Available stays true from the copy.
    pm2NoVersion.pm2Version = QString();
    pm2NoVersion.npmVersion.reset();
    for (const NodeCapabilities& caps : {all, noPm2, pm2NoVersion})
        column->addWidget(new CapabilitiesBadges(caps));
    column->addStretch(1);
    return page;
});

namespace {

// A card in each status, with Restart only for PM2 names.
QWidget* cardsPage()
{
    auto* page = new ShotPage;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // The restart counts include zero and a missing value, which are different cases for the card.
    const std::pair<ProcessStatus, std::optional<qint64>> rows[] = {
        {ProcessStatus::online, 0},   {ProcessStatus::stopped, 5},
        {ProcessStatus::errored, 6},  {ProcessStatus::launching, std::nullopt},
        {ProcessStatus::stopping, 1},
    };
    int i = 0;
    for (const auto& [status, restarts] : rows) {
        ProcessInfo p;
        // The numbers grow with the row so that no two cards look alike. Row 2, the errored one,
        // gets pid 4102, cpu 5.0, 54525952 bytes (52 MiB) and an uptime of 7325 s, or 2 h 2 min 5
        // s.
        p.pid = 4100 + i;
        p.name = QStringLiteral("app-%1").arg(nameOf(status));
        p.script = QStringLiteral("/srv/apps/%1/dist/server/index.js").arg(nameOf(status));
        p.status = status;
        p.cpu = 2.5 * i;
        p.memory = 52428800 + i * 1048576;
        p.uptime = 3600 * i + 125;
        p.restarts = restarts;
        // Rows 0, 2 and 4 (online, errored, stopping) count as PM2 processes; stopped and
        // launching stay without a PM2 name.
        if (i % 2 == 0)
            p.pm2Name = p.name;
        ProcessCard::Actions actions;
        actions.viewLogs = actions.stop = [](const ProcessInfo&) {};
        // Left unset for the other rows: an empty handler is how the card is told that there is no
        // Restart.
        if (p.pm2Name)
            actions.restart = [](const ProcessInfo&) {};
        column->addWidget(new ProcessCard(p, actions));
        ++i;
    }
    column->addStretch(1);
    return page;
}

} // namespace

QV_SCREENSHOT("nodejs_cards", [](const ShotContext&) -> QWidget* { return cardsPage(); });

// The compact layouts on a phone-sized window: the toolbar, the full-width
// start button, the cards' action menus and wrapped metrics.
QV_COMPACT_SCREENSHOT("nodejs_compact_processes", [](const ShotContext&) -> QWidget* {
    Server s;
    s.pm2List = everyProcessStatus();
    s.ps = kPs;
    return dashboard(s);
});
QV_COMPACT_SCREENSHOT("nodejs_compact_empty",
                      [](const ShotContext&) -> QWidget* { return dashboard(Server{}); });
QV_COMPACT_SCREENSHOT("nodejs_compact_error", [](const ShotContext&) -> QWidget* {
    Server s;
    s.connected = false;
    return dashboard(s);
});
QV_COMPACT_SCREENSHOT("nodejs_compact_cards", [](const ShotContext&) -> QWidget* { return cardsPage(); });
