/*
 * Checks how a filled-in start form becomes one start call, and which empty fields stop it before
 * that. Both tests build StartForm values from tables and pass them to the free functions
 * validateStartForm() and selectStartCall(), so no dialog or server takes part. An empty field
 * becomes an absent value in the call, while a field of spaces is kept as typed.
 */
#include "features/nodejs/models/start_process_call.h"

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

using A = StartCall::Action;
// Marks a part of the expected StartCall that must be absent, as opposed to present and empty.
const std::optional<QString> none;
QString q(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

TEST(StartProcessCall, SelectionByModeAndPm2)
{
    struct Case
    {
        StartMode mode;
        bool pm2Available;
        bool usePm2;
        const char* script;
        const char* dir;
        const char* name;
        const char* log;
        StartCall expected;
    };
    // Expected calls read action, folder, name, log file, command, arguments. PM2 is used when it
    // is both available and chosen: npmScript with false and true still becomes startNpmScript.
    // Values that the chosen way cannot use are dropped, so "x.log" is lost with PM2 and "api"
    // without it.
    const std::vector<Case> cases{
        // With PM2: always startProcess; npm goes through "npm --".
        {StartMode::npmStart,
         true,
         true,
         "",
         "/srv/app",
         "api",
         "x.log",
         {A::startProcess, q("/srv/app"), q("api"), none, q("npm"), {q("--"), q("start")}}},
        {StartMode::npmScript,
         true,
         true,
         "dev",
         "/srv/app",
         "",
         "",
         {A::startProcess, q("/srv/app"), none, none, q("npm"), {q("--"), q("run"), q("dev")}}},
        {StartMode::nodeScript,
         true,
         true,
         "server.js",
         "",
         "",
         "",
         {A::startProcess, none, none, none, q("server.js"), {}}},
        // PM2 there but switched off, or missing: the background calls with the log file.
        {StartMode::npmStart,
         true,
         false,
         "",
         "/srv/app",
         "api",
         "out.log",
         {A::startProcessNohup, q("/srv/app"), none, q("out.log"), q("npm start"), {}}},
        {StartMode::npmScript,
         false,
         true,
         "build",
         "/srv/app",
         "api",
         "",
         {A::startNpmScript, q("/srv/app"), none, none, q("build"), {}}},
        {StartMode::nodeScript,
         false,
         false,
         "/srv/w.js",
         "",
         "",
         "",
         {A::startProcessNohup, none, none, none, q("/srv/w.js"), {}}},
        // Nothing is trimmed: three spaces are a working directory.
        {StartMode::nodeScript,
         true,
         true,
         "w.js",
         "   ",
         " ",
         "",
         {A::startProcess, q("   "), q(" "), none, q("w.js"), {}}},
        {StartMode::npmStart,
         false,
         false,
         "",
         "   ",
         "",
         " ",
         {A::startProcessNohup, q("   "), none, q(" "), q("npm start"), {}}},
    };
    for (const Case& c : cases) {
        // Filled by position, so the order here must follow the members of StartForm; four
        // neighbouring strings would swap without a compile error.
        const StartForm form{c.mode, c.pm2Available, c.usePm2, q(c.script), q(c.dir), q(c.name), q(c.log)};
        SCOPED_TRACE(::testing::Message() << int(c.mode) << " pm2 " << c.pm2Available << c.usePm2);
        // A row belongs in this table only if its form passes validation, since a call is selected
        // from valid forms.
        EXPECT_EQ(validateStartForm(form), StartFormError::none);
        EXPECT_EQ(selectStartCall(form), c.expected);
    }
}

TEST(StartProcessCall, ValidationOfShownFieldsOnly)
{
    struct Case
    {
        StartMode mode;
        const char* script;
        const char* dir;
        StartFormError expected;
    };
    // The folder is checked before the script: npmScript with both empty reports
    // workingDirRequired, and scriptNameRequired comes once "/a" is given. A node script needs no
    // folder. Spaces count as filled in.
    const std::vector<Case> cases{
        {StartMode::npmStart, "", "", StartFormError::workingDirRequired},
        {StartMode::npmStart, "", "   ", StartFormError::none},
        {StartMode::npmScript, "", "", StartFormError::workingDirRequired},
        {StartMode::npmScript, "", "/a", StartFormError::scriptNameRequired},
        {StartMode::npmScript, " ", "/a", StartFormError::none},
        {StartMode::nodeScript, "", "", StartFormError::scriptPathRequired},
        {StartMode::nodeScript, "a.js", "", StartFormError::none},
    };
    for (const Case& c : cases) {
        StartForm form;
        form.mode = c.mode;
        form.script = q(c.script);
        form.workingDirectory = q(c.dir);
        EXPECT_EQ(validateStartForm(form), c.expected)
            << int(c.mode) << " '" << c.script << "' '" << c.dir << "'";
    }
}
