/*
 * Finds a parent folder purely from the path's text.
 */
#include "features/browser/models/remote_path.h"

namespace quorvanth {

std::optional<QString> parentRemotePath(QString path)
{
    // Stops at one character, so "//" shrinks to "/" and has no parent.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path.isEmpty() || path == QLatin1String("/"))
        return std::nullopt;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace quorvanth
