/*
 * Finds the installed tree above an executable's folder by its marker file.
 */
#include "features/updater/providers/update_providers.h"

#include <QFileInfo>

namespace quorvanth {

std::optional<QString> installDirectoryOf(const QString& executableDir)
{
    // canonicalFilePath() resolves links and is empty for a path that does not exist.
    const QString tree = QFileInfo(executableDir + QStringLiteral("/..")).canonicalFilePath();
    if (tree.isEmpty() || !QFileInfo(tree + QStringLiteral("/share/quorvanth/install-marker")).isFile())
        return std::nullopt;
    return tree;
}

} // namespace quorvanth
