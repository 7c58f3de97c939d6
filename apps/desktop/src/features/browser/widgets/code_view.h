#pragma once

#include "features/browser/widgets/qsci_headers.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <optional>

namespace quorvanth {

// The code-editing surface of the editor and the text preview: line numbers
// and fold handles in a 48-pixel gutter, JetBrains Mono at 13 pixels with a
// line height of 1.5, no wrapping, highlighting in the light or dark token
// theme of the application theme. Text is kept exactly as given: line ends
// are never converted, and new lines use the ending the text mostly has.
class CodeView : public QsciScintilla
{
    Q_OBJECT
public:
    explicit CodeView(QWidget* parent = nullptr);

    // Highlights as `language` when it is supported; plain text otherwise.
    void setLanguage(const std::optional<QString>& language);
    // The language in use; none for plain text.
    const std::optional<QString>& language() const { return m_language; }

    // Replaces the text (no undo back to the old one).
    void setContent(const QString& text);
    // The document's bytes (UTF-8) without a copy-and-convert round.
    QByteArray utf8() const;
    // Whether the document's bytes equal `utf8`; cheap when the lengths differ.
    bool hasUtf8(const QByteArray& utf8) const;
    // Line feeds in the document plus one.
    int lineCount() const;

    // Blank room of the editor's paper below the last line (a page keeps its
    // last line clear of the screen's lower edge); 0: none.
    void setEndRoom(int pixels);
    int endRoom() const { return m_endRoom; }

    // The token colour drawn at a byte position (for checks of the theme).
    QColor colorAt(int position) const;

    // The ending new lines get: the most frequent one in `text` (LF when none).
    static EolMode eolModeFor(QStringView text);
    // Line feeds plus one: an empty text has one line.
    static int lineCountOf(QStringView text);
    // The theme's colour of a token class ("root" for the text colour).
    static QColor tokenColor(const QString& tokenClass, bool dark);
    static QColor backgroundColor(bool dark);

private:
    void applyTheme();
    void fitLineNumbers();

    QsciLexer* m_lexer = nullptr;
    std::optional<QString> m_language;
    int m_digits = 0;
    int m_endRoom = 0;
};

} // namespace quorvanth
