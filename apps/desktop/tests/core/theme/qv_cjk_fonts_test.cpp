#include "core/theme/qv_typography.h"
#include "l10n/app_localizations.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// The families that actually draw `text` in the kit's body style.
QStringList drawingFamilies(const QString& text)
{
    QTextLayout layout(text, QVTypography::bodyMedium().font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns())
        families << run.rawFont().familyName();
    return families;
}

} // namespace

// Japanese and Chinese texts are drawn with Noto CJK (not as empty boxes),
// in the cut of the interface language (also after a switch), while Latin
// text stays in Inter.
TEST(QVCjkFontsTest, HanTakesTheInterfaceLanguagesCutAndLatinStaysInInter)
{
    const struct
    {
        const AppLocalizations& (*catalogue)();
        const char* text;
        const char* family;
    } cases[] = {
        {appLocalizationsJa, "ようこそ", "Noto Sans CJK JP"},
        {appLocalizationsJa, "転送", "Noto Sans CJK JP"},
        {appLocalizationsZh, "传输", "Noto Sans CJK SC"},
        {appLocalizationsZh, "Quorvanth", "Inter"},
        // Back to Japanese after Chinese texts were drawn.
        {appLocalizationsJa, "伝送", "Noto Sans CJK JP"},
    };
    for (const auto& c : cases) {
        AppLocalizations::setCurrent(c.catalogue());
        SCOPED_TRACE(::testing::Message() << c.catalogue().localeName().toStdString() << ' ' << c.text);
        EXPECT_EQ(drawingFamilies(QString::fromUtf8(c.text)), QStringList{QLatin1String(c.family)});
    }
    AppLocalizations::setCurrent(appLocalizationsEn());
}
