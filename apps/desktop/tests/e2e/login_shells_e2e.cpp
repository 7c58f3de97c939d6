// The console, the Node.js service and the file actions end to end against
// the real sshd, with a test user per login shell (bash, fish, zsh, tcsh)
// whose PATH has the real node and npm and the pinned PM2 of
// tests/servers/node-tools. Every command the app sends must mean the same
// whatever shell the server hands it to.

#include "core/utils/clock.h"
#include "e2e/real_engine_support.h"
#include "features/browser/services/file_operations_service.h"
#include "features/console/services/console_session.h"
#include "features/nodejs/services/node_commands.h"
#include "features/nodejs/services/node_js_service.h"
#include "features/servers/models/server_model.h"
#include "shared/models/trust_challenge.h"
#include "features/servers/services/server_connection_manager.h"
#include "shared/services/in_memory_keychain_service.h"
#include "support/local_processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

using namespace quorvanth;
using quorvanth::testing::processRunning;
using quorvanth::testing::readRunningServersEnv;
using quorvanth::testing::realEngineApi;
using quorvanth::testing::runTask;
using quorvanth::testing::waitUntil;

namespace {

// A script that records how it was started (its arguments, folder and pid)
// beside itself, prints a line and runs until it is stopped.
const char* const kApp = R"(const fs = require('fs');
const path = require('path');
const run = { argv: process.argv.slice(2), cwd: process.cwd(), pid: process.pid };
fs.appendFileSync(path.join(__dirname, 'runs.log'), JSON.stringify(run) + '\n');
console.log('listening ' + run.argv.join(' '));
setInterval(() => {}, 1 << 30);
)";

const char* const kPackage = R"({ "name": "app", "version": "1.0.0", "private": true,
  "scripts": { "start": "node app.js npm-start", "worker": "node app.js npm-worker" } })";

// Texts that end a quoted word early in one shell or another (fish reads \'
// inside single quotes as a quote, tcsh refuses a line break in them), or
// that a tool could take for an option. Each would create "canary" if it
// ran as a command.
const QStringList kHostileNames = {
    QStringLiteral("it's"),
    QStringLiteral("x\\'; touch canary; echo \\'"),
    QStringLiteral("$(touch canary)"),
    QStringLiteral("`touch canary`"),
    QStringLiteral("\"; touch canary; \""),
    QStringLiteral("line one\nline two; touch canary"),
    QStringLiteral("-rf canary"),
    QStringLiteral("a!b ~ * {a,b} %self $HOME"),
};

QString upper(const char* shell)
{
    return QString::fromLatin1(shell).toUpper();
}

// Runs a command here, as root: the server is this machine.
QString local(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString failureOf(QCoro::Task<void> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// The runs a folder's app recorded, in order.
QList<QJsonObject> runsIn(const QString& dir)
{
    QFile f(dir + QStringLiteral("/runs.log"));
    QList<QJsonObject> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.isEmpty())
            out << QJsonDocument::fromJson(line).object();
    }
    return out;
}

QStringList argvOf(const QJsonObject& run)
{
    QStringList out;
    for (const QJsonValue& v : run.value(QStringLiteral("argv")).toArray())
        out << v.toString();
    return out;
}

