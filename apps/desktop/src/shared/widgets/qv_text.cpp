/*
 * Measures and draws plain text with one shared line breaker, so the height a layout is told
 * agrees with what is painted. Line counts of wrapped text and the painted lines both come from
 * layoutLines(), which applies the wrap settings to a layout of shownText(). Line feeds become
 * line separators first, because QTextLayout breaks at those. A change that affects the size must
 * be followed by updateGeometry(), or the parent layout keeps the old measurements.
 */
#include "shared/widgets/qv_text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>

namespace quorvanth {

QVText::QVText(const QString& text, const QVTextStyle& style, ColorRole color, QWidget* parent)
    : QWidget(parent), m_text(text), m_style(style), m_color(std::move(color))
{
    setFont(m_style.font());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void QVText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

void QVText::setTextStyle(const QVTextStyle& style)
{
    m_style = style;
    setFont(m_style.font());
    updateGeometry();
    update();
}

void QVText::setColorRole(ColorRole color)
{
    m_color = std::move(color);
    update();
}

QColor QVText::color() const
{
    // The role wins over a colour fixed in the style, and the palette is the last resort when
    // neither is set.
    if (m_color)
        return m_color(QVColorsExtension::of(this));
    if (m_style.color)
        return *m_style.color;
    return palette().color(QPalette::WindowText);
}

void QVText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void QVText::setWordWrap(bool wrap)
{
    m_wrap = wrap;
    // Keeps the policy's flag in step with hasHeightForWidth(), which returns m_wrap.
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    updateGeometry();
}

void QVText::setHeightFollowsLines()
{
    QSizePolicy policy = sizePolicy();
    // The constructor's Fixed policy would hold the widget to the height of its size hint;
    // Preferred lets a layout give it the height for its actual width.
    policy.setVerticalPolicy(QSizePolicy::Preferred);
    setSizePolicy(policy);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void QVText::setElide(bool elide)
{
    m_elide = elide;
    // Ignored lets a layout make the widget narrower than its text, which is when the ellipsis is
    // needed.
    if (elide)
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    updateGeometry();
}

void QVText::setUpperCase(bool upper)
{
    m_upper = upper;
    updateGeometry();
    update();
}

QString QVText::shownText() const
{
    return m_upper ? m_text.toUpper() : m_text;
}

void QVText::setWrapBetweenWordsOnly(bool wordsOnly)
{
    m_wordsOnly = wordsOnly;
    // Turning the option on also turns wrapping on; turning it off leaves wrapping as it is.
    setWordWrap(wordsOnly || m_wrap);
}

int QVText::naturalWidth() const
{
    // Measured by the same text layout that draws it: font metrics alone can
    // come out a fraction narrower, and a label given exactly that width
    // would break its last word.
    QTextLayout layout(QString(shownText()).replace(QLatin1Char('\n'), QChar::LineSeparator), font());
    qreal widest = 0;
    // The -1 asks for no wrapping and also prevents endless recursion: with wrapping on,
    // layoutLines() calls naturalWidth() for any width of 0 or more.
    for (const QTextLine& line : layoutLines(layout, -1))
        widest = std::max(widest, line.naturalTextWidth());
    return int(std::ceil(widest));
}

int QVText::longestWordWidth() const
{
    const QString text = shownText();
    const QFontMetricsF fm(font());
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    qreal widest = 0;
    qsizetype start = 0;
    // Steps through the places where a line may break, so "Sign in" gives "Sign " and "in".
    // Trimming drops the space, which needs no room at a line's end.
    for (qsizetype end = breaks.toNextBoundary(); end != -1; end = breaks.toNextBoundary()) {
        widest = std::max(widest, fm.horizontalAdvance(text.mid(start, end - start).trimmed()));
        start = end;
    }
    return int(std::ceil(widest));
}

namespace {

// Lays out every line at `width`, but line `narrowed` (when not -1) at
// `narrowedWidth`.
QList<QTextLine> breakLines(QTextLayout& layout, qreal width, qsizetype narrowed = -1,
                            qreal narrowedWidth = 0)
{
    // Lines can be created only between beginLayout() and endLayout(). The returned lines refer to
    // the layout's data: the layout must outlive them, and breaking it again makes an earlier list
    // useless.
    layout.beginLayout();
    QList<QTextLine> lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The line is appended after this, so lines.size() is still its own index; the default -1
        // matches no line.
        line.setLineWidth(lines.size() == narrowed ? narrowedWidth : width);
        lines.append(line);
    }
    layout.endLayout();
    return lines;
}

// The number of visible characters (graphemes, spaces left out) on a line.
int visibleCharacters(const QString& text, const QTextLine& line)
{
    const QString shown = text.mid(line.textStart(), line.textLength()).trimmed();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, shown);
    int count = 0;
    // The finder returns -1 past the end, which stops the loop. An empty line gives 0, and a
    // letter with a combining accent counts once.
    while (graphemes.toNextBoundary() > 0)
        ++count;
    return count;
}

} // namespace

QList<QTextLine> QVText::layoutLines(QTextLayout& layout, qreal width) const
{
    // A text that fits whole is never wrapped; a negative width means no wrapping at all.
    const bool wrap = m_wrap && width >= 0 && width < naturalWidth();
    QTextOption option;
    option.setWrapMode(!wrap         ? QTextOption::NoWrap
                       : m_wordsOnly ? QTextOption::WordWrap
                                     : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Without wrapping the line is made so wide that it ends at a separator; with wrapping it gets
    // at least 1.
    const qreal lineWidth = wrap ? std::max<qreal>(1, width) : 1e6;
    QList<QTextLine> lines = breakLines(layout, lineWidth);
    const QString& text = layout.text();
    if (!wrap || lines.size() < 2 || visibleCharacters(text, lines.last()) > 1)
        return lines;
    // Never one character alone on the last line (Japanese breaks between
    // any two characters): the line before it breaks one place earlier,
    // unless that would cut it to nothing or add a line.
    const qsizetype before = lines.size() - 2;
    const qsizetype count = lines.size();
    // Half a unit less than the line's natural width pushes its last piece down. Eleven Japanese
    // characters at five to a line first break as 5, 5, 1 and then as 5, 4, 2.
    lines = breakLines(layout, lineWidth, before, lines[before].naturalTextWidth() - 0.5);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    // The new break is kept only where a line may properly break; a narrower line could otherwise
    // have been split inside a word.
    breaks.setPosition(lines[before].textStart() + lines[before].textLength());
    if (lines.size() == count && visibleCharacters(text, lines[before]) > 0 &&
        visibleCharacters(text, lines.last()) > 1 && breaks.isAtBoundary())
        return lines;
    // The layout now holds the rejected attempt, so the plain breaking has to be done again.
    return breakLines(layout, lineWidth);
}

int QVText::lineCount(int width) const
{
    const QString text = shownText();
    // Unwrapped text has one line more than it has line feeds, so "a\nb" gives 2 and an empty text
    // still gives 1.
    if (!m_wrap)
        return std::max<int>(1, int(text.count(QLatin1Char('\n'))) + 1);
    QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), font());
    return std::max<int>(1, int(layoutLines(layout, width).size()));
}

