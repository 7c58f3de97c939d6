#include "features/console/services/console_command.h"

#include "core/utils/shell_quote.h"

#include <QRegularExpression>

namespace quorvanth {

bool isDirectoryChange(const QString& trimmedCommand)
{
    static const QRegularExpression change(QStringLiteral("^cd\\s+"));
    return trimmedCommand == QLatin1String("cd") || change.match(trimmedCommand).hasMatch();
}

ConsoleCommand buildConsoleCommand(const QString& directory, const QString& trimmedCommand,
                                   const QString& marker)
{
    ConsoleCommand out;
    out.line = directory.isEmpty() ? trimmedCommand : directoryPrefix(directory) + trimmedCommand;
    out.changesDirectory = isDirectoryChange(trimmedCommand);
    if (out.changesDirectory) {
        // The marker starts a line of its own even after output without a
        // final line break; everything after it is the directory.
        out.line += QStringLiteral(" && printf '\\n%s\\n' ") + shellQuote(marker) + QStringLiteral(" && pwd");
    }
    return out;
}

MarkedOutput splitMarkedOutput(const QString& stdoutText, const QString& marker)
{
    const QString fence = QLatin1Char('\n') + marker + QLatin1Char('\n');
    const qsizetype at = stdoutText.lastIndexOf(fence);
    if (at < 0)
        return {stdoutText, std::nullopt};
    QString directory = stdoutText.mid(at + fence.size());
    // pwd ends its line once; a directory may itself hold line breaks.
    if (!directory.endsWith(QLatin1Char('\n')))
        return {stdoutText, std::nullopt};
    directory.chop(1);
    if (directory.isEmpty())
        return {stdoutText, std::nullopt};
    return {stdoutText.left(at), directory};
}

} // namespace quorvanth
