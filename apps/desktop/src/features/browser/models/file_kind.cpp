/*
 * Tells from a file's name what type it has, what the browser may do with it and which MIME type
 * it carries, all out of one constant table. fileKindOf does the matching: it lower-cases the last
 * path segment, scans the whole table and keeps the longest match. hasFileAbility builds on that
 * result, as does FileItemModel::guessMimeType, so an added entry takes effect for both at once.
 * Results point into the table, which lives as long as the program, so callers neither free nor
 * copy them.
 */
#include "features/browser/models/file_kind.h"

namespace quorvanth {

namespace {

using A = FileKindAbility;
using T = QVFileType;

// Match texts must be in lower case, because only the file name is lowered before comparing.
// Entries may stand in any order as long as no match text is repeated; of two equal ones the first
// would win. A null MIME type affects only guessMimeType, which then returns none, while type and
// ability still apply.
constexpr FileKind kKinds[] = {
    // Text that the browser shows and edits.
    {".dart", T::code, A::text, nullptr},
    {".js", T::code, A::text, "application/javascript"},
    {".ts", T::code, A::text, nullptr},
    {".jsx", T::code, A::text, nullptr},
    {".tsx", T::code, A::text, nullptr},
    {".py", T::code, A::text, nullptr},
    {".rb", T::code, A::text, nullptr},
    {".php", T::code, A::text, nullptr},
    {".java", T::code, A::text, nullptr},
    {".kt", T::code, A::text, nullptr},
    {".swift", T::code, A::text, nullptr},
    {".go", T::code, A::text, nullptr},
    {".rs", T::code, A::text, nullptr},
    {".c", T::code, A::text, nullptr},
    {".cpp", T::code, A::text, nullptr},
    {".h", T::code, A::text, nullptr},
    {".hpp", T::code, A::text, nullptr},
    {".cs", T::code, A::text, nullptr},
    {".m", T::code, A::text, nullptr},
    {".mm", T::code, A::text, nullptr},
    {".scala", T::code, A::text, nullptr},
    {".groovy", T::code, A::text, nullptr},
    {".lua", T::code, A::text, nullptr},
    {".perl", T::code, A::text, nullptr},
    {".pl", T::code, A::text, nullptr},
    {".html", T::code, A::text, "text/html"},
    {".htm", T::code, A::text, "text/html"},
    {".css", T::code, A::text, "text/css"},
    {".scss", T::code, A::text, nullptr},
    {".sass", T::code, A::text, nullptr},
    {".less", T::code, A::text, nullptr},
    {".vue", T::code, A::text, nullptr},
    {".svelte", T::code, A::text, nullptr},
    {".json", T::code, A::text, "application/json"},
    {".xml", T::code, A::text, "application/xml"},
    {".yaml", T::code, A::text, nullptr},
    {".yml", T::code, A::text, nullptr},
    {".toml", T::code, A::text, nullptr},
    {".ini", T::code, A::text, nullptr},
    {".conf", T::code, A::text, nullptr},
    {".cfg", T::code, A::text, nullptr},
    {".env", T::code, A::text, nullptr},
    {".properties", T::code, A::text, nullptr},
    {".sh", T::code, A::text, nullptr},
    {".bash", T::code, A::text, nullptr},
    {".zsh", T::code, A::text, nullptr},
    {".fish", T::code, A::text, nullptr},
    {".ps1", T::code, A::text, nullptr},
    {".bat", T::code, A::text, nullptr},
    {".cmd", T::code, A::text, nullptr},
    {".sql", T::code, A::text, nullptr},
    {".graphql", T::code, A::text, nullptr},
    {".dockerfile", T::code, A::text, nullptr},
    {".makefile", T::code, A::text, nullptr},
    {".htaccess", T::code, A::text, nullptr},
    {".nginx", T::code, A::text, nullptr},
    {".apache", T::code, A::text, nullptr},
    {".gitignore", T::code, A::text, nullptr},
    {".gitattributes", T::code, A::text, nullptr},
    {".editorconfig", T::code, A::text, nullptr},
    {".prettierrc", T::code, A::text, nullptr},
    {".eslintrc", T::code, A::text, nullptr},
    {".babelrc", T::code, A::text, nullptr},
    {"dockerfile", T::code, A::text, nullptr},
    {"makefile", T::code, A::text, nullptr},
    {"gemfile", T::code, A::text, nullptr},
    {"rakefile", T::code, A::text, nullptr},
    {"procfile", T::code, A::text, nullptr},
    {"vagrantfile", T::code, A::text, nullptr},
    {"brewfile", T::code, A::text, nullptr},
    {".txt", T::document, A::text, "text/plain"},
    {".md", T::document, A::text, "text/markdown"},
    {".markdown", T::document, A::text, "text/markdown"},
    {".rst", T::document, A::text, nullptr},
    {".log", T::document, A::text, nullptr},
    {".csv", T::document, A::text, "text/csv"},
    // Pictures the preview decodes.
    {".jpg", T::image, A::image, "image/jpeg"},
    {".jpeg", T::image, A::image, "image/jpeg"},
    {".png", T::image, A::image, "image/png"},
    {".gif", T::image, A::image, "image/gif"},
    {".webp", T::image, A::image, "image/webp"},
    {".bmp", T::image, A::image, "image/bmp"},
    {".ico", T::image, A::image, "image/vnd.microsoft.icon"},
    // Drawn from markup the preview does not render.
    {".svg", T::image, A::none, "image/svg+xml"},
    // Archives the server can unpack.
    {".zip", T::archive, A::archive, "application/zip"},
    {".tar", T::archive, A::archive, "application/x-tar"},
    {".tar.gz", T::archive, A::archive, "application/gzip"},
    {".tgz", T::archive, A::archive, "application/gzip"},
    {".tar.bz2", T::archive, A::archive, "application/x-bzip2"},
    {".tbz2", T::archive, A::archive, "application/x-bzip2"},
    {".tar.xz", T::archive, A::archive, "application/x-xz"},
    {".txz", T::archive, A::archive, "application/x-xz"},
    {".gz", T::archive, A::archive, "application/gzip"},
    {".bz2", T::archive, A::archive, "application/x-bzip2"},
    {".xz", T::archive, A::archive, "application/x-xz"},
    {".7z", T::archive, A::archive, "application/x-7z-compressed"},
    {".rar", T::archive, A::archive, "application/vnd.rar"},
    // Documents and media: shown with their icon, downloaded to open.
    {".pdf", T::document, A::none, "application/pdf"},
    {".doc", T::document, A::none, "application/msword"},
    {".docx", T::document, A::none, nullptr},
    {".rtf", T::document, A::none, "application/rtf"},
    {".odt", T::document, A::none, "application/vnd.oasis.opendocument.text"},
    {".xls", T::document, A::none, nullptr},
    {".xlsx", T::document, A::none, nullptr},
    {".ppt", T::document, A::none, nullptr},
    {".pptx", T::document, A::none, nullptr},
    {".mp3", T::media, A::none, "audio/mpeg"},
    {".wav", T::media, A::none, "audio/wav"},
    {".flac", T::media, A::none, "audio/flac"},
    {".aac", T::media, A::none, "audio/aac"},
    {".ogg", T::media, A::none, "audio/ogg"},
    {".mp4", T::media, A::none, "video/mp4"},
    {".avi", T::media, A::none, "video/x-msvideo"},
    {".mkv", T::media, A::none, "video/x-matroska"},
    {".mov", T::media, A::none, "video/quicktime"},
    {".wmv", T::media, A::none, "video/x-ms-wmv"},
    {".webm", T::media, A::none, "video/webm"},
};

} // namespace

std::span<const FileKind> fileKinds()
{
    // The span takes its length from the array, so a new entry needs no count to be updated.
    return kKinds;
}

// Goes by the name alone and cannot tell a folder from a file: a folder called "old.zip" would
// come out as an archive. fromApiFileEntry therefore asks for a MIME type only when the entry is
// no directory.
const FileKind* fileKindOf(const QString& name)
{
    // A path counts by its last segment ("deploy/Dockerfile").
    const QString lower = name.section(QLatin1Char('/'), -1).toLower();
    // Stays null when nothing matches, as for "README", for an empty name, or for a path ending in
    // "/", whose last segment is empty.
    const FileKind* best = nullptr;
    qsizetype bestLength = 0;
    for (const FileKind& kind : kKinds) {
        const QLatin1String match(kind.match);
        // The leading dot chooses the test. ".dockerfile" is an ending and matches
        // "app.dockerfile", while "dockerfile" must be the whole name, so "Dockerfile" matches and
        // "dockerfile.bak" does not. A bare ".env" matches as an ending of itself, but
        // ".env.local" does not.
        const bool suffix = match.startsWith(QLatin1Char('.'));
        if (suffix ? !lower.endsWith(match) : lower != match)
            continue;
        // "backup.tar.gz" matches both ".tar.gz" (7 characters) and ".gz" (3). Comparing lengths
        // makes the longer one win wherever the two stand in the table, so the scan cannot stop at
        // the first match.
        if (match.size() > bestLength) {
            best = &kind;
            bestLength = match.size();
        }
    }
    return best;
}

bool hasFileAbility(const QString& name, FileKindAbility ability)
{
    const FileKind* kind = fileKindOf(name);
    // An unknown name has no entry at all, so asking for FileKindAbility::none gives false for
    // "README" but true for "logo.svg", whose entry says none.
    return kind && kind->ability == ability;
}

} // namespace quorvanth
