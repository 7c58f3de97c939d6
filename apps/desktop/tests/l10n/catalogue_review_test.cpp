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
     {"browser_connect", "transfers_status_connecting"},
     "signing in to the account is « S'identifier », not connecting to a server"},
    {"ja", "展開", {"browser_expand"}, "extracting is 解凍; 展開 is expanding a folder"},
    {"ja", "端末", {"trust_unknownHostBody"}, "one word for device: デバイス"},
    {"pt", "[Dd]escarga", {}, "the noun is « download »"},
    {"zh",
     "\"",
     {"dialog_deleteFile_message", "dialog_deleteServer_message", "browser_resultsFor", "router_deleted",
      "router_extractSuccess", "router_renamedTo"},
     "Chinese quotes are “ ”"},
};

TEST(CatalogueReview, ReviewedWordingDoesNotComeBack)
{
    for (QStringView language : kInterfaceLanguages) {
        if (language == u"en")
            continue;
        l10n_testing::forEachMessage(
            lookupAppLocalizations(language.toString()), QStringLiteral("x"), 2,
            [&](const l10n_testing::MessageCall& call) {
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
    }
}

} // namespace
} // namespace quorvanth
