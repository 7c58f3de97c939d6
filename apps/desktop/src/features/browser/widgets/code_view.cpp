/*
 * Wraps QScintilla's editor with the application's fonts, token colours and gutter, and gives
 * direct access to the document's bytes. setLanguage swaps the lexer and then calls applyTheme,
 * which repaints whatever lexer is current; a theme change takes the same path, so colours are set
 * in one place. setContent and each change in the number of lines lead to fitLineNumbers, which
 * widens the gutter when the line count gains a digit. Byte positions and lengths here are those
 * of Scintilla's UTF-8 buffer, not of a QString.
 */
#include "features/browser/widgets/code_view.h"

#include "core/theme/qv_colors.h"
#include "core/theme/qv_fonts.h"
#include "core/theme/qv_theme.h"
#include "features/browser/widgets/code_language.h"

#include <QFontMetrics>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace quorvanth {

namespace {

constexpr int kGutterWidth = 48;
constexpr int kFoldMarginWidth = 14;
constexpr int kTextFontPx = 13;
constexpr int kNumberFontPx = 12;
constexpr double kLineHeight = 1.5;

struct TokenColors
{
    QRgb light;
    QRgb dark;
};

// Built once, on first use. The "root" entry has to stay, because tokenColor falls back to it for
// classes that are not listed.
const QHash<QString, TokenColors>& tokenTheme()
{
    static const QHash<QString, TokenColors> theme = {
        {QStringLiteral("root"), {0xFF24292E, 0xFFF8F8F2}},
        {QStringLiteral("keyword"), {0xFFD73A49, 0xFFF92672}},
        {QStringLiteral("built_in"), {0xFF005CC5, 0xFF66D9EF}},
        {QStringLiteral("type"), {0xFF005CC5, 0xFF66D9EF}},
        {QStringLiteral("literal"), {0xFF005CC5, 0xFFAE81FF}},
        {QStringLiteral("number"), {0xFF005CC5, 0xFFAE81FF}},
        {QStringLiteral("string"), {0xFF032F62, 0xFFE6DB74}},
        {QStringLiteral("comment"), {0xFF6A737D, 0xFF75715E}},
        {QStringLiteral("class"), {0xFF6F42C1, 0xFFA6E22E}},
        {QStringLiteral("function"), {0xFF6F42C1, 0xFFA6E22E}},
        {QStringLiteral("variable"), {0xFF24292E, 0xFFF8F8F2}},
        {QStringLiteral("punctuation"), {0xFF24292E, 0xFFF8F8F2}},
        {QStringLiteral("tag"), {0xFF22863A, 0xFFF92672}},
        {QStringLiteral("selector-tag"), {0xFF22863A, 0xFFF92672}},
        {QStringLiteral("attr"), {0xFF6F42C1, 0xFFA6E22E}},
        {QStringLiteral("attribute"), {0xFF6F42C1, 0xFFA6E22E}},
        {QStringLiteral("selector-class"), {0xFF6F42C1, 0xFFA6E22E}},
        {QStringLiteral("selector-id"), {0xFF005CC5, 0xFF66D9EF}},
    };
    return theme;
}

// Scintilla sizes its fonts in points: the pixel size is turned into the
// points that give it on this screen.
QFont monoFont(const QWidget* widget, int pixelSize)
{
    QFont font = QVFonts::font(QStringLiteral("JetBrainsMono"));
    // On a 96 dpi screen 13 pixels become 13 * 72 / 96 = 9.75 points. A dpi of zero or less is
    // replaced by 96, which also keeps the division valid.
    const int dpi = widget->logicalDpiY() > 0 ? widget->logicalDpiY() : 96;
    font.setPointSizeF(pixelSize * 72.0 / dpi);
    return font;
}

} // namespace

