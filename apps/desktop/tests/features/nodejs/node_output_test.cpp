/*
 * Checks the functions that build the command lines for Node.js processes and those that read what
 * the commands print, along with the display texts of the models. No engine or event loop is
 * needed: text goes in, a value comes out, and the current time is passed as an argument. Most
 * tests walk a table of cases and name the row in the trace when one fails. Tests of the listing
 * parsers also capture the log, because a line that cannot be read may hold a secret that must not
 * be written there.
 */
#include "features/nodejs/models/node_models.h"
#include "features/nodejs/services/node_commands.h"
#include "features/nodejs/services/node_output.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvanth;

namespace {

// A command line or a process's environment may carry a secret: a line
// that cannot be read is reported without its content.
constexpr auto kSecret = "s3cr3t";

// The present for each uptime below: a start at 1699999940000 lies 60,000 ms before it and so
// gives 60 s.
constexpr qint64 kNowMs = 1'700'000'000'000;

} // namespace

TEST(NodeOutput, Pm2ListTable)
{
    // One entry in the form of pm2 jlist, with a fraction in the memory and a capital in the
    // status, both of which the parser has to cope with. The raw strings join into one JSON
    // object.
    const QString app = QStringLiteral(
        R"({"pid":4242,"name":"api","pm_id":0,"monit":{"cpu":1.5,"memory":52428800.7},)"
        R"("pm2_env":{"pm_exec_path":"/srv/api/server.js","status":"Online","pm_uptime":1699999940000,)"
        R"("restart_time":3,"pm_cwd":"/srv/api"}})");
    struct Case
    {
        const char* what;
        QString output;
        int entries;
        // Whether the parser has to log that it skipped something; ordinary output, even an empty
        // one, has to stay silent.
        bool warned;
    };
    // The notice starts with a bracket itself, so the first "[" in the output is not yet the JSON.
    // A pid given as text is not converted; its entry is dropped. The last row breaks the JSON
    // with a raw line break inside a string, right next to the secret.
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
        // A new capture for each row, so that a warning from an earlier one is not counted here.
        quorvanth::testing::LogCapture log;
        const auto list = nodeOutput::parsePm2JsonList(c.output, kNowMs);
        EXPECT_EQ(list.size(), c.entries);
        const QString logged = log.messages(QStringLiteral("qv.nodejs")).join(QLatin1Char('|'));
        EXPECT_EQ(!logged.isEmpty(), c.warned) << logged.toStdString();
        EXPECT_FALSE(logged.contains(QLatin1String(kSecret))) << logged.toStdString();
    }
    // The single object serves as input again, this time to check each field it fills.
    const ProcessInfo p = nodeOutput::parsePm2JsonList(app, kNowMs).at(0);
    EXPECT_EQ(p.pid, 4242);
    EXPECT_EQ(p.name, QStringLiteral("api"));
    EXPECT_EQ(p.pm2Name, QStringLiteral("api"));
    // The JSON number 0 becomes the text "0"; it is a valid id and must not be taken for a missing
    // one.
    EXPECT_EQ(p.pm2Id, QStringLiteral("0"));
    EXPECT_EQ(p.script, QStringLiteral("/srv/api/server.js"));
    EXPECT_EQ(p.status, ProcessStatus::online);
    // Whole bytes: the .7 of the input is cut off.
    EXPECT_EQ(p.memory, 52428800);
    EXPECT_EQ(p.uptime, 60);
    EXPECT_EQ(p.restarts, 3);
    EXPECT_EQ(p.cwd, QStringLiteral("/srv/api"));
    EXPECT_EQ(p.displayName(), QStringLiteral("api"));
}

