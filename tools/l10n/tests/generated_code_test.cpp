// The code the generator writes for the fixture in fixtures/valid: every character of a text survives
// the trip into C++, parameters land where each language puts them, and plain texts are static data.
#include "l10n/app_localizations.h"

#include <QString>
#include <gtest/gtest.h>
#include <ostream>

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the global
// namespace beside QString; inside quorvanth it would not be found. The quotes make leading and
// trailing spaces visible in a failure.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quorvanth {
namespace {

using namespace Qt::StringLiterals;

struct Case
{
    const char* what;
    QString actual;
    QString expected;
};

TEST(GeneratedCode, PlainTextsKeepEveryCharacter)
{
    const AppLocalizations& en = appLocalizationsEn();
    const Case cases[] = {
        {"escapes", en.t_escapes(),
         u"Quote \" backslash \\ tab\t, line\nbreak, bell\a, del\x7f, c1"_s + QChar(0x85) + u" end"_s},
        {"unicode", en.t_unicode(), u"é 「」：？ 😀 nbsp\u00a0 zwsp\u200b lsep\u2028 shy\u00ad bom\ufeff"_s},
        {"doubled braces", en.t_braces(), u"{literal} and } and {"_s},
        {"trailing backslash", en.t_trailingBackslash(), u"ends with \\"_s},
        {"edge spaces", en.t_spaces(), u"  padded  "_s},
        {"format markers", en.t_markers(), u"100% %1 %L1 ?\?= ?\?/ \\n"_s},
        {"other language", appLocalizationsJa().t_plain(), u"プレーンテキスト"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(GeneratedCode, ParametersLandWhereEachLanguagePutsThem)
{
    const AppLocalizations& en = appLocalizationsEn();
    // The arguments contain braces and % markers themselves and must come out untouched. Chained
    // QString::arg calls would fail the adjacent row: the inserted %2 would be taken as a
    // placeholder by the second call. The number 1234567 must appear without group separators.
    const Case cases[] = {
        {"between literal braces", en.p_mixed(u"a\"b"_s, 1234567), u"{a\"b} has 1234567 items"_s},
        {"reordered", appLocalizationsFr().p_mixed(u"x"_s, -3), u"-3 éléments dans « x »"_s},
        {"adjacent, markers kept", en.p_adjacent(u"%2"_s, u"{b}%1"_s), u"%2{b}%1"_s},
        {"alone", en.p_only(u" {name} "_s), u" {name} "_s},
        {"query before count", appLocalizationsJa().p_count(5, u"q"_s), u"「q」の5件の結果"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(GeneratedCode, PluralFormFollowsTheCataloguesLanguage)
{
    // Zero is the telling count: English uses the plural for it, French and Portuguese the
    // singular. A rule of one against the rest applied to all languages would fail the fr 0 and pt
    // 0 rows.
    const Case cases[] = {
        {"en 0", appLocalizationsEn().p_count(0, u"q"_s), u"0 results for \"q\""_s},
        {"en 1", appLocalizationsEn().p_count(1, u"q"_s), u"1 result for \"q\""_s},
        {"fr 0", appLocalizationsFr().p_count(0, u"q"_s), u"0 résultat pour « q »"_s},
        {"pt 0", appLocalizationsPt().p_count(0, u"q"_s), u"0 resultado para \"q\""_s},
        {"pt 2", appLocalizationsPt().p_count(2, u"q"_s), u"2 resultados para \"q\""_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
}

// Compares addresses, not text: equal characters in two separate buffers would not pass.
TEST(GeneratedCode, PlainTextsAreStaticData)
{
    const AppLocalizations& fr = appLocalizationsFr();
    EXPECT_EQ(fr.localeName(), u"fr"_s);
    // Two answers alive at once share their characters only when neither was built for the call.
    EXPECT_EQ(fr.t_plain().constData(), fr.t_plain().constData());
}

} // namespace
} // namespace quorvanth