CodeView::CodeView(QWidget* parent) : QsciScintilla(parent)
{
    setUtf8(true);
    setFrameShape(QFrame::NoFrame);
    setWrapMode(WrapNone);
    // Long lines scroll sideways as far as the longest line seen.
    SendScintilla(SCI_SETSCROLLWIDTH, 1);
    // Tracking only widens the scroll width, so it starts from 1; Scintilla's own default of 2000
    // pixels would let short lines scroll.
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 1);
    setTabWidth(4);
    setAutoIndent(true);
    setEolVisibility(false);

    setMarginType(0, NumberMargin);
    setMarginLineNumbers(0, true);
    setFolding(BoxedTreeFoldStyle, 1);
    setMarginWidth(1, kFoldMarginWidth);
    // The space between the gutter and the text.
    SendScintilla(SCI_SETMARGINLEFT, 0, 10);

    connect(this, &QsciScintilla::linesChanged, this, &CodeView::fitLineNumbers);
    connect(QVTheme::instance(), &QVTheme::changed, this, &CodeView::applyTheme);
    applyTheme();
}

// The new lexer is attached before the old one is deleted, so the editor never points at a dead
// lexer. An unsupported language yields no lexer, and m_language is then empty too, which keeps
// the two members in step.
void CodeView::setLanguage(const std::optional<QString>& language)
{
    QsciLexer* lexer = language ? CodeLanguage::createLexer(*language, this) : nullptr;
    setLexer(lexer);
    delete m_lexer;
    m_lexer = lexer;
    m_language = lexer ? language : std::nullopt;
    applyTheme();
}

void CodeView::setContent(const QString& text)
{
    setEolMode(eolModeFor(text));
    setText(text);
    // Has to follow setText, so that replacing the text leaves no undo step behind.
    SendScintilla(SCI_EMPTYUNDOBUFFER);
    fitLineNumbers();
}

// Scintilla's pointer is valid only until the document changes next, so the bytes are copied into
// the returned array.
QByteArray CodeView::utf8() const
{
    const long length = SendScintilla(SCI_GETLENGTH);
    const auto* data = reinterpret_cast<const char*>(SendScintilla(SCI_GETCHARACTERPOINTER));
    return QByteArray(data, length);
}

bool CodeView::hasUtf8(const QByteArray& utf8) const
{
    const long length = SendScintilla(SCI_GETLENGTH);
    if (length != utf8.size())
        return false;
    const auto* data = reinterpret_cast<const char*>(SendScintilla(SCI_GETCHARACTERPOINTER));
    // An empty document equals an empty array without a look at either pointer.
    return length == 0 || std::memcmp(data, utf8.constData(), size_t(length)) == 0;
}

int CodeView::lineCount() const
{
    const long length = SendScintilla(SCI_GETLENGTH);
    const auto* data = reinterpret_cast<const char*>(SendScintilla(SCI_GETCHARACTERPOINTER));
    return int(std::count(data, data + length, '\n')) + 1;
}

// The style byte at the position is looked up first, then that style's foreground. A value of
// 0x493AD7 gives red D7, green 3A and blue 49.
QColor CodeView::colorAt(int position) const
{
    const int style = int(SendScintilla(SCI_GETSTYLEAT, position));
    const long rgb = SendScintilla(SCI_STYLEGETFORE, style);
    // Scintilla keeps colours as 0xBBGGRR.
    return QColor(int(rgb & 0xFF), int((rgb >> 8) & 0xFF), int((rgb >> 16) & 0xFF));
}

QsciScintilla::EolMode CodeView::eolModeFor(QStringView text)
{
    qsizetype crlf = 0, lf = 0, cr = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                ++crlf;
                // Steps over the line feed of the pair, which would otherwise be counted again as
                // a lone one.
                ++i;
            } else {
                ++cr;
            }
        } else if (text[i] == u'\n') {
            ++lf;
        }
    }
    // Windows endings win ties: "a\r\nb\nc" counts one of each and gives EolWindows. Between lone
    // "\r" and "\n" a tie goes to EolUnix, as does a text without line ends.
    if (crlf > 0 && crlf >= lf && crlf >= cr)
        return EolWindows;
    if (cr > lf)
        return EolMac;
    return EolUnix;
}

int CodeView::lineCountOf(QStringView text)
{
    return int(text.count(u'\n')) + 1;
}

QColor CodeView::tokenColor(const QString& tokenClass, bool dark)
{
    const auto it = tokenTheme().constFind(tokenClass);
    const TokenColors colors =
        it == tokenTheme().constEnd() ? tokenTheme().value(QStringLiteral("root")) : *it;
    return QColor::fromRgba(dark ? colors.dark : colors.light);
}