TEST(NodeOutput, StatusAndUptime)
{
    // Case does not matter, and both a word the parser does not know and no status at all count as
    // stopped.
    EXPECT_EQ(nodeOutput::parsePm2Status(QStringLiteral("ONLINE")), ProcessStatus::online);
    EXPECT_EQ(nodeOutput::parsePm2Status(QStringLiteral("error")), ProcessStatus::errored);
    EXPECT_EQ(nodeOutput::parsePm2Status(QStringLiteral("waiting restart")), ProcessStatus::stopped);
    EXPECT_EQ(nodeOutput::parsePm2Status(std::nullopt), ProcessStatus::stopped);
    EXPECT_EQ(nodeOutput::calculateUptime(std::nullopt, kNowMs), std::nullopt);
    // Whole seconds, cut and not rounded: 1999 ms are 1 s.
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
        // No value means that the line has to be dropped.
        std::optional<ProcessInfo> expected;
    };
    ProcessInfo index;
    index.pid = 311;
    index.name = QStringLiteral("index");
    index.script = QStringLiteral("/srv/app/index.mjs");
    index.cpu = 2.5;
    // ps gives the resident size in units of 1024 bytes, so 1000 becomes 1,024,000 bytes.
    index.memory = 1000 * 1024;
    index.user = QStringLiteral("www");
    // With no script file in the command, the name falls back to "node" and the whole command
    // stands as the script. The unreadable "x" and "y" become 0 and do not cost the entry.
    ProcessInfo npm;
    npm.pid = 312;
    npm.name = QStringLiteral("node");
    npm.script = QStringLiteral("npm start");
    npm.cpu = 0;
    npm.memory = 0;
    npm.user = QStringLiteral("root");
    // A full line has eleven fields, the command being the last and free to hold blanks. With ten,
    // one column is missing and the positions cannot be relied on. In the first row the script
    // ends before its own arguments.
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
        // The added blank line must not give an entry of its own.
        const auto list = nodeOutput::parsePsOutput(c.line + QStringLiteral("\n\n"));
        const QString logged = log.lines().join(QLatin1Char('|'));
        EXPECT_FALSE(logged.contains(QLatin1String(kSecret))) << logged.toStdString();
        if (!c.expected) {
            EXPECT_TRUE(list.isEmpty());
            continue;
        }
        ASSERT_EQ(list.size(), 1);
        // Compares the whole struct, so a field that the expected value leaves unset has to be
        // unset in the parsed one as well.
        EXPECT_EQ(list.at(0), *c.expected) << list.at(0).toString().toStdString();
    }
}

TEST(NodeModels, DisplayValuesAndLogLines)
{
    ProcessInfo p;
    p.script = QStringLiteral("/srv/app/server.js");
    // No name is set, so the file name of the script is shown.
    EXPECT_EQ(p.displayName(), QStringLiteral("server.js"));
    EXPECT_EQ(p.uptimeDisplay(), QStringLiteral("-"));
    // At most the two largest units are shown and the rest is cut: 90061 s are 1 day, 1 hour, 1
    // minute and 1 second, shown as "1d 1h". A negative uptime shows as 0 s.
    const std::vector<std::pair<qint64, QString>> uptimes{
        {59, "59s"}, {61, "1m"}, {3661, "1h 1m"}, {90061, "1d 1h"}, {-5, "0s"}};
    for (const auto& [seconds, text] : uptimes) {
        p.uptime = seconds;
        EXPECT_EQ(p.uptimeDisplay(), text) << seconds;
    }
    p.cpu = 12.345;
    EXPECT_EQ(p.cpuDisplay(), QStringLiteral("12.3%"));
    // One byte below 1 GB still counts in MB, although it rounds to 1024.0: the unit is chosen by
    // the bytes, not by the rounded number.
    p.memory = 1073741823;
    EXPECT_EQ(p.memoryDisplay(), QStringLiteral("1024.0 MB"));
    p.memory = 1073741824;
    EXPECT_EQ(p.memoryDisplay(), QStringLiteral("1.00 GB"));

    // Far from the stamps in the table, so a line that falls back to this time cannot be mistaken
    // for one whose stamp was read.
    const QDateTime now(QDate(2030, 1, 1), QTime(0, 0));
    struct Case
    {
        QString line;
        NodeLogLevel level;
        QString message;
        QDateTime time;
    };
    // A stamp counts only with a colon after it and a date and time that exist; otherwise the
    // whole line stays the message and the time is now. The level comes from a word found anywhere
    // in any case, so "terror" is an error as well.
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
    // Single digits check the padding with zeros.
    e.timestamp = QDateTime(QDate(2024, 1, 5), QTime(7, 3, 9));
    EXPECT_EQ(e.formattedTimestamp(), QStringLiteral("2024-01-05 07:03:09"));
}

