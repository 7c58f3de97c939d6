#include "l10n/app_localizations_test_support.h"
#include "l10n/interface_language.h"
#include "l10n/lookup_app_localizations.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorvanth {
namespace {

// Wording settled in a review of the catalogue. Each rule names the texts
// that keep the forbidden form because it is fixed for them (see
// given_texts_test.cpp); any other text with it is a slip back.
const struct
{
    const char* languages; // "*": every language but English, whose texts are all fixed
    const char* pattern;
    std::set<std::string> fixedKeys;
    const char* why;
} kRules[] = {
    {"*",
     "\\.\\.\\.",
     {"router_loading", "nodejs_scriptNameHint", "nodejs_restarting"},
     "one ellipsis character, not three full stops"},
    {"fr", "\"", {"browser_resultsFor"}, "French quotes are « »"},
    {"fr",
     "[^\\x{202F}][?!;]|[^\\x{202F}]: ",
     {"dialog_overwrite_message", "settings_updates_currentVersion", "trust_forgetConfirm",
      "browser_deleteSelectedConfirm", "fileProps_error", "ssh_consoleBanner", "nodejs_pid",
      "router_errorDeleting"},
     "a narrow no-break space before ? ! : ;"},
    {"fr",
     "Se connecter|Connexion…",
     {"browser_connect", "browser_welcomeMessageCompact", "transfers_status_connecting"},
     "signing in to the account is « S'identifier », not connecting to a server"},
    {"ja", "展開", {"browser_expand"}, "extracting is 解凍; 展開 is expanding a folder"},
    {"ja", "端末", {"trust_unknownHostBody"}, "one word for device: デバイス"},
    {"pt", "[Dd]escarga", {}, "the noun is « download »"},
    {"pt",
     "\\b([Aa]rquivos?|[Ss]enhas?|[Ss]alv[oa]s?|[Ss]alvar|[Ss]alve|[Dd]igite|[Dd]igitar|[Uu]suários?|[Tt]"
     "elas?|"
     "[Ee]xcluir|[Bb]aixar)\\b|[Vv]ocê",
     {},
     "European Portuguese: ficheiro, palavra-passe, guardar, introduzir, utilizador, ecrã, eliminar, "
     "transferir"},
    {"pt", "(?<![OoAa]s )(?<![Àà]s )\\b(seus|suas)\\b", {}, "European Portuguese: « os seus », « as suas »"},
    {"zh",
     "\"",
     {"dialog_deleteFile_message", "dialog_deleteServer_message", "browser_resultsFor", "router_deleted",
      "router_extractSuccess", "router_renamedTo"},
     "Chinese quotes are “ ”"},
};

// Every key of every language is reviewed, the keys added after the
// catalogue was first given as much as the given ones.
TEST(CatalogueReview, ReviewedWordingDoesNotComeBack)
{
    std::set<std::string> englishKeys;
    l10n_testing::forEachMessage(
        lookupAppLocalizations(QStringLiteral("en")), QStringLiteral("x"), 2,
        [&](const l10n_testing::MessageCall& call) { englishKeys.insert(call.key); });
    ASSERT_GE(englishKeys.size(), 600u);
    for (QStringView language : kInterfaceLanguages) {
        if (language == u"en")
            continue;
        std::set<std::string> reviewed;
        l10n_testing::forEachMessage(
            lookupAppLocalizations(language.toString()), QStringLiteral("x"), 2,
            [&](const l10n_testing::MessageCall& call) {
                reviewed.insert(call.key);
                for (const auto& rule : kRules) {
                    if (QLatin1String(rule.languages) != QLatin1String("*") &&
                        language != QLatin1String(rule.languages))
                        continue;
                    if (rule.fixedKeys.count(call.key))
                        continue;
                    EXPECT_FALSE(call.text.contains(QRegularExpression(QString::fromUtf8(rule.pattern))))
                        << qPrintable(language.toString()) << ' ' << call.key << ": " << rule.why << ": "
                        << qPrintable(call.text);
                }
            });
        EXPECT_EQ(reviewed, englishKeys) << qPrintable(language.toString());
    }
}

} // namespace
} // namespace quorvanth
