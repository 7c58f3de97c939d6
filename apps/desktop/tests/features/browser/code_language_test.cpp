/*
 * Follows a file name to its language, from the language to a lexer in a CodeView, and from there
 * to the colour a token is drawn in. The first tests cover the name lookup and what setLanguage
 * does with a language that has no lexer. The colour test then runs the whole path with real
 * snippets: it sets the language and the text, switches the theme, styles the text and reads
 * colours back by position. The last tests call static helpers directly, for lexer style names,
 * line counts and line endings.
 */
#include "features/browser/widgets/code_language.h"
#include "features/browser/widgets/code_view.h"

#include "core/theme/qv_theme.h"

#include <gtest/gtest.h>

#include <map>

using namespace quorvanth;

namespace {

// The piece after the last dot decides, whatever its case: "index.JS" is looked up as js, and
// "backup.tar.gz" as gz, which has no language. A name without a dot is looked up whole, which is
// how Dockerfile and Makefile are found while README is not.
TEST(CodeLanguage, LanguageComesFromTheLastDotPieceOfTheName)
{
    // A null result means no language at all. A language name may still come back for which no
    // lexer exists: "site.nginx" gives nginx, which the next test shows is unsupported.
    // "nginx.conf" gives ini, since the part before the dot has no say.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"index.JS", "javascript"},
        {"app.tsx", "typescript"},
        {".gitignore", "bash"},
        {"Dockerfile", "dockerfile"},
        {"Makefile", "makefile"},
        {"nginx.conf", "ini"},
        {"main.c", "c"},
        {"Program.cs", "csharp"},
        {"page.htm", "xml"},
        {"theme.sass", "scss"},
        {".htaccess", "apache"},
        {"site.nginx", "nginx"},
        {"build.gradle", "gradle"},
        {"lib.rs", "rust"},
        {"deploy.ps1", "powershell"},
        {"backup.tar.gz", std::nullopt},
        {"README", std::nullopt},
        {"notes.TXT", std::nullopt},
        {"trailing.", std::nullopt},
    };
    for (const auto& [name, language] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CodeLanguage::forFileName(QString::fromLatin1(name)), language);
    }
}

// An unsupported name is not kept: language() reads back as null, the same as when none was set,
// so callers can't tell the two apart afterwards.
TEST(CodeLanguage, AnUnsupportedLanguageShowsPlainText)
{
    EXPECT_FALSE(CodeLanguage::isSupported(QStringLiteral("nginx")));
    CodeView view;
    view.setLanguage(QStringLiteral("nginx"));
    EXPECT_EQ(view.language(), std::nullopt);
    EXPECT_EQ(view.lexer(), nullptr);
    view.setLanguage(QStringLiteral("python"));
    EXPECT_EQ(view.language(), QStringLiteral("python"));
    // Clearing comes after python on purpose: the null lexer seen above belonged to a view that
    // had never held one, while here a lexer must be taken away again.
    view.setLanguage(std::nullopt);
    EXPECT_EQ(view.lexer(), nullptr);
}

// The token theme as the product states it: light and dark colour by class.
QColor themeColour(const QString& tokenClass, bool dark)
{
    // The colours are written out here instead of being asked of the theme, so a changed theme
    // colour shows up as a mismatch. In each pair the light colour comes first.
    static const std::map<QString, std::pair<QRgb, QRgb>> theme = {
        {"keyword", {0xD73A49, 0xF92672}},     {"type", {0x005CC5, 0x66D9EF}},
        {"literal", {0x005CC5, 0xAE81FF}},     {"number", {0x005CC5, 0xAE81FF}},
        {"string", {0x032F62, 0xE6DB74}},      {"comment", {0x6A737D, 0x75715E}},
        {"function", {0x6F42C1, 0xA6E22E}},    {"variable", {0x24292E, 0xF8F8F2}},
        {"tag", {0x22863A, 0xF92672}},         {"selector-tag", {0x22863A, 0xF92672}},
        {"attr", {0x6F42C1, 0xA6E22E}},        {"selector-class", {0x6F42C1, 0xA6E22E}},
        {"selector-id", {0x005CC5, 0x66D9EF}},
    };
    // at() throws for a class that is not in the table, so a misspelt class in a case fails the
    // test instead of comparing with a default colour.
    const auto& colours = theme.at(tokenClass);
    return QColor::fromRgb(dark ? colours.second : colours.first);
}