TEST(NodeCommands, TheLinesSent)
{
    using namespace nodeCommands;
    // A PM2 name wins over the pid. Texts are put in single quotes, and a quote within closes
    // them, adds an escaped one and opens them again. A script that starts with a dash gets "./"
    // so that PM2 does not read an option, while --name= and --cwd= take such a value as it is.
    const std::vector<std::pair<QString, QString>> cases{
        {stop(4242, std::nullopt), "kill 4242"},
        {stop(1, QStringLiteral("api")), "pm2 stop 'api'"},
        {stop(1, QStringLiteral("3")), "pm2 stop '3'"},
        {restart(QStringLiteral("it's")), "pm2 restart 'it'\\''s'"},
        {logs(1, QStringLiteral("my app")), "pm2 logs 'my app' --lines 100 --nostream 2>&1"},
        // No trailing "--": PM2 reads a bare one as "no script".
        {startPm2(QStringLiteral("/srv/app/server.js"),
                  extractScriptName(QStringLiteral("/srv/app/server.js")), std::nullopt, {}),
         "pm2 start '/srv/app/server.js' --name='server'"},
        {startPm2(QStringLiteral("npm"), QStringLiteral("web"), QStringLiteral("/srv/app"),
                  {QStringLiteral("--"), QStringLiteral("start")}),
         "pm2 start 'npm' --name='web' --cwd='/srv/app' -- '--' 'start'"},
        {startPm2(QStringLiteral("-x.js"), QStringLiteral("-x"), std::nullopt, {}),
         "pm2 start './-x.js' --name='-x'"},
        {startPm2(QStringLiteral("a.js"), QStringLiteral("a"), QStringLiteral("-dir"), {}),
         "pm2 start 'a.js' --name='a' --cwd='-dir'"},
        // PM2 hands a path with a blank to bash: node gets it instead.
        {startPm2(QStringLiteral("/srv/my app/$(x).js"), QStringLiteral("a"), std::nullopt,
                  {QStringLiteral("b")}),
         "pm2 start node --name='a' -- '/srv/my app/$(x).js' 'b'"},
    };
    for (const auto& [sent, expected] : cases)
        EXPECT_EQ(sent, expected);
    EXPECT_TRUE(logs(77, std::nullopt).contains(QStringLiteral("No logs available for PID 77")));
    EXPECT_EQ(extractScriptName(QStringLiteral("/a/b.mjs")), QStringLiteral("b"));

    // Only the exact "npm start" is a command; "npm x; rm" is a file name.
    EXPECT_TRUE(startNohup(QStringLiteral("npm start"), QStringLiteral("/srv/app"), std::nullopt)
                    .startsWith(QStringLiteral(
                        "cd -- '/srv/app' && { nohup npm start > 'nohup.out' 2>&1 & pid=$!;")));
    // Inside the quotes the semicolon does not end the command, so the shell runs one node with
    // one odd file name.
    EXPECT_TRUE(startNohup(QStringLiteral("npm x; rm -rf ~"), std::nullopt, std::nullopt)
                    .startsWith(QStringLiteral("{ nohup node 'npm x; rm -rf ~' > 'nohup.out' 2>&1 &")));
    // The script needs "./" here, but the log file does not: what follows ">" is a file name to
    // the shell, never an option.
    EXPECT_TRUE(startNohup(QStringLiteral("-app.js"), std::nullopt, QStringLiteral("-log"))
                    .startsWith(QStringLiteral("{ nohup node './-app.js' > '-log' 2>&1 &")));
    // An npm script has a default log file of its own, npm.log, where startNohup uses nohup.out.
    EXPECT_TRUE(
        startNpmScript(QStringLiteral("/srv"), QStringLiteral("build"), std::nullopt)
            .startsWith(QStringLiteral("cd -- '/srv' && { nohup npm run 'build' > 'npm.log' 2>&1 &")));
    EXPECT_TRUE(startNpmScript(QStringLiteral("-srv"), QStringLiteral("build"), std::nullopt)
                    .startsWith(QStringLiteral("cd -- './-srv' && ")));
}

