#pragma once

#include <QString>

#include <optional>

namespace quorvanth {

// The command line the console sends for what the user typed: a change into
// the tracked directory first, and for a directory change a marker line and
// the new directory after it.
struct ConsoleCommand
{
    QString line;
    bool changesDirectory = false;
};

// True for "cd" alone and for "cd" followed by white space.
bool isDirectoryChange(const QString& trimmedCommand);

ConsoleCommand buildConsoleCommand(const QString& directory, const QString& trimmedCommand,
                                   const QString& marker);

// Standard output split at the marker line: what the command printed, and
// the directory that `pwd` printed after the marker (absent when the marker
// is missing, so a failed or odd command never moves the console).
struct MarkedOutput
{
    QString shown;
    std::optional<QString> directory;
};
MarkedOutput splitMarkedOutput(const QString& stdoutText, const QString& marker);

} // namespace quorvanth
