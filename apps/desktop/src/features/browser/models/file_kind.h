#pragma once

#include "features/browser/models/qv_file_item_data.h"

#include <QString>

#include <optional>
#include <span>

namespace quorvanth {

// What the browser may do with a file of a kind.
enum class FileKindAbility
{
    none,
    // Shown and edited as text.
    text,
    // Shown as a picture.
    image,
    // Unpacked on the server.
    archive,
};

// One kind of file: how its name ends (".ext", also ".tar.gz") or, without
// a leading dot, the whole name ("dockerfile"), compared in lower case.
struct FileKind
{
    const char* match;
    QVFileType type;
    FileKindAbility ability;
    // The MIME type, or nullptr when none is told.
    const char* mime;
};

// The one table of file kinds: menu entries, preview, edit, extract, list and
// properties icons and the MIME type all read it, so none offers what another
// refuses.
std::span<const FileKind> fileKinds();

// The kind of a file name (or of a path's last segment): the longest ending
// that matches, or a whole name; none for anything else.
const FileKind* fileKindOf(const QString& name);

bool hasFileAbility(const QString& name, FileKindAbility ability);

} // namespace quorvanth