// PM2 is told a process by its id when the listing gave one; a name only
// without one, and never a name PM2 would take for an option.
TEST(NodeCommands, ThePm2ProcessWord)
{
    using nodeCommands::pm2Process;
    // Each row holds the id, the name and the word expected. An id counts only if it is all digits
    // and not too long: eleven digits already fall back to the name. A name may hold blanks and
    // shell characters, since the functions that build the line quote it; only a leading dash or
    // an empty name leaves no word at all.
    const std::vector<std::tuple<std::optional<QString>, QString, std::optional<QString>>> cases{
        {QStringLiteral("3"), QStringLiteral("api"), QStringLiteral("3")},
        {QStringLiteral("0"), QStringLiteral("-f"), QStringLiteral("0")},
        {std::nullopt, QStringLiteral("api"), QStringLiteral("api")},
        {std::nullopt, QStringLiteral("it's $(x)"), QStringLiteral("it's $(x)")},
        {QStringLiteral("3; rm"), QStringLiteral("api"), QStringLiteral("api")},
        {QStringLiteral("-1"), QStringLiteral("api"), QStringLiteral("api")},
        {QString(), QStringLiteral("api"), QStringLiteral("api")},
        {QStringLiteral("12345678901"), QStringLiteral("api"), QStringLiteral("api")},
        {std::nullopt, QStringLiteral("-f"), std::nullopt},
        {std::nullopt, QStringLiteral("--help"), std::nullopt},
        {std::nullopt, QString(), std::nullopt},
    };
    for (const auto& [id, name, word] : cases) {
        SCOPED_TRACE((id.value_or(QStringLiteral("(none)")) + QLatin1Char('/') + name).toStdString());
        EXPECT_EQ(pm2Process(id, name), word);
    }
}

// What a failed command said, as a person reads it.
TEST(NodeOutput, FailureMessages)
{
    // Each row holds stdout, stderr, the status and the message. Colour codes and the PM2 tags are
    // cut off. An error line is picked out from behind a notice, stderr goes before stdout, and
    // the status is named only when both are empty.
    const std::vector<std::tuple<QString, QString, int, QString>> cases{
        {QString(), QStringLiteral("\x1b[31m[PM2][ERROR] \x1b[39mProcess or Namespace nope not found\n"), 1,
         QStringLiteral("Process or Namespace nope not found")},
        {QStringLiteral("[PM2] Spawning PM2 daemon\n[PM2][ERROR] Script not found: /a.js\n"), QString(), 1,
         QStringLiteral("Script not found: /a.js")},
        {QStringLiteral("out"), QStringLiteral("sh: 1: pm2: not found\n"), 127,
         QStringLiteral("sh: 1: pm2: not found")},
        {QStringLiteral("only out\n"), QString(), 1, QStringLiteral("only out")},
        {QString(), QString(), 143, QStringLiteral("The command on the server ended with status 143")},
    };
    for (const auto& [out, err, status, said] : cases)
        EXPECT_EQ(nodeOutput::failureMessage(out, err, status), said);
}

// PM2 prints its banner before its version when it starts its daemon.
TEST(NodeOutput, VersionsAreTheLastLinePrinted)
{
    EXPECT_EQ(nodeOutput::cleanVersion(QStringLiteral(" v20.11.0\r\n")), QStringLiteral("v20.11.0"));
    // The banner and the notice come first, so taking the first line would show the banner as the
    // version.
    EXPECT_EQ(nodeOutput::cleanVersion(QStringLiteral("  ___ banner\n[PM2] Spawning PM2 daemon\n7.0.4\n")),
              QStringLiteral("7.0.4"));
    EXPECT_EQ(nodeOutput::cleanVersion(QStringLiteral("\n")), QString());
}

