/*
 * Chooses the syntax highlighting for a file in three steps, each with its own fixed table. A file
 * name gives a language name, the language name gives a new lexer, and the description of a
 * lexer's style gives the token class to colour it by. The values of languageTable are the keys of
 * lexerFactories, so a renamed language must change in both. Languages without a QScintilla lexer
 * use a subclass with other keywords, or ScintillaLexer, whose descriptions are worded to match
 * the rules in tokenClassOf. The tables are built on first use and stay unchanged.
 */
#include "features/browser/widgets/code_language.h"

// The QScintilla headers use the plain words signals and slots. These macros give them their
// meaning where Qt's own keywords are turned off, and are removed after the includes so that they
// do not reach other code.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qscilexerbash.h>
#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexercsharp.h>
#include <Qsci/qscilexercss.h>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjava.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexermakefile.h>
#include <Qsci/qscilexermarkdown.h>
#include <Qsci/qscilexerproperties.h>
#include <Qsci/qscilexerpython.h>
#include <Qsci/qscilexerruby.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qscilexeryaml.h>
#undef signals
#undef slots

#include <QHash>

#include <functional>
#include <map>
#include <vector>

namespace quorvanth {

namespace {

// Maps a lower-case extension, or a whole file name without a dot, to a language name. Keys must
// be lower case and without the dot, because forFileName looks them up in that form. It is built
// once, and callers share the same object.
const QHash<QString, QString>& languageTable()
{
    static const QHash<QString, QString> table = [] {
        const std::pair<const char*, const char*> rows[] = {
            {"dart", "dart"},
            {"js", "javascript"},
            {"jsx", "javascript"},
            {"ts", "typescript"},
            {"tsx", "typescript"},
            {"py", "python"},
            {"rb", "ruby"},
            {"php", "php"},
            {"java", "java"},
            {"kt", "kotlin"},
            {"swift", "swift"},
            {"go", "go"},
            {"rs", "rust"},
            {"c", "c"},
            {"h", "c"},
            {"cpp", "cpp"},
            {"hpp", "cpp"},
            {"cs", "csharp"},
            {"html", "xml"},
            {"htm", "xml"},
            {"css", "css"},
            {"scss", "scss"},
            {"sass", "scss"},
            {"less", "less"},
            {"json", "json"},
            {"xml", "xml"},
            {"yaml", "yaml"},
            {"yml", "yaml"},
            {"md", "markdown"},
            {"sql", "sql"},
            {"sh", "bash"},
            {"bash", "bash"},
            {"zsh", "bash"},
            {"env", "bash"},
            {"gitignore", "bash"},
            {"ps1", "powershell"},
            {"dockerfile", "dockerfile"},
            {"makefile", "makefile"},
            {"gradle", "gradle"},
            {"ini", "ini"},
            {"conf", "ini"},
            {"toml", "ini"},
            {"htaccess", "apache"},
            {"nginx", "nginx"},
        };
        QHash<QString, QString> t;
        // A key listed twice would keep the language of its later row, as insert replaces the
        // value.
        for (const auto& [key, language] : rows)
            t.insert(QString::fromLatin1(key), QString::fromLatin1(language));
        return t;
    }();
    return table;
}

// C-like languages without a lexer of their own: the C++ lexer knows their
// comments, strings and numbers; their keywords come from here.
class CLikeLexer : public QsciLexerCPP
{
public:
    // Keeps the two pointers without copying the words, so both lists must outlive the lexer; the
    // factories below pass string literals.
    CLikeLexer(const char* keywords, const char* types, QObject* parent)
        : QsciLexerCPP(parent), m_keywords(keywords), m_types(types)
    {
    }
    // Set 1 holds the keywords and set 2 the type names. QsciLexerCPP describes the second set as
    // secondary keywords, which tokenClassOf turns into "type", so the two get different colours.
    const char* keywords(int set) const override
    {
        if (set == 1)
            return m_keywords;
        if (set == 2)
            return m_types;
        // Null means no words for the set, which also keeps the C++ words of the base class out of
        // these languages.
        return nullptr;
    }

private:
    const char* m_keywords;
    const char* m_types;
};

// Swaps the main keyword list of the JavaScript lexer for one with TypeScript's words, such as
// interface, keyof and readonly; comments, strings and numbers are handled as in JavaScript.
class TypeScriptLexer : public QsciLexerJavaScript
{
public:
    using QsciLexerJavaScript::QsciLexerJavaScript;
    const char* keywords(int set) const override
    {
        // The pieces join into one literal, so each but the last must end in a space: without it
        // "from" and "function" would become "fromfunction" and neither would be recognised. The
        // same holds for the other split lists below.
        if (set == 1)
            return "abstract any as async await boolean break case catch class const constructor continue "
                   "debugger declare default delete do else enum export extends false finally for from "
                   "function "
                   "get if implements import in infer instanceof interface is keyof let module namespace "
                   "never new "
                   "null number object of private protected public readonly return set static string super "
                   "switch "
                   "symbol this throw true try type typeof undefined unique unknown var void while with "
                   "yield";
        return QsciLexerJavaScript::keywords(set);
    }
};

// Treats a Dockerfile as a shell script, which gives it # comments, quoted strings and variables.
// The list holds the instructions in capitals, plus the shell words that can follow RUN.
class DockerfileLexer : public QsciLexerBash
{
public:
    using QsciLexerBash::QsciLexerBash;
    const char* keywords(int set) const override
    {
        if (set == 1)
            return "FROM AS RUN CMD LABEL MAINTAINER EXPOSE ENV ADD COPY ENTRYPOINT VOLUME USER WORKDIR ARG "
                   "ONBUILD STOPSIGNAL HEALTHCHECK SHELL "
                   "if then else elif fi case esac for while until do done in function select";
        return QsciLexerBash::keywords(set);
    }
};

// A lexer of the Scintilla library that QScintilla has no class for: its
// style numbers are described here so that the theme can colour them.
class ScintillaLexer : public QsciLexer
{
public:
    // The name, lexer name and word lists are kept as plain pointers and must outlive the lexer,
    // while the style map is moved in and owned.
    ScintillaLexer(const char* language, const char* lexerName, std::map<int, QString> styles,
                   const char* keywords, const char* secondary, QObject* parent)
        : QsciLexer(parent), m_language(language), m_lexerName(lexerName), m_styles(std::move(styles)),
          m_keywords(keywords), m_secondary(secondary)
    {
    }
    const char* language() const override { return m_language; }
    // The name under which Scintilla itself looks up the lexer, so it must match the library's
    // spelling; language() is only the readable name.
    const char* lexer() const override { return m_lexerName; }
    // An empty result tells QScintilla that the language has no such style. The text also picks
    // the colour through tokenClassOf, so rewording an entry can move its style to another class.
    QString description(int style) const override
    {
        const auto it = m_styles.find(style);
        return it == m_styles.end() ? QString() : it->second;
    }
    const char* keywords(int set) const override
    {
        // Sets count from 1, the main keywords first and the secondary words second; null stands
        // for a set without words.
        if (set == 1)
            return m_keywords;
        if (set == 2)
            return m_secondary;
        return nullptr;
    }

private:
    const char* m_language;
    const char* m_lexerName;
    std::map<int, QString> m_styles;
    const char* m_keywords;
    const char* m_secondary;
};

// The keys are the style numbers of Scintilla's Rust lexer and cannot be renumbered. Numbers left
// out, such as 8 to 12, have no description. "Secondary keywords" covers the type names of the
// second list and becomes the class "type", while "Macro function" matches "macro" first and
// becomes "keyword".
QsciLexer* rustLexer(QObject* parent)
{
    return new ScintillaLexer(
        "Rust", "rust",
        {{0, "Default"},
         {1, "Block comment"},
         {2, "Line comment"},
         {3, "Block doc comment"},
         {4, "Line doc comment"},
         {5, "Number"},
         {6, "Keyword"},
         {7, "Secondary keywords"},
         {13, "String"},
         {14, "Raw string"},
         {15, "Character"},
         {16, "Operator"},
         {17, "Identifier"},
         {18, "Lifetime"},
         {19, "Macro function"},
         {21, "Byte string"},
         {22, "Raw byte string"},
         {23, "Byte character"}},
        "as async await break const continue crate dyn else enum extern false fn for if impl in let loop "
        "match mod "
        "move mut pub ref return self Self static struct super trait true type unsafe use where while",
        "bool char f32 f64 i8 i16 i32 i64 i128 isize str u8 u16 u32 u64 u128 usize String Vec Option Result "
        "Box",
        parent);
}

// Both word lists must stay in lower case, so Get-ChildItem is listed as get-childitem. The second
// list belongs to style 9, whose "Built-in" wording gives cmdlets the class "type".
QsciLexer* powerShellLexer(QObject* parent)
{
    // The lexer compares lower-cased words.
    return new ScintillaLexer(
        "PowerShell", "powershell",
        {{0, "Default"},
         {1, "Comment"},
         {2, "String"},
         {3, "Character string"},
         {4, "Number"},
         {5, "Variable"},
         {6, "Operator"},
         {7, "Identifier"},
         {8, "Keyword"},
         {9, "Built-in cmdlet"},
         {10, "Built-in alias"},
         {11, "Function name"},
         {13, "Block comment"},
         {14, "Here string"},
         {15, "Here character string"},
         {16, "Comment doc keyword"}},
        "begin break catch class continue data do dynamicparam else elseif end enum exit filter finally for "
        "foreach from function if in param process return switch throw trap try until using while",
        "get-childitem get-content set-content get-item set-item new-item remove-item copy-item move-item "
        "write-host write-output write-error get-process start-process stop-process invoke-command "
        "invoke-webrequest select-object where-object foreach-object sort-object",
        parent);
}

// Scintilla calls its lexer for Apache configuration "conf". The first list holds directives in
// lower case, RewriteRule as rewriterule; the second holds values they take, such as on or
// granted.
QsciLexer* apacheLexer(QObject* parent)
{
    return new ScintillaLexer(
        "Apache", "conf",
        {{0, "Default"},
         {1, "Comment"},
         {2, "Number"},
         {3, "Identifier"},
         {4, "Extension"},
         {5, "Parameter"},
         {6, "String"},
         {7, "Operator"},
         {8, "IP address"},
         {9, "Directive keyword"}},
        "addcharset adddefaultcharset addhandler addtype addoutputfilterbytype alias allow allowoverride "
        "authname "
        "authtype authuserfile deny directoryindex documentroot errordocument expiresactive expiresbytype "
        "expiresdefault fileetag header options order php_flag php_value redirect redirectmatch require "
        "rewritebase rewritecond rewriteengine rewriterule satisfy serveralias servername setenv setenvif "
        "setoutputfilter",
        "all none on off granted denied", parent);
}

using LexerFactory = std::function<QsciLexer*(QObject*)>;

// Maps a language name to a function that makes a new lexer with the given parent, so no two
// callers share one. Several names lead to the same class: c and cpp both use the C++ lexer. HTML
// files come in as xml, since languageTable gives them that name.
const std::map<QString, LexerFactory>& lexerFactories()
{
    static const std::map<QString, LexerFactory> factories = {
        {"dart",
         [](QObject* p) -> QsciLexer* {
             // In each CLikeLexer entry the first list is the keywords and the second the built-in
             // type names. The order matters, as both are plain strings and a swap would still
             // compile.
             return new CLikeLexer(
                 "abstract as assert async await break case catch class const continue covariant default "
                 "deferred do dynamic else enum export extends extension external factory false final "
                 "finally for "
                 "get hide if implements import in interface is late library mixin new null on operator part "
                 "required rethrow return sealed set show static super switch sync this throw true try "
                 "typedef "
                 "var void when while with yield",
                 "bool double int num String List Map Set Future Stream Object Iterable", p);
         }},
        {"javascript", [](QObject* p) -> QsciLexer* { return new QsciLexerJavaScript(p); }},
        {"typescript", [](QObject* p) -> QsciLexer* { return new TypeScriptLexer(p); }},
        {"python", [](QObject* p) -> QsciLexer* { return new QsciLexerPython(p); }},
        {"ruby", [](QObject* p) -> QsciLexer* { return new QsciLexerRuby(p); }},
        // PHP code lives in <?php ... ?> blocks of an HTML page.
        {"php", [](QObject* p) -> QsciLexer* { return new QsciLexerHTML(p); }},
        {"java", [](QObject* p) -> QsciLexer* { return new QsciLexerJava(p); }},
        {"kotlin",
         [](QObject* p) -> QsciLexer* {
             // Words are matched without their context, so data or get is coloured as a keyword
             // even where Kotlin code uses it as an ordinary name.
             return new CLikeLexer(
                 "abstract annotation as break by catch class companion const constructor continue "
                 "crossinline "
                 "data do else enum external false final finally for fun get if import in infix init inline "
                 "inner "
                 "interface internal is lateinit noinline null object open operator out override package "
                 "private "
                 "protected public reified return sealed set super suspend this throw true try typealias val "
                 "var "
                 "vararg when where while",
                 "Any Boolean Byte Char Double Float Int Long Nothing Short String Unit List Map Set Array",
                 p);
         }},
        {"swift",
         [](QObject* p) -> QsciLexer* {
             // Matching respects case, which is why both self and Self are listed.
             return new CLikeLexer(
                 "actor as associatedtype async await break case catch class continue default defer deinit "
                 "do else "
                 "enum extension fallthrough false fileprivate final for func guard if import in init inout "
                 "internal is let mutating nil open operator override private protocol public repeat "
                 "rethrows "
                 "return self Self static struct subscript super switch throw throws true try typealias var "
                 "where "
                 "while",
                 "Any Bool Character Double Float Int String Void Array Dictionary Set Optional", p);
         }},
        {"go",
         [](QObject* p) -> QsciLexer* {
             // Constants such as iota, nil and true stand among the keywords, as the lexer has no
             // list of its own for them.
             return new CLikeLexer(
                 "break case chan const continue default defer else fallthrough false for func go goto if "
                 "import "
                 "interface iota map nil package range return select struct switch true type var",
                 "any bool byte complex64 complex128 error float32 float64 int int8 int16 int32 int64 rune "
                 "string "
                 "uint uint8 uint16 uint32 uint64 uintptr",
                 p);
         }},
        {"rust", rustLexer},
        {"c", [](QObject* p) -> QsciLexer* { return new QsciLexerCPP(p); }},
        {"cpp", [](QObject* p) -> QsciLexer* { return new QsciLexerCPP(p); }},
        {"csharp", [](QObject* p) -> QsciLexer* { return new QsciLexerCSharp(p); }},
        {"xml", [](QObject* p) -> QsciLexer* { return new QsciLexerXML(p); }},
        {"css", [](QObject* p) -> QsciLexer* { return new QsciLexerCSS(p); }},
        {"scss",
         [](QObject* p) -> QsciLexer* {
             // The CSS lexer reads SCSS only after this switch. Files ending in sass arrive here
             // as well, because languageTable maps them to scss.
             auto* lexer = new QsciLexerCSS(p);
             lexer->setSCSSLanguage(true);
             return lexer;
         }},
        {"less",
         [](QObject* p) -> QsciLexer* {
             // Same class as for SCSS, but with the Less switch; a plain css file gets neither.
             auto* lexer = new QsciLexerCSS(p);
             lexer->setLessLanguage(true);
             return lexer;
         }},
        {"json", [](QObject* p) -> QsciLexer* { return new QsciLexerJSON(p); }},
        {"yaml", [](QObject* p) -> QsciLexer* { return new QsciLexerYAML(p); }},
        {"markdown", [](QObject* p) -> QsciLexer* { return new QsciLexerMarkdown(p); }},
        {"sql", [](QObject* p) -> QsciLexer* { return new QsciLexerSQL(p); }},
        {"bash", [](QObject* p) -> QsciLexer* { return new QsciLexerBash(p); }},
        {"powershell", powerShellLexer},
        {"dockerfile", [](QObject* p) -> QsciLexer* { return new DockerfileLexer(p); }},
        {"makefile", [](QObject* p) -> QsciLexer* { return new QsciLexerMakefile(p); }},
        {"gradle",
         [](QObject* p) -> QsciLexer* {
             // Gradle scripts get Groovy's words, such as def and trait, on top of the C++ lexer.
             return new CLikeLexer(
                 "abstract as assert break case catch class def default do else enum extends false final "
                 "finally "
                 "for if implements import in instanceof interface new null package private protected public "
                 "return static super switch this throw throws trait true try var void while",
                 "boolean byte char double float int long short String List Map Object", p);
         }},
        {"ini", [](QObject* p) -> QsciLexer* { return new QsciLexerProperties(p); }},
        {"apache", apacheLexer},
    };
    return factories;
}

} // namespace

// Looks only at the end of the name: "App.TSX" gives the key "tsx" and so typescript. Expects a
// bare file name; in a path a dot in a folder name would count when the file itself has none.
// Returns no value for an unknown key.
std::optional<QString> CodeLanguage::forFileName(const QString& fileName)
{
    // Without a dot the whole name is the key, so "Makefile" becomes "makefile". In ".gitignore"
    // the dot is at 0 and the key is "gitignore". "Dockerfile.dev" gives "dev" and a name ending
    // in a dot gives an empty key; neither is in the table.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString key = (dot < 0 ? fileName : fileName.mid(dot + 1)).toLower();
    const auto it = languageTable().constFind(key);
    if (it == languageTable().constEnd())
        return std::nullopt;
    return *it;
}

// Expects a language name, not an extension: "javascript" is found and "js" is not. A name from
// languageTable can still be refused, as "nginx" is, which has no factory.
bool CodeLanguage::isSupported(const QString& language)
{
    return lexerFactories().contains(language);
}

// Returns a new lexer on each call, owned by the parent under Qt's rules; with a null parent the
// caller has to delete it. An unknown language gives null, so the result needs a check.
QsciLexer* CodeLanguage::createLexer(const QString& language, QObject* parent)
{
    const auto it = lexerFactories().find(language);
    return it == lexerFactories().end() ? nullptr : it->second(parent);
}

// Sorts the many style descriptions of the lexers into a few classes by searching for English
// words in them. A match anywhere in the text counts, so a short new word may also catch
// descriptions it was not meant for.
QString CodeLanguage::tokenClassOf(const QString& styleDescription)
{
    // First match wins: "Comment doc keyword" is a comment, "Double-quoted
    // f-string" a string, "JSON keyword" (true, false, null) a literal.
    static const std::pair<const char*, std::vector<const char*>> rules[] = {
        {"comment", {"comment", "inactive", "pod", "data section", "task marker"}},
        {"literal", {"json keyword", "ip address"}},
        {"number", {"number", "literal"}},
        {"string",
         {"string", "character", "regular expression", "here document", "backticks", "cdata",
          "escape sequence", "code", "link", "uuid", "iri"}},
        {"type", {"secondary", "global classes", "built-in", "typedef"}},
        {"keyword",
         {"keyword", "pre-processor", "preprocessor", "decorator", "directive", "@-rule", "important",
          "document delimiter", "section", "header", "media rule", "macro", "lifetime", "demoted",
          "special"}},
        {"class", {"class name", "module name"}},
        {"function", {"function", "method", "target"}},
        {"selector-id", {"id selector"}},
        {"selector-class", {"class selector", "pseudo"}},
        {"selector-tag", {"tag"}},
        {"attr", {"attribute", "property", "key", "assignment", "extension", "parameter"}},
        {"punctuation", {"operator", "punctuation"}},
        {"variable", {"variable", "identifier", "scalar", "reference", "global", "entity", "symbol"}},
    };
    // The words in the table are all lower case, so the description is lowered once and then
    // compared as it is.
    const QString d = styleDescription.toLower();
    // The order of the rows decides: "keyword" contains "key", so the keyword row must stay above
    // "attr", and "Secondary keywords" becomes "type" because that row precedes "keyword".
    for (const auto& [tokenClass, needles] : rules) {
        for (const char* needle : needles) {
            if (d.contains(QLatin1String(needle)))
                return QString::fromLatin1(tokenClass);
        }
    }
    // Descriptions that match nothing, such as "Default" or an empty one, fall back to the plain
    // text class.
    return QStringLiteral("root");
}

} // namespace quorvanth