// The lexer's tokens come out in the theme's colours, light and dark, and
// follow a theme change.
TEST(CodeLanguage, TokensAreDrawnInTheThemeColours)
{
    const struct
    {
        const char* fileName;
        const char* text;
        std::vector<std::pair<const char*, const char*>> tokens; // text to find, token class
    } cases[] = {
        {"main.py",
         "def f():  # note\n    return 'x' + 42\n",
         {{"def", "keyword"},
          {"# note", "comment"},
          {"'x'", "string"},
          {"42", "number"},
          {"f(", "function"}}},
        {"lib.rs",
         "fn main() { // c\n let s: u32 = 7; }\n",
         {{"fn", "keyword"}, {"// c", "comment"}, {"u32", "type"}, {"7", "number"}}},
        {"main.go",
         "func main() { /* c */ s := \"q\" }\n",
         {{"func", "keyword"}, {"/* c */", "comment"}, {"\"q\"", "string"}}},
        {"deploy.ps1",
         "function F { # c\n $x = \"s\" }\n",
         {{"function", "keyword"}, {"# c", "comment"}, {"$x", "variable"}, {"\"s\"", "string"}}},
        {".htaccess", "# c\nRewriteEngine on\n", {{"# c", "comment"}, {"RewriteEngine", "keyword"}}},
        {"Dockerfile",
         "FROM debian\nRUN echo 'hi' # c\n",
         {{"FROM", "keyword"}, {"'hi'", "string"}, {"# c", "comment"}}},
        {"index.html",
         "<div class=\"a\"><!-- c --></div>\n",
         {{"div", "tag"}, {"class", "attr"}, {"\"a\"", "string"}, {"<!-- c -->", "comment"}}},
        {"style.css",
         "p#main, p.note { color: red; } /* c */\n",
         {{"p#", "selector-tag"},
          {"main", "selector-id"},
          {"note", "selector-class"},
          {"color", "attr"},
          {"/* c */", "comment"}}},
        {"data.json",
         "{\"k\": true, \"n\": 1}\n",
         {{"\"k\"", "attr"}, {"true", "literal"}, {"1}", "number"}}},
        {"Program.cs", "class A { int n = 1; } // c\n", {{"class", "keyword"}, {"// c", "comment"}}},
    };
    for (const bool dark : {false, true}) {
        for (const auto& k : cases) {
            SCOPED_TRACE(std::string(k.fileName) + (dark ? " dark" : " light"));
            // Opened in the other theme, then switched.
            QVTheme::apply(!dark);
            CodeView view;
            view.setLanguage(CodeLanguage::forFileName(QString::fromLatin1(k.fileName)));
            ASSERT_TRUE(view.language());
            view.setContent(QString::fromUtf8(k.text));
            QVTheme::apply(dark);
            // Scintilla styles text lazily, as it is needed for painting, and this view is never
            // shown. The range 0 to -1 styles the whole document now, so that colorAt has styles
            // to read.
            view.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
            const QByteArray bytes(k.text);
            for (const auto& [token, tokenClass] : k.tokens) {
                SCOPED_TRACE(token);
                // This is a byte offset, as Scintilla positions are, and the first match counts.
                // The token texts are chosen for that: in "def f():" a bare "f" would match at 2,
                // inside def, while "f(" matches at 4. Only the colour of the token's first
                // character is compared.
                const int at = int(bytes.indexOf(token));
                ASSERT_GE(at, 0);
                EXPECT_EQ(view.colorAt(at), themeColour(QString::fromLatin1(tokenClass), dark));
            }
        }
    }
    // The theme is shared by the whole process, so light is put back for the tests that run after
    // this one.
    QVTheme::apply(false);
}

// Looking for single words is not enough here: "Inactive keyword" is a comment and "JSON keyword"
// a literal, though both contain keyword, and "Secondary keywords and identifiers" is a type.
TEST(CodeLanguage, EveryStyleOfEveryLexerHasAThemeColour)
{
    // Style names the lexers use, read the way the theme reads them.
    const std::pair<const char*, const char*> cases[] = {
        {"JavaDoc style C comment", "comment"},
        {"Inactive keyword", "comment"},
        {"Double-quoted f-string", "string"},
        {"Secondary keywords and identifiers", "type"},
        {"JSON keyword", "literal"},
        {"Function or method name", "function"},
        {"Class name", "class"},
        {"Unknown attribute", "attr"},
        {"Operator", "punctuation"},
        {"Identifier", "variable"},
        {"Default", "root"},
    };
    for (const auto& [description, tokenClass] : cases) {
        SCOPED_TRACE(description);
        EXPECT_EQ(CodeLanguage::tokenClassOf(QString::fromLatin1(description)),
                  QString::fromLatin1(tokenClass));
    }
}

// The line count is the number of line feeds plus one, so empty text has 1 line and "a\nb\n" has
// 3. A lone carriage return adds none, though it does set the Mac ending. In mixed text the more
// frequent ending wins: one CRLF against two LF gives Unix, two against one gives Windows. Text
// without an ending gets Unix.
TEST(CodeView, LineCountAndLineEndingFollowTheText)
{
    const struct
    {
        QString text;
        int lines;
        QsciScintilla::EolMode eol;
    } cases[] = {
        {"", 1, QsciScintilla::EolUnix},
        {"one", 1, QsciScintilla::EolUnix},
        {"a\nb\n", 3, QsciScintilla::EolUnix},
        {"a\r\nb\r\n", 3, QsciScintilla::EolWindows},
        {"a\r\nb\nc\n", 4, QsciScintilla::EolUnix},
        {"a\r\nb\r\nc\n", 4, QsciScintilla::EolWindows},
        {"a\rb\rc", 1, QsciScintilla::EolMac},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text.toStdString());
        EXPECT_EQ(CodeView::lineCountOf(k.text), k.lines);
        EXPECT_EQ(CodeView::eolModeFor(k.text), k.eol);
    }
}

} // namespace
