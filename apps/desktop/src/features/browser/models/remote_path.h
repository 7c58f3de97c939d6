#pragma once

#include <QString>

#include <optional>

namespace quorvanth {

// The folder holding a remote path, trailing slashes ignored ("/srv/app/" is
// in "/srv"); none for "/", "" and paths without "/". The browser's one
// answer to "up".
std::optional<QString> parentRemotePath(QString path);

} // namespace quorvanth
