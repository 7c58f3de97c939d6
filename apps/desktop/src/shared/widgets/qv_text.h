#pragma once

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_text_style.h"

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
    // Wraps at word boundaries onto as many lines as needed.
    void setWordWrap(bool wrap);
    // Cuts a single line with an ellipsis when it does not fit.
    void setElide(bool elide);
    void setUpperCase(bool upper);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString shownText() const;
    int naturalWidth() const;
    int lineCount(int width) const;

    QString m_text;
    QVTextStyle m_style;
    ColorRole m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool m_wrap = false;
    bool m_elide = false;
    bool m_upper = false;
};

} // namespace quorvanth