QColor CodeView::backgroundColor(bool dark)
{
    return QColor::fromRgba(dark ? 0xFF1E1E1E : 0xFFFAFAFA);
}

void CodeView::setEndRoom(int pixels)
{
    m_endRoom = pixels;
    setViewportMargins(0, 0, 0, pixels);
}

// Can run at any time, with or without a lexer. With one, colours and fonts go through the lexer,
// since it sets the styles of the text; without one they are set on the editor itself.
void CodeView::applyTheme()
{
    const bool dark = QVTheme::isDark();
    const QColor background = backgroundColor(dark);
    // The end room lies outside the text's own area: the paper's colour.
    QPalette room = palette();
    room.setColor(QPalette::Window, background);
    setPalette(room);
    setAutoFillBackground(true);
    const QColor text = tokenColor(QStringLiteral("root"), dark);
    const QFont font = monoFont(this, kTextFontPx);

    if (m_lexer) {
        m_lexer->setDefaultFont(font);
        // Style -1 stands for all styles of the lexer.
        m_lexer->setFont(font, -1);
        m_lexer->setDefaultPaper(background);
        m_lexer->setPaper(background, -1);
        m_lexer->setDefaultColor(text);
        // The number of style bits gives the range to walk: 5 bits make 32 styles. Numbers with an
        // empty description are not used by the lexer and are skipped.
        const int styles = 1 << m_lexer->styleBitsNeeded();
        for (int style = 0; style < styles; ++style) {
            const QString description = m_lexer->description(style);
            if (!description.isEmpty())
                m_lexer->setColor(tokenColor(CodeLanguage::tokenClassOf(description), dark), style);
        }
    } else {
        setFont(font);
        setPaper(background);
        setColor(text);
    }
    setCaretForegroundColor(text);
    setSelectionBackgroundColor(dark ? QColor(0x49, 0x48, 0x3E) : QColor(0xC8, 0xE1, 0xFF));
    setSelectionForegroundColor(text);
    setMarginsBackgroundColor(background);
    setMarginsForegroundColor(QColor::fromRgb(dark ? 0x6E7681 : 0x6E7781));
    setMarginsFont(monoFont(this, kNumberFontPx));
    setFoldMarginColors(background, background);
    // The fold handles in the line-number colour, hollow on the background.
    for (unsigned long marker = SC_MARKNUM_FOLDEREND; marker <= SC_MARKNUM_FOLDEROPEN; ++marker) {
        // Scintilla fills a fold box with the marker's "fore" colour and draws its lines in
        // "back", hence the seemingly swapped colours.
        SendScintilla(SCI_MARKERSETFORE, marker, background);
        SendScintilla(SCI_MARKERSETBACK, marker, QColor::fromRgb(dark ? 0x6E7681 : 0x6E7781));
    }

    // Line height 1.5: the extra space split above and below the glyphs.
    const int extra = std::max(0, int(std::lround(kTextFontPx * kLineHeight)) - QFontMetrics(font).height());
    // 13 * 1.5 = 19.5 rounds to 20; with a font 17 pixels high 3 are left, 1 above and 2 below. A
    // font taller than 20 adds nothing.
    SendScintilla(SCI_SETEXTRAASCENT, extra / 2);
    SendScintilla(SCI_SETEXTRADESCENT, extra - extra / 2);
    // Clears the remembered digit count, because fitLineNumbers would otherwise return early and
    // keep a width measured before the fonts were set again.
    m_digits = 0;
    fitLineNumbers();
}

// Measures only when the digit count changes, for example from 99 to 100 lines, so most edits cost
// no font measuring.
void CodeView::fitLineNumbers()
{
    const int digits = int(std::to_string(std::max(1, lines())).size());
    if (digits == m_digits)
        return;
    m_digits = digits;
    // 48 pixels hold five digits and the fold handles; longer files widen it.
    const int numbers =
        QFontMetrics(monoFont(this, kNumberFontPx)).horizontalAdvance(QString(digits, u'9')) + 8;
    // At least 48 - 14 = 34 pixels, so that numbers and fold handles together fill the gutter.
    setMarginWidth(0, std::max(kGutterWidth - kFoldMarginWidth, numbers));
}

} // namespace quorvanth
