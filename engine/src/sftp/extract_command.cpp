/*
 * Chooses a shell command line from the lower-cased ending of an archive's name. The quoted paths
 * go into a tar, unzip or gzip call, returned with the name of the tool, which toolCheckCommand()
 * can turn into a test for its presence. A name with no known ending gives no command.
 */
#include "sftp/extract_command.hpp"

#include "core/text.hpp"

namespace pelarim::sftp {

using text::endsWith;
using text::shellQuotePath;

std::optional<ExtractCommand> extractCommandFor(const std::string& archivePath,
                                                const std::string& destination)
{
    const std::string name = text::asciiLower(text::baseName(archivePath));
    const std::string archive = shellQuotePath(archivePath);
    const std::string dest = shellQuotePath(destination);
    const auto tar = [&](const char* flags) {
        return ExtractCommand{"tar", std::string("tar ") + flags + " " + archive + " -C " + dest};
    };
    if (endsWith(name, ".zip"))
        return ExtractCommand{"unzip", "unzip -o -q " + archive + " -d " + dest};
    if (endsWith(name, ".tar.gz") || endsWith(name, ".tgz"))
        return tar("-xzf");
    if (endsWith(name, ".tar.bz2") || endsWith(name, ".tbz2") || endsWith(name, ".tbz"))
        return tar("-xjf");
    if (endsWith(name, ".tar.xz") || endsWith(name, ".txz"))
        return tar("-xJf");
    if (endsWith(name, ".tar"))
        return tar("-xf");
    // This test must follow the .tar.gz one, or such an archive would be taken for a single
    // compressed file. The size check turns away a name that is just ".gz", which would leave no
    // name for the output.
    if (endsWith(name, ".gz") && name.size() > 3) {
        // gzip holds one file: it lands in the destination under the archive's
        // name without ".gz" (original case kept).
        std::string base = text::baseName(archivePath);
        // "Notes.TXT.GZ" becomes "Notes.TXT".
        base.resize(base.size() - 3);
        const std::string target = shellQuotePath(text::joinRemote(destination, base));
        return ExtractCommand{"gzip", "gzip -dc " + archive + " > " + target};
    }
    return std::nullopt;
}

std::string toolCheckCommand(const std::string& tool)
{
    return "command -v " + text::shellQuote(tool) + " >/dev/null 2>&1 || exit 127";
}

} // namespace pelarim::sftp
