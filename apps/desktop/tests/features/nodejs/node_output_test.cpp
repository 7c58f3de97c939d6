#include "features/nodejs/models/node_models.h"
#include "features/nodejs/services/node_commands.h"
#include "features/nodejs/services/node_output.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// A command line or a process's environment may carry a secret: a line
// that cannot be read is reported without its content.
constexpr auto kSecret = "s3cr3t";

constexpr qint64 kNowMs = 1'700'000'000'000;

} // namespace

TEST(NodeOutput, Pm2ListTable)
{
    const QString app = QStringLiteral(
        R"({"pid":4242,"name":"api","pm_id":0,"monit":{"cpu":1.5,"memory":52428800.7},)"
        R"("pm2_env":{"pm_exec_path":"/srv/api/server.js","status":"Online","pm_uptime":1699999940000,)"
        R"("restart_time":3,"pm_cwd":"/srv/api"}})");
    struct Case
    {
        const char* what;
        QString output;
        int entries;
        bool warned;
    };
    const std::vector<Case> cases{
        {"no PM2", QStringLiteral("[]\n"), 0, false},
        {"empty", QString(), 0, false},
        {"a notice line before the array",
         QStringLiteral("[PM2] Spawning PM2 daemon with pm2_home=/root/.pm2\n[") + app +
             QStringLiteral("]\n"),
         1, false},
        {"one object instead of an array", app, 1, false},
        {"a pid that is a text", QStringLiteral(R"([{"pid":"12","name":"x"}])"), 0, true},
        {"an element that is no object", QStringLiteral(R"([1])"), 0, true},
        {"broken JSON", QStringLiteral("[{\"pid\":1,]"), 0, true},
        {"broken JSON inside an environment value",
         QStringLiteral("[{\"pid\":1,\"pm2_env\":{\"DB_PASSWORD\":\"s3cr3t\n\"}}]"), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quorvanth::testing::LogCapture log;
        const auto list = nodeOutput::parsePm2JsonList(c.output, kNowMs);
        EXPECT_EQ(list.size(), c.entries);
        const QString logged = log.messages(QStringLiteral("qv.nodejs")).join(QLatin1Char('|'));
        EXPECT_EQ(!logged.isEmpty(), c.warned) << logged.toStdString();
        EXPECT_FALSE(logged.contains(QLatin1String(kSecret))) << logged.toStdString();
    }
    const ProcessInfo p = nodeOutput::parsePm2JsonList(app, kNowMs).at(0);
    EXPECT_EQ(p.pid, 4242);
    EXPECT_EQ(p.name, QStringLiteral("api"));
    EXPECT_EQ(p.pm2Name, QStringLiteral("api"));
    EXPECT_EQ(p.pm2Id, QStringLiteral("0"));
    EXPECT_EQ(p.script, QStringLiteral("/srv/api/server.js"));
    EXPECT_EQ(p.status, ProcessStatus::online);
    EXPECT_EQ(p.memory, 52428800);
    EXPECT_EQ(p.uptime, 60);
    EXPECT_EQ(p.restarts, 3);
    EXPECT_EQ(p.cwd, QStringLiteral("/srv/api"));
    EXPECT_EQ(p.displayName(), QStringLiteral("api"));
}

TEST(NodeOutput, StatusAndUptime)
{
    EXPECT_EQ(nodeOutput::parsePm2Status(QStringLiteral("ONLINE")), ProcessStatus::online);
    EXPECT_EQ(nodeOutput::parsePm2Status(QStringLiteral("error")), ProcessStatus::errored);
    EXPECT_EQ(nodeOutput::parsePm2Status(QStringLiteral("waiting restart")), ProcessStatus::stopped);
    EXPECT_EQ(nodeOutput::parsePm2Status(std::nullopt), ProcessStatus::stopped);
    EXPECT_EQ(nodeOutput::calculateUptime(std::nullopt, kNowMs), std::nullopt);
    EXPECT_EQ(nodeOutput::calculateUptime(kNowMs - 1999, kNowMs), 1);
    // A server clock ahead of ours never gives a negative uptime.
    EXPECT_EQ(nodeOutput::calculateUptime(kNowMs + 90'000, kNowMs), 0);
}

TEST(NodeOutput, PsTable)
{
    struct Case
    {
        const char* what;
        QString line;
        std::optional<ProcessInfo> expected;
    };
    ProcessInfo index;
    index.pid = 311;
    index.name = QStringLiteral("index");
    index.script = QStringLiteral("/srv/app/index.mjs");
    index.cpu = 2.5;
    index.memory = 1000 * 1024;
    index.user = QStringLiteral("www");
    ProcessInfo npm;
    npm.pid = 312;
    npm.name = QStringLiteral("node");
    npm.script = QStringLiteral("npm start");
    npm.cpu = 0;
    npm.memory = 0;
    npm.user = QStringLiteral("root");
    const std::vector<Case> cases{
        {"a script",
         QStringLiteral("www 311 2.5 1.0 9000 1000 ? Sl 10:00 0:01 node /srv/app/index.mjs --port 3000"),
         index},
        {"npm start without a script, unreadable numbers",
         QStringLiteral("root 312 x 0.0 1 y ? S 10:00 0:00 npm start"), npm},
        {"ten fields", QStringLiteral("root 1 0.0 0.0 1 1 ? S 10:00 node"), std::nullopt},
        {"pid not a number", QStringLiteral("root abc 0.0 0.0 1 1 ? S 10:00 0:00 node a.js --token=s3cr3t"),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quorvanth::testing::LogCapture log;
        const auto list = nodeOutput::parsePsOutput(c.line + QStringLiteral("\n\n"));
        const QString logged = log.lines().join(QLatin1Char('|'));
        EXPECT_FALSE(logged.contains(QLatin1String(kSecret))) << logged.toStdString();
        if (!c.expected) {
            EXPECT_TRUE(list.isEmpty());
            continue;
        }
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(list.at(0), *c.expected) << list.at(0).toString().toStdString();
    }
}

TEST(NodeModels, DisplayValuesAndLogLines)
{
    ProcessInfo p;
    p.script = QStringLiteral("/srv/app/server.js");
    EXPECT_EQ(p.displayName(), QStringLiteral("server.js"));
    EXPECT_EQ(p.uptimeDisplay(), QStringLiteral("-"));
    const std::vector<std::pair<qint64, QString>> uptimes{
        {59, "59s"}, {61, "1m"}, {3661, "1h 1m"}, {90061, "1d 1h"}, {-5, "0s"}};
    for (const auto& [seconds, text] : uptimes) {
        p.uptime = seconds;
        EXPECT_EQ(p.uptimeDisplay(), text) << seconds;
    }
    p.cpu = 12.345;
    EXPECT_EQ(p.cpuDisplay(), QStringLiteral("12.3%"));
    p.memory = 1073741823;
    EXPECT_EQ(p.memoryDisplay(), QStringLiteral("1024.0 MB"));
    p.memory = 1073741824;
    EXPECT_EQ(p.memoryDisplay(), QStringLiteral("1.00 GB"));

    const QDateTime now(QDate(2030, 1, 1), QTime(0, 0));
    struct Case
    {
        QString line;
        NodeLogLevel level;
        QString message;
        QDateTime time;
    };
    const std::vector<Case> cases{
        {"2024-03-01T10:15:30: Server listening", NodeLogLevel::info, "Server listening",
         QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30))},
        {"2024-03-01T10:15:30 Server listening", NodeLogLevel::info, "2024-03-01T10:15:30 Server listening",
         now},
        {"2024-02-30T10:15:30: impossible day", NodeLogLevel::info, "2024-02-30T10:15:30: impossible day",
         now},
        {"2024-03-01T25:15:30: impossible hour", NodeLogLevel::info, "2024-03-01T25:15:30: impossible hour",
         now},
        {"Error: connection refused", NodeLogLevel::error, "Error: connection refused", now},
        {"[ERROR] boom", NodeLogLevel::error, "[ERROR] boom", now},
        {"WARNING: low disk", NodeLogLevel::warn, "WARNING: low disk", now},
        {"DEBUG: x", NodeLogLevel::debug, "DEBUG: x", now},
        {"terror: y", NodeLogLevel::error, "terror: y", now},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const LogEntry e = LogEntry::fromRawLine(c.line, QStringLiteral("api"), 42, now);
        EXPECT_EQ(e.level, c.level);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.timestamp, c.time);
        EXPECT_EQ(e.pid, 42);
    }
    LogEntry e;
    e.timestamp = QDateTime(QDate(2024, 1, 5), QTime(7, 3, 9));
    EXPECT_EQ(e.formattedTimestamp(), QStringLiteral("2024-01-05 07:03:09"));
}

TEST(NodeCommands, TheLinesSent)
{
    using namespace nodeCommands;
    const std::vector<std::pair<QString, QString>> cases{
        {stop(4242, std::nullopt), "kill 4242"},
        {stop(1, QStringLiteral("api")), "pm2 stop -- 'api'"},
        {stop(1, QStringLiteral("-f")), "pm2 stop -- '-f'"},
        {restart(QStringLiteral("it's")), "pm2 restart -- 'it'\\''s'"},
        {logs(1, QStringLiteral("my app")), "pm2 logs --lines 100 --nostream -- 'my app' 2>&1"},
        {startPm2(QStringLiteral("/srv/app/server.js"),
                  extractScriptName(QStringLiteral("/srv/app/server.js")), std::nullopt, {}),
         "pm2 start '/srv/app/server.js' --name='server' -- "},
        {startPm2(QStringLiteral("npm"), QStringLiteral("web"), QStringLiteral("/srv/app"),
                  {QStringLiteral("--"), QStringLiteral("start")}),
         "pm2 start 'npm' --name='web' --cwd='/srv/app' -- '--' 'start'"},
        {startPm2(QStringLiteral("-x.js"), QStringLiteral("-x"), std::nullopt, {}),
         "pm2 start './-x.js' --name='-x' -- "},
    };
    for (const auto& [sent, expected] : cases)
        EXPECT_EQ(sent, expected);
    EXPECT_TRUE(logs(77, std::nullopt).contains(QStringLiteral("No logs available for PID 77")));
    EXPECT_EQ(extractScriptName(QStringLiteral("/a/b.mjs")), QStringLiteral("b"));

    // Only the exact "npm start" is a command; "npm x; rm" is a file name.
    EXPECT_TRUE(startNohup(QStringLiteral("npm start"), QStringLiteral("/srv/app"), std::nullopt)
                    .startsWith(QStringLiteral(
                        "cd -- '/srv/app' && { nohup npm start > 'nohup.out' 2>&1 & pid=$!;")));
    EXPECT_TRUE(startNohup(QStringLiteral("npm x; rm -rf ~"), std::nullopt, std::nullopt)
                    .startsWith(QStringLiteral("{ nohup node 'npm x; rm -rf ~' > 'nohup.out' 2>&1 &")));
    EXPECT_TRUE(startNohup(QStringLiteral("-app.js"), std::nullopt, QStringLiteral("-log"))
                    .startsWith(QStringLiteral("{ nohup node './-app.js' > '-log' 2>&1 &")));
    EXPECT_TRUE(
        startNpmScript(QStringLiteral("/srv"), QStringLiteral("build"), std::nullopt)
            .startsWith(QStringLiteral("cd -- '/srv' && { nohup npm run 'build' > 'npm.log' 2>&1 &")));
}
