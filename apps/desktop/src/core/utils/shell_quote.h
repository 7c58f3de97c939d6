#pragma once

#include <QString>

namespace quorvanth {

// The text as one single-quoted POSIX shell word, each "'" written as '\''
// (the engine quotes the same way), so no text can change what a command
// does. /tmp/it's becomes '/tmp/it'\''s'. Commands sent over SSH are POSIX
// shell scripts: the engine has /bin/sh run them whatever the user's login
// shell is, so this quoting holds for fish, zsh and tcsh users too.
QString shellQuote(const QString& text);

// A path as one shell word that no tool can take for an option: a relative
// path that starts with "-" keeps its meaning behind "./".
QString shellQuotePath(const QString& path);

// "cd -- '<directory>' && ", the start of every command that runs in a
// folder; a folder called "-" or "-rf" is a folder, never an option or the
// previous directory.
QString directoryPrefix(const QString& directory);

} // namespace quorvanth