class LoginShellE2e : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        const auto env = readRunningServersEnv();
        ASSERT_TRUE(env.count(QStringLiteral("USER_SHELL_") + upper(GetParam())))
            << "the test servers have no user for " << GetParam();
        user = env.at(QStringLiteral("USER_SHELL_") + upper(GetParam()));
        home = env.at(QStringLiteral("HOME_SHELL_") + upper(GetParam()));
        server = {QStringLiteral("127.0.0.1"),
                  env.at(QStringLiteral("SSH_PORT")).toInt(),
                  QStringLiteral("sftp"),
                  user,
                  env.at(QStringLiteral("PASSWORD")),
                  std::nullopt,
                  std::nullopt};
        const QString keyLine = local(QStringLiteral("ssh-keygen"),
                                      {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                                       QStringLiteral("-f"), env.at(QStringLiteral("HOST_KEY_PUB"))});
        runTask(realEngineApi()->trustHost(server.host, server.port, QStringLiteral("ssh"),
                                           keyLine.split(QLatin1Char(' ')).value(1)));
        // A folder of this test's own in the user's home.
        work = home + QStringLiteral("/t") + QString::number(QRandomGenerator::global()->generate());
        ASSERT_TRUE(QDir().mkpath(work));
        giveToUser(work);
    }

    void TearDown() override
    {
        // What this test started ends with it: the PM2 apps it named and
        // the pids its scripts recorded.
        if (!pm2Names.isEmpty()) {
            for (const ProcessInfo& p : runTask(service.listProcesses(server))) {
                if (p.pm2Name && pm2Names.contains(*p.pm2Name) && p.pm2Id)
                    runTask(
                        realEngineApi()->executeSshCommand(server, QStringLiteral("pm2 delete ") + *p.pm2Id));
            }
        }
        for (const QString& dir : appDirs) {
            for (const QJsonObject& run : runsIn(dir))
                ::kill(pid_t(run.value(QStringLiteral("pid")).toInteger()), SIGKILL);
        }
        for (const qint64 pid : pids)
            ::kill(pid_t(pid), SIGKILL);
        EXPECT_FALSE(QFile::exists(work + QStringLiteral("/canary"))) << "a name ran as a command";
        EXPECT_FALSE(QFile::exists(home + QStringLiteral("/canary"))) << "a name ran as a command";
    }

    void giveToUser(const QString& path)
    {
        local(QStringLiteral("chown"), {QStringLiteral("-R"), user + QLatin1Char(':'), path});
    }

    // A folder holding the app and its package.json, owned by the user.
    QString appFolder(const QString& path)
    {
        EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
        QFile app(path + QStringLiteral("/app.js"));
        EXPECT_TRUE(app.open(QIODevice::WriteOnly));
        app.write(kApp);
        app.close();
        QFile package(path + QStringLiteral("/package.json"));
        EXPECT_TRUE(package.open(QIODevice::WriteOnly));
        package.write(kPackage);
        package.close();
        giveToUser(work);
        appDirs << path;
        return path;
    }

    QString unique(const QString& prefix) const
    {
        return prefix + QString::number(QRandomGenerator::global()->bounded(100000, 999999));
    }

    // The PM2 entry called name in a fresh listing.
    std::optional<ProcessInfo> pm2Entry(const QString& name)
    {
        for (const ProcessInfo& p : runTask(service.listProcesses(server))) {
            if (p.pm2Name == name)
                return p;
        }
        return std::nullopt;
    }

    QString user;
    QString home;
    QString work;
    bridge::ConnectionArgs server;
    NodeJsService service{realEngineApi(), std::make_shared<SystemClock>()};
    QStringList pm2Names;
    QStringList appDirs;
    QList<qint64> pids;
};

} // namespace

