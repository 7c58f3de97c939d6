/*
 * Rewrites the text one UTF-16 unit at a time; characters outside the tested ranges, surrogate
 * halves included, pass through unchanged.
 */
#include "core/utils/visible_text.h"

namespace quorvanth {

namespace {

bool shownAsCodePoint(char16_t c)
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

} // namespace

QString visibleText(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // The symbols sit in the same order as the controls: a line feed, 0x0A, becomes U+240A.
        if (c < 0x20)
            shown += QChar(char16_t(0x2400 + c));
        else if (c == 0x7F)
            shown += QChar(char16_t(0x2421));
        else if (shownAsCodePoint(c))
            shown += QStringLiteral("<U+%1>").arg(int(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += ch;
    }
    return shown;
}

} // namespace quorvanth
