/*
 * Builds shell words one character at a time; the directory prefix uses the path quoting, which
 * uses the plain quoting.
 */
#include "core/utils/shell_quote.h"

namespace quorvanth {

QString shellQuote(const QString& text)
{
    QString quoted = QStringLiteral("'");
    quoted.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == QLatin1Char('\''))
            quoted += QStringLiteral("'\\''");
        else
            quoted += c;
    }
    quoted += QLatin1Char('\'');
    return quoted;
}

QString shellQuotePath(const QString& path)
{
    // Quotes alone don't help here: the shell strips them, and a tool would still receive '-rf' as
    // an option.
    return shellQuote(path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path);
}

QString directoryPrefix(const QString& directory)
{
    return QStringLiteral("cd -- ") + shellQuotePath(directory) + QStringLiteral(" && ");
}

} // namespace quorvanth
