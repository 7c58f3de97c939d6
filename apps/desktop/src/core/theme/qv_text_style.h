#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

namespace quorvanth {

// One text style of the kit. Without a colour it inherits the colour of
// where it is used (a button's foreground, a label's role).
struct QVTextStyle
{
    QString family;                     // "Inter" or "JetBrainsMono"
    int size = 14;                      // logical pixels
    int weight = 400;                   // 100..900
    std::optional<qreal> letterSpacing; // logical pixels; none: the font's own
    qreal height = 1.0;                 // line height as a multiple of the size
    std::optional<QColor> color;

    QVTextStyle withColor(const QColor& c) const
    {
        QVTextStyle s = *this;
        s.color = c;
        return s;
    }
    // The font of this style, with a fallback chain that always resolves.
    QFont font() const;
    // The height of one line, in whole logical pixels.
    int lineHeight() const { return qRound(size * height); }
};

} // namespace quorvanth
