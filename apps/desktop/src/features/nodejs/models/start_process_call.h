#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvanth {

enum class StartMode
{
    npmStart,
    npmScript,
    nodeScript
};

// What the start form holds; the texts exactly as typed.
struct StartForm
{
    StartMode mode = StartMode::npmStart;
    bool pm2Available = false;
    bool usePm2 = false;
    QString script; // the npm script name or the script path, by mode
    QString workingDirectory;
    QString processName;
    QString logFile;
};

// The first shown field that is empty (no characters at all), in the
// form's order; spaces pass.
enum class StartFormError
{
    none,
    workingDirRequired,
    scriptNameRequired,
    scriptPathRequired
};
StartFormError validateStartForm(const StartForm& form);

// Which process action a valid form calls, with what.
struct StartCall
{
    enum class Action
    {
        startProcess,
        startProcessNohup,
        startNpmScript
    };
    Action action = Action::startProcess;
    std::optional<QString> workingDirectory;
    std::optional<QString> processName; // startProcess only
    std::optional<QString> logFile;     // the other two
    QString script;                     // script path, command or npm script name
    QStringList args;                   // startProcess only

    bool operator==(const StartCall&) const = default;
};
StartCall selectStartCall(const StartForm& form);

} // namespace quorvanth