QStringList QVText::shownLines() const
{
    const QString text = QString(shownText()).replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QStringList out;
    // The same width choice as in paintEvent(), so the strings match the painted lines.
    for (const QTextLine& line : layoutLines(layout, m_wrap ? width() : -1))
        out << text.mid(line.textStart(), line.textLength());
    return out;
}

QSize QVText::sizeHint() const
{
    // Wrapped text capped in width asks for the lines it needs there.
    const int width = m_wrap ? std::min(naturalWidth(), maximumWidth()) : naturalWidth();
    return {width, lineCount(width) * m_style.lineHeight()};
}

QSize QVText::minimumSizeHint() const
{
    // Tested before m_wrap, which is on as well in this mode and would allow a width of 0,
    // narrower than the longest word.
    if (m_wordsOnly)
        return {std::min(longestWordWidth(), maximumWidth()), m_style.lineHeight()};
    if (m_elide || m_wrap)
        return {0, m_style.lineHeight()};
    return sizeHint();
}

int QVText::heightForWidth(int width) const
{
    // Layouts may offer more than the maximum width; the text never takes it.
    return lineCount(std::min(width, maximumWidth())) * m_style.lineHeight();
}

void QVText::changeEvent(QEvent* event)
{
    // The fallback for Han characters follows the interface language.
    if (event->type() == QEvent::LanguageChange) {
        setFont(m_style.font());
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void QVText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(color());
    p.setFont(font());
    const int lineHeight = m_style.lineHeight();
    const QString text = shownText();
    // With a line height of 20, an ascent of 12 and a descent of 3, the baseline lies (20 - 15) /
    // 2 + 12 = 14.5 below the top of its line.
    const QFontMetricsF fm(font());
    // Extra leading is split above and below each line.
    const qreal baselineOffset = (lineHeight - (fm.ascent() + fm.descent())) / 2 + fm.ascent();

    QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), font());
    const QList<QTextLine> lines = layoutLines(layout, m_wrap ? width() : -1);

    const int blockHeight = int(lines.size()) * lineHeight;
    qreal top = 0;
    if (m_alignment & Qt::AlignVCenter)
        top = (height() - blockHeight) / 2.0;
    else if (m_alignment & Qt::AlignBottom)
        top = height() - blockHeight;

    // The shortened string is not the one in the layout, so it is measured and drawn directly
    // instead of through the lines.
    if (m_elide && !m_wrap && naturalWidth() > width()) {
        const QString elided = fm.elidedText(text, Qt::ElideRight, width());
        const qreal w = fm.horizontalAdvance(elided);
        const qreal x = (m_alignment & Qt::AlignHCenter) ? (width() - w) / 2
                        : (m_alignment & Qt::AlignRight) ? width() - w
                                                         : 0;
        p.drawText(QPointF(x, top + baselineOffset), elided);
        return;
    }
    for (int i = 0; i < lines.size(); ++i) {
        const QTextLine& line = lines[i];
        const qreal w = line.naturalTextWidth();
        qreal x = 0;
        if (m_alignment & Qt::AlignHCenter)
            x = (width() - w) / 2;
        else if (m_alignment & Qt::AlignRight)
            x = width() - w;
        // The lines were given no position when they were broken, so each one's place is worked
        // out here from its index. draw() expects the top of the line, hence the ascent taken off
        // the baseline.
        const qreal baseline = top + i * lineHeight + baselineOffset;
        line.draw(&p, QPointF(x - line.x(), baseline - line.ascent()));
    }
}

} // namespace quorvanth
