/*
 * Checks that visibleText makes control characters visible: NUL, tab, line breaks and DEL become
 * their Unicode control pictures, and others, such as the right-to-left override, become their
 * code point in angle brackets. Markup, accents and symbols pass through unchanged.
 */
#include "core/utils/visible_text.h"

#include <gtest/gtest.h>

using namespace quorvanth;

TEST(VisibleText, ControlsBecomeVisibleAndTheRestStays)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("report.txt"), QStringLiteral("report.txt")},
        {QStringLiteral("<b>bold</b> & café ✓"), QStringLiteral("<b>bold</b> & café ✓")},
        {QStringLiteral("a\nb\rc\td"), QStringLiteral("a␊b␍c␉d")},
        {QString(QChar(0)) + QStringLiteral("x") + QChar(0x7F), QStringLiteral("␀x␡")},
        {QStringLiteral("evil") + QChar(0x202E) + QStringLiteral("gpj.exe"),
         QStringLiteral("evil<U+202E>gpj.exe")},
        {QStringLiteral("x") + QChar(0x85) + QChar(0x2028) + QChar(0x2066),
         QStringLiteral("x<U+0085><U+2028><U+2066>")},
    };
    for (const auto& [raw, shown] : cases) {
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(visibleText(raw), shown);
    }
}
