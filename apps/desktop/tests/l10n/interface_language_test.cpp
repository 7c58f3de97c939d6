/*
 * Runs a table of settings values and system language lists through resolveInterfaceLanguage and
 * compares each answer with the expected language code.
 */
#include "l10n/interface_language.h"

#include <gtest/gtest.h>

namespace quorvanth {
namespace {

TEST(InterfaceLanguage, SettingsChoiceThenSystemLanguagesThenEnglish)
{
    const struct
    {
        // Empty when nothing is chosen, which lets the system list decide.
        QString settings;
        // In order of preference: {"de-DE", "de", "it-IT", "en"} gives "it", since "it-IT" comes
        // before "en".
        QStringList system;
        QString expected;
    } cases[] = {
        {"ja", {"fr-FR", "fr"}, "ja"},
        {"pt_BR", {}, "pt"},
        {"zh-Hant", {"en-US"}, "zh"},
        // A chosen language without a catalogue shows English, not the system's language.
        {"de", {"fr-FR", "fr"}, "en"},
        {"", {"fr-CA", "fr", "en-US"}, "fr"},
        {"", {"de-DE", "de", "it-IT", "en"}, "it"},
        {"", {"zh-Hant-TW"}, "zh"},
        {"", {"de-DE", "de"}, "en"},
        {"", {"C"}, "en"},
        {"", {}, "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveInterfaceLanguage(c.settings, c.system), c.expected)
            << "settings " << qPrintable(c.settings) << ", system " << qPrintable(c.system.join(u','));
}

} // namespace
} // namespace quorvanth
