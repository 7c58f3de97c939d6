/*
 * Makes a rich text editor look and measure like a wrapped label whose text can still be selected.
 * The constructor strips the editor's frame, scroll bars and margins and applies the style;
 * applyColor() sets the palette once at the start and again on each theme change. Layouts get the
 * height from heightForWidth(), which lays the current text out in a separate document.
 */
#include "shared/widgets/qv_selectable_text.h"

#include "core/theme/qv_theme.h"

#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace quorvanth {

QVSelectableText::QVSelectableText(const QString& text, const QVTextStyle& style, QTextOption::WrapMode wrap,
                                   ColorRole color, QWidget* parent)
    : QTextEdit(parent), m_style(style), m_wrap(wrap), m_color(std::move(color))
{
    setAcceptRichText(false);
    setPlainText(text);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(m_wrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    // The app's style sheet dresses text editors as inputs; this one is text.
    const QFont font = m_style.font();
    setStyleSheet(
        QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0px; margin: 0px;"
                       " font-family: \"%1\"; font-size: %2px; font-weight: %3; }")
            .arg(font.family())
            .arg(m_style.size)
            .arg(m_style.weight));
    setFont(font);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    applyColor();
    // With this widget as the context object, Qt drops the connection when the widget is
    // destroyed.
    connect(QVTheme::instance(), &QVTheme::changed, this, [this] { applyColor(); });
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void QVSelectableText::applyColor()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, m_color(QVColorsExtension::current()));
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
}

int QVSelectableText::heightForWidth(int width) const
{
    // Measured in a document of its own, so the one on screen keeps its width. Font, margin and
    // wrap mode must match the constructor's, or the height would not fit the lines shown.
    QTextDocument doc;
    doc.setDefaultFont(font());
    doc.setDocumentMargin(0);
    QTextOption option;
    option.setWrapMode(m_wrap);
    doc.setDefaultTextOption(option);
    doc.setPlainText(toPlainText());
    // QTextDocument takes a negative width as no limit at all, so the width is kept at 1 or more.
    doc.setTextWidth(std::max(width, 1));
    return std::max(int(std::ceil(doc.size().height())), m_style.lineHeight());
}

QSize QVSelectableText::sizeHint() const
{
    return {240, heightForWidth(240)};
}

QSize QVSelectableText::minimumSizeHint() const
{
    return {40, m_style.lineHeight()};
}

} // namespace quorvanth
