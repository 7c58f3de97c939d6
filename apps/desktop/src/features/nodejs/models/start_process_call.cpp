/*
 * Checks a start form and turns it into the one process action to call. validateStartForm comes
 * first: selectStartCall repeats none of its checks and would copy an empty required field
 * straight into the call.
 */
#include "features/nodejs/models/start_process_call.h"

namespace quorvanth {

namespace {

std::optional<QString> absentWhenEmpty(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

// The directory is tested before the script, so an npmScript form with both empty reports
// workingDirRequired.
StartFormError validateStartForm(const StartForm& form)
{
    switch (form.mode) {
    case StartMode::npmStart:
        return form.workingDirectory.isEmpty() ? StartFormError::workingDirRequired : StartFormError::none;
    case StartMode::npmScript:
        if (form.workingDirectory.isEmpty())
            return StartFormError::workingDirRequired;
        return form.script.isEmpty() ? StartFormError::scriptNameRequired : StartFormError::none;
    case StartMode::nodeScript:
        return form.script.isEmpty() ? StartFormError::scriptPathRequired : StartFormError::none;
    }
    return StartFormError::none;
}

StartCall selectStartCall(const StartForm& form)
{
    // Both flags are needed, so a usePm2 left on for a server without PM2 falls through to the
    // calls below.
    const bool pm2 = form.pm2Available && form.usePm2;
    StartCall call;
    if (pm2) {
        call.action = StartCall::Action::startProcess;
        call.processName = absentWhenEmpty(form.processName);
        switch (form.mode) {
        case StartMode::npmStart:
            call.workingDirectory = form.workingDirectory;
            call.script = QStringLiteral("npm");
            call.args = {QStringLiteral("--"), QStringLiteral("start")};
            break;
        case StartMode::npmScript:
            call.workingDirectory = form.workingDirectory;
            call.script = QStringLiteral("npm");
            call.args = {QStringLiteral("--"), QStringLiteral("run"), form.script};
            break;
        case StartMode::nodeScript:
            // Only nodeScript may lack a directory, since validateStartForm does not ask for one
            // in this mode; an empty text becomes no value instead of an empty path.
            call.workingDirectory = absentWhenEmpty(form.workingDirectory);
            call.script = form.script;
            break;
        }
        return call;
    }
    call.logFile = absentWhenEmpty(form.logFile);
    switch (form.mode) {
    case StartMode::npmStart:
        call.action = StartCall::Action::startProcessNohup;
        call.workingDirectory = form.workingDirectory;
        // The text must stay exactly this: startNohup compares against "npm start" and hands
        // anything else to node as a script path.
        call.script = QStringLiteral("npm start");
        break;
    case StartMode::npmScript:
        call.action = StartCall::Action::startNpmScript;
        call.workingDirectory = form.workingDirectory;
        call.script = form.script;
        break;
    case StartMode::nodeScript:
        call.action = StartCall::Action::startProcessNohup;
        call.workingDirectory = absentWhenEmpty(form.workingDirectory);
        call.script = form.script;
        break;
    }
    return call;
}

} // namespace quorvanth
