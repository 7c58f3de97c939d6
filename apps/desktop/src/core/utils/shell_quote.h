#pragma once

#include <QString>

namespace quorvanth {

// The text as one single-quoted POSIX shell word, each "'" written as '\''
// (the engine quotes the same way), so no text can change what a command
// does. /tmp/it's becomes '/tmp/it'\''s'.
QString shellQuote(const QString& text);

} // namespace quorvanth
