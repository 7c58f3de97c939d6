#pragma once

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_text_style.h"

#include <QTextLayout>
#include <QWidget>

#include <functional>

namespace quorvanth {

// A piece of plain text in a kit text style: exact line height and letter
// spacing, a colour taken from the palette at paint time (so a theme change
// recolours it), optional wrapping or eliding. Never interprets markup.
class QVText : public QWidget
{
    Q_OBJECT
public:
    using ColorRole = std::function<QColor(const QVColorsExtension&)>;

    QVText(const QString& text, const QVTextStyle& style, ColorRole color, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    void setTextStyle(const QVTextStyle& style);
    const QVTextStyle& textStyle() const { return m_style; }
    void setColorRole(ColorRole color);
    QColor color() const;
    void setAlignment(Qt::Alignment alignment);
    // Wraps onto as many lines as needed, only when the whole text does not
    // fit: between words, and inside a word only when that word alone is
    // wider than the text's room.
    void setWordWrap(bool wrap);
    // For a wrapped text that a layout places among others: takes the height
    // of every line it wraps onto (not the one line of its size hint) and
    // draws from the top.
    void setHeightFollowsLines();
    // For button labels: wraps like setWordWrap but never inside a word, and
    // asks layouts for at least the width of its longest word.
    void setWrapBetweenWordsOnly(bool wordsOnly);
    // Cuts a single line with an ellipsis when it does not fit.
    void setElide(bool elide);
    void setUpperCase(bool upper);

    // The text of each line as drawn at the current width.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString shownText() const;
    int naturalWidth() const;
    int longestWordWidth() const;
    // The lines of the text laid out `width` wide.
    QList<QTextLine> layoutLines(QTextLayout& layout, qreal width) const;
    int lineCount(int width) const;

    QString m_text;
    QVTextStyle m_style;
    ColorRole m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool m_wrap = false;
    bool m_wordsOnly = false;
    bool m_elide = false;
    bool m_upper = false;
};

// A text colour that follows the theme: one of its colours, picked anew on each change.
inline QVText::ColorRole colorRole(QColor (QVColorsExtension::*pick)() const)
{
    return [pick](const QVColorsExtension& c) { return (c.*pick)(); };
}

} // namespace quorvanth
