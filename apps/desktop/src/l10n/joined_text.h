#pragma once

#include <QString>
#include <QStringView>

#include <initializer_list>

namespace quorvanth {

// A catalogue text with parameters: its pieces one after another. Parameters
// are appended, never substituted, so a value containing "%1" or "{name}"
// stays as passed.
inline QString joinedText(std::initializer_list<QStringView> pieces)
{
    qsizetype size = 0;
    for (QStringView piece : pieces)
        size += piece.size();
    QString text;
    text.reserve(size);
    for (QStringView piece : pieces)
        text.append(piece);
    return text;
}

} // namespace quorvanth
