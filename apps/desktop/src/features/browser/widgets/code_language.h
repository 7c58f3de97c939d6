#pragma once

#include <QString>

#include <optional>

class QObject;
class QsciLexer;

namespace quorvanth {

// Which language a file is highlighted as, and the lexers behind those
// names. Shared by the code editor and the text preview.
class CodeLanguage
{
public:
    // The language name for `fileName`, from its lower-cased last dot
    // piece (the whole name without a dot): "index.JS" gives "javascript",
    // ".gitignore" "bash", "Dockerfile" "dockerfile"; none when unknown.
    static std::optional<QString> forFileName(const QString& fileName);

    // Whether the code view highlights `language`; the others show plain text.
    static bool isSupported(const QString& language);

    // A new lexer for a supported language, owned by `parent`; null otherwise.
    static QsciLexer* createLexer(const QString& language, QObject* parent);

    // The token class ("keyword", "string", "comment", ...) of one lexer
    // style, read from its description; "root" for plain text.
    static QString tokenClassOf(const QString& styleDescription);
};

} // namespace quorvanth