// Detection, every kind of start, the listing, logs, restart and stop, with
// the real tools on each login shell.
TEST_P(LoginShellE2e, NodeJsActionsWithTheRealTools)
{
    const NodeCapabilities caps = runTask(service.detectCapabilities(server));
    ASSERT_TRUE(caps.detectionSuccessful) << caps.toString().toStdString();
    EXPECT_TRUE(caps.nodeVersion && caps.nodeVersion->startsWith(QLatin1Char('v')))
        << caps.toString().toStdString();
    EXPECT_TRUE(caps.npmVersion && !caps.npmVersion->isEmpty());
    EXPECT_EQ(caps.pm2Version, QStringLiteral("7.0.4"));
    EXPECT_TRUE(caps.pm2Available);
    EXPECT_TRUE(caps.nodePath && caps.nodePath->endsWith(QStringLiteral("/node")))
        << caps.toString().toStdString();

    const QString dir = appFolder(work + QStringLiteral("/app"));
    const QString script = dir + QStringLiteral("/app.js");
    const QString other = appFolder(work + QStringLiteral("/other"));

    // Under PM2: plain, with arguments, and from a working folder.
    const QString plain = unique(QStringLiteral("plain"));
    const QString withArgs = unique(QStringLiteral("args"));
    const QString inFolder = unique(QStringLiteral("folder"));
    pm2Names << plain << withArgs << inFolder;
    runTask(service.startProcess(script, plain, std::nullopt, {}, server));
    runTask(service.startProcess(script, withArgs, std::nullopt,
                                 {QStringLiteral("--port"), QStringLiteral("3000")}, server));
    runTask(service.startProcess(QStringLiteral("app.js"), inFolder, other, {QStringLiteral("x y")}, server));
    ASSERT_TRUE(waitUntil([&] { return runsIn(dir).size() == 2 && runsIn(other).size() == 1; }, 30000))
        << runsIn(dir).size() << " " << runsIn(other).size();
    QStringList argvs;
    for (const QJsonObject& run : runsIn(dir))
        argvs << argvOf(run).join(QLatin1Char('|'));
    argvs.sort();
    EXPECT_EQ(argvs, (QStringList{QString(), QStringLiteral("--port|3000")}));
    EXPECT_EQ(argvOf(runsIn(other).at(0)), QStringList{QStringLiteral("x y")});
    EXPECT_EQ(runsIn(other).at(0).value(QStringLiteral("cwd")).toString(), other);

    // In the background: a script, npm start and an npm script, each with its id.
    const QString nohupDir = appFolder(work + QStringLiteral("/nohup"));
    const std::optional<qint64> scriptPid = runTask(
        service.startProcessNohup(nohupDir + QStringLiteral("/app.js"), nohupDir, std::nullopt, server));
    const std::optional<qint64> npmStartPid =
        runTask(service.startProcessNohup(QStringLiteral("npm start"), nohupDir, std::nullopt, server));
    const std::optional<qint64> npmScriptPid =
        runTask(service.startNpmScript(nohupDir, QStringLiteral("worker"), std::nullopt, server));
    for (const auto& pid : {scriptPid, npmStartPid, npmScriptPid}) {
        ASSERT_TRUE(pid);
        pids << *pid;
        EXPECT_TRUE(processRunning(*pid));
    }
    ASSERT_TRUE(waitUntil([&] { return runsIn(nohupDir).size() == 3; }, 30000)) << runsIn(nohupDir).size();
    QStringList nohupArgvs;
    for (const QJsonObject& run : runsIn(nohupDir))
        nohupArgvs << argvOf(run).join(QLatin1Char('|'));
    nohupArgvs.sort();
    EXPECT_EQ(nohupArgvs,
              (QStringList{QString(), QStringLiteral("npm-start"), QStringLiteral("npm-worker")}));

    // The listing: PM2's entries with their ids, then the script run by node.
    const QList<ProcessInfo> list = runTask(service.listProcesses(server));
    const auto entry = [&](const QString& name) {
        return std::find_if(list.begin(), list.end(),
                            [&](const ProcessInfo& p) { return p.pm2Name == name; });
    };
    for (const QString& name : {plain, withArgs, inFolder}) {
        ASSERT_NE(entry(name), list.end()) << name.toStdString();
        EXPECT_EQ(entry(name)->status, ProcessStatus::online);
        EXPECT_TRUE(entry(name)->pm2Id && nodeCommands::isPm2Id(*entry(name)->pm2Id));
    }
    EXPECT_EQ(entry(inFolder)->cwd, other);
    EXPECT_TRUE(
        std::any_of(list.begin(), list.end(), [&](const ProcessInfo& p) { return p.pid == *scriptPid; }));

    // Logs by id: what the script printed.
    const ProcessInfo args = *entry(withArgs);
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<LogEntry> logs =
                runTask(service.getProcessLogs(args.pid, args.pm2Name, server, args.pm2Id));
            return std::any_of(logs.begin(), logs.end(), [](const LogEntry& e) {
                return e.message.contains(QStringLiteral("listening --port 3000"));
            });
        },
        30000));

    // Restart: a new process, counted.
    runTask(service.restartProcess(args.pid, args.pm2Name, server, args.pm2Id));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto now = pm2Entry(withArgs);
            return now && now->pid != args.pid && now->pid > 0 && now->restarts.value_or(0) >= 1;
        },
        30000))
        << "PM2 did not restart " << withArgs.toStdString();
    EXPECT_FALSE(processRunning(args.pid));

    // Stop, by id; then the plain processes by pid.
    const ProcessInfo first = *entry(plain);
    runTask(service.stopProcess(first.pid, first.pm2Name, server, first.pm2Id));
    const auto stopped = pm2Entry(plain);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->status, ProcessStatus::stopped);
    EXPECT_FALSE(processRunning(first.pid));
    runTask(service.stopProcess(*scriptPid, std::nullopt, server));
    EXPECT_TRUE(waitUntil([&] { return !processRunning(*scriptPid); }, 20000));

    // PM2's own failures read as what PM2 said.
    const QString unknown = failureOf(service.restartProcess(0, unique(QStringLiteral("nope")), server));
    EXPECT_TRUE(unknown.startsWith(QStringLiteral("Process or Namespace nope"))) << unknown.toStdString();
    EXPECT_EQ(failureOf(service.startProcess(script, withArgs, std::nullopt, {}, server)),
              QStringLiteral("Script already launched, add -f option to force re-execution"));
}

