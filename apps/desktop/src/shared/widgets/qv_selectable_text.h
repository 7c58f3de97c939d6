#pragma once

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_text_style.h"

#include <QTextEdit>
#include <QTextOption>

#include <functional>

namespace quorvanth {

// Plain text the user can select and copy, in a kit text style, wrapped to
// the width it is given (as tall as its lines need) and coloured by a
// palette role that follows the theme. Never interprets markup.
class QVSelectableText : public QTextEdit
{
    Q_OBJECT
public:
    using ColorRole = std::function<QColor(const QVColorsExtension&)>;

    // `wrap`: WrapAnywhere for hashes without spaces; WrapAtWordBoundaryOrAnywhere
    // for names, which break between words where they can.
    QVSelectableText(const QString& text, const QVTextStyle& style, QTextOption::WrapMode wrap,
                     ColorRole color, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void applyColor();

    QVTextStyle m_style;
    QTextOption::WrapMode m_wrap;
    ColorRole m_color;
};

} // namespace quorvanth