// What a hostile or broken server may print for `pm2 jlist` and `ps`: read
// in one pass, bounded in nesting and size, numbers clamped, never a crash
// or undefined behaviour (the sanitized run checks the latter).
TEST(NodeOutput, HostileListingsAreReadSafely)
{
    // The three numbers are left open as %1, %2 and %3: memory, start time and restarts.
    const QString entry =
        QStringLiteral(R"({"pid":7,"name":"api","pm_id":0,"monit":{"cpu":1,"memory":%1},)"
                       R"("pm2_env":{"status":"online","pm_uptime":%2,"restart_time":%3}})");
    // The numbers come as text and go into the JSON as written, so a row can hold values that no
    // C++ integer takes.
    const auto one = [&](const char* memory, const char* uptime, const char* restarts) {
        return entry.arg(QLatin1String(memory), QLatin1String(uptime), QLatin1String(restarts));
    };
    // Each notice holds brackets of its own, so the parser meets 200 of them before the real
    // array.
    QString notices;
    for (int i = 0; i < 100; ++i)
        notices += QStringLiteral("[PM2][WARN] Current process list is not synchronized with saved list\n");
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    struct Case
    {
        const char* what;
        QString output;
        int entries;
        qint64 memory;
        std::optional<qint64> uptime;
    };
    // Uptimes follow from kNowMs: a start at 1699999000000 gives 1000 s. With the smallest integer
    // as start the difference would overflow, so it is held at kMax before the division by 1000; a
    // start past the range lies in the future and gives 0. The array, the entry and 63 brackets
    // make 65 levels, one nested part too deep costing the whole listing, as does a text of more
    // than 32 MiB.
    const std::vector<Case> cases{
        {"80,000 nested brackets",
         QString(80000, QLatin1Char('[')) + QString(80000, QLatin1Char(']')),
         0,
         0,
         {}},
        {"1 MB of opening brackets", QString(1 << 20, QLatin1Char('[')), 0, 0, {}},
        {"1 MB of opening brackets before the JSON",
         QString(1 << 20, QLatin1Char('[')) + QLatin1Char('\n') + QLatin1Char('[') + one("1", "1", "0") +
             QLatin1Char(']'),
         0,
         0,
         {}},
        {"100 notice lines before the JSON",
         notices + QLatin1Char('[') + one("1", "1699999000000", "0") + QLatin1Char(']'), 1, 1, 1000},
        {"a notice with a bracket after the JSON",
         QLatin1Char('[') + one("1", "1699999000000", "0") + QStringLiteral("]\n[PM2] done [x]\n"), 1, 1,
         1000},
        {"a memory past any integer", QLatin1Char('[') + one("1e300", "1", "0") + QLatin1Char(']'), 1, kMax,
         (kNowMs - 1) / 1000},
        {"a negative memory", QLatin1Char('[') + one("-5e300", "1", "0") + QLatin1Char(']'), 1, 0,
         (kNowMs - 1) / 1000},
        {"a start at the smallest integer",
         QLatin1Char('[') + one("1", "-9223372036854775808", "0") + QLatin1Char(']'), 1, 1, kMax / 1000},
        {"a start past any signed integer",
         QLatin1Char('[') + one("1", "18446744073709551615", "18446744073709551615") + QLatin1Char(']'), 1, 1,
         0},
        {"nesting of 65 levels in an entry",
         QLatin1Char('[') + one("1", "1", "0").chopped(1) + QStringLiteral(",\"x\":") +
             QString(63, QLatin1Char('[')) + QString(63, QLatin1Char(']')) + QStringLiteral("}]"),
         0,
         0,
         {}},
        {"more than 32 MiB",
         QLatin1Char('[') + one("1", "1", "0") + QLatin1Char(',') + QString(33 << 20, QLatin1Char(' ')) +
             one("1", "1", "0") + QLatin1Char(']'),
         0,
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<ProcessInfo> list = nodeOutput::parsePm2JsonList(c.output, kNowMs);
        // Has to stop the test on a mismatch, since at(0) below needs an entry.
        ASSERT_EQ(list.size(), c.entries);
        // The memory and uptime of such rows are only fillers.
        if (c.entries == 0)
            continue;
        EXPECT_EQ(list.at(0).memory, c.memory);
        EXPECT_EQ(list.at(0).uptime, c.uptime);
    }

    // ps: a resident size past what times 1024 fits in, and a negative one.
    const QList<ProcessInfo> ps = nodeOutput::parsePsOutput(
        QStringLiteral("u 11 0.5 0 1 9007199254740993 ? S 1 0 node /srv/a.js\n"
                       "u 12 0.5 0 1 -4 ? S 1 0 node /srv/b.js\n"
                       "u 13 0.5 0 1 99999999999999999999999 ? S 1 0 node /srv/c.js\n"));
    // All three lines stay in the list: a size that cannot be used changes the memory, not whether
    // the process is shown.
    ASSERT_EQ(ps.size(), 3);
    // 9007199254740993 is 2^53 + 1; times 1024 that is 2^63 + 1024, just past the largest qint64,
    // so it is held there.
    EXPECT_EQ(ps.at(0).memory, kMax);
    EXPECT_EQ(ps.at(1).memory, 0);
    // This one has too many digits to be read as a number at all, so it becomes 0 like any
    // unreadable size and not the maximum.
    EXPECT_EQ(ps.at(2).memory, 0);
}