// Every command path with hostile names: the console's start folder, the
// Node.js starts (paths, folders, PM2 names, arguments, log files), PM2's
// logs and stop of a process with a hostile name, chmod and extraction. Each name
// arrives as it is, and none runs as a command.
TEST_P(LoginShellE2e, HostileNamesArriveIntactOnEveryCommandPath)
{
    const auto engine = realEngineApi();
    TrustPrompt accept = [engine](TrustChallenge c) -> QCoro::Task<bool> {
        co_await engine->trustHost(c.host, c.port, QStringLiteral("ssh"), c.fingerprint);
        co_return true;
    };
    ConsoleParams params;
    params.server.host = server.host;
    params.server.protocol = QStringLiteral("sftp");
    params.server.port = server.port;
    params.server.username = user;
    params.server.password = server.password;
    params.server.serverId = QStringLiteral("shells");

    ProviderContainer container;
    auto keychain = std::make_shared<InMemoryKeychainService>();
    container.overrideWithValue<bridge::EngineLibApi>(engineApiProvider, engine);
    container.overrideWithValue<KeychainService>(keychainServiceProvider, keychain);
    ServerModel s;
    s.id = QStringLiteral("shells");
    s.host = server.host;
    s.port = server.port;
    s.username = user;
    s.protocol = Protocol::sftp;
    runTask(keychain->storePassword(s.id, server.password));
    const auto connections = container.read(serverConnectionManagerProvider.ref());
    runTask(connections->connect(s));
    FileOperationsService files(connections, engine);

    // A path of nearly 4 KiB (the most a path may hold): folders of 200
    // characters each, quotes and all.
    QString deep = work;
    while (deep.size() < 3800)
        deep += QLatin1Char('/') + QString(180, QLatin1Char('k')) + QStringLiteral("'$(touch canary)'\\'");
    QStringList folders;
    for (const QString& name : kHostileNames)
        folders << work + QLatin1Char('/') + name;
    folders << deep;

    int index = 0;
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.mid(work.size(), 80).toStdString());
        const QString dir = appFolder(folder);
        const QString name = folder == deep ? QStringLiteral("deep") : QFileInfo(folder).fileName();

        // The console: the start folder, and a change of folder inside it.
        params.initialDirectory = dir;
        ConsoleSession console(params, engine, accept);
        qsizetype mark = console.output().size();
        runTask(console.executeCommand(QStringLiteral("pwd")));
        QStringList printed;
        for (const ConsoleLine& line : console.output().mid(mark + 1))
            printed << line.text;
        EXPECT_EQ(printed.join(QLatin1Char('\n')), dir);
        runTask(console.executeCommand(QStringLiteral("cd ..")));
        EXPECT_EQ(console.currentDirectory(), QFileInfo(dir).path());

        // In the background, with the name as script folder, log file and folder.
        const std::optional<qint64> pid = runTask(service.startProcessNohup(
            dir + QStringLiteral("/app.js"), dir, name + QStringLiteral(".log"), server));
        ASSERT_TRUE(pid);
        pids << *pid;
        EXPECT_TRUE(waitUntil(
            [&] { return QFile::exists(dir + QLatin1Char('/') + name + QStringLiteral(".log")); }, 20000));
        const std::optional<qint64> npm =
            runTask(service.startNpmScript(dir, QStringLiteral("worker"), std::nullopt, server));
        ASSERT_TRUE(npm);
        pids << *npm;

        // Under PM2 with the name as its name and argument.
        const QString pm2Name = name + QString::number(index++);
        pm2Names << pm2Name;
        runTask(service.startProcess(dir + QStringLiteral("/app.js"), pm2Name, dir, {name}, server));
        ASSERT_TRUE(waitUntil([&] { return runsIn(dir).size() == 3; }, 30000)) << runsIn(dir).size();
        QStringList argvs;
        for (const QJsonObject& run : runsIn(dir)) {
            argvs << argvOf(run).join(QLatin1Char('|'));
            EXPECT_EQ(run.value(QStringLiteral("cwd")).toString(), dir);
        }
        argvs.sort();
        QStringList expected{QString(), QStringLiteral("npm-worker"), name};
        expected.sort();
        EXPECT_EQ(argvs, expected);

        const std::optional<ProcessInfo> entry = pm2Entry(pm2Name);
        ASSERT_TRUE(entry) << "PM2 does not list the name as it was given";
        const QList<LogEntry> logs =
            runTask(service.getProcessLogs(entry->pid, entry->pm2Name, server, entry->pm2Id));
        EXPECT_FALSE(logs.isEmpty());
        runTask(service.stopProcess(entry->pid, entry->pm2Name, server, entry->pm2Id));
        EXPECT_EQ(pm2Entry(pm2Name)->status, ProcessStatus::stopped);

        // chmod and extraction through the file actions.
        const QString file = dir + QStringLiteral("/app.js");
        runTask(files.chmod(file, 0604));
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
        local(QStringLiteral("tar"), {QStringLiteral("-czf"), dir + QStringLiteral("/a.tar.gz"),
                                      QStringLiteral("-C"), dir, QStringLiteral("package.json")});
        const QString out = dir + QStringLiteral("/out");
        QDir().mkpath(out);
        giveToUser(dir);
        runTask(files.extractArchive(dir + QStringLiteral("/a.tar.gz"), out));
        QFile extracted(out + QStringLiteral("/package.json"));
        ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
        EXPECT_EQ(extracted.readAll(), QByteArray(kPackage));
    }
}

INSTANTIATE_TEST_SUITE_P(LoginShells, LoginShellE2e, ::testing::Values("bash", "fish", "zsh", "tcsh"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });
