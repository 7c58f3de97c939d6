/*
 * Checks catalogue texts against each other, not against fixed wording, in each language of
 * kInterfaceLanguages. One table pairs keys and lists the languages where their texts coincide;
 * the other pairs a sentence with the label it has to quote. Both store Message entries, whose
 * function is called on whichever catalogue the running loop has looked up, so no row is bound to
 * a language. Rewording one text of a pair in a catalogue can therefore mean rewording its partner
 * as well, or changing the row.
 */
#include "l10n/app_localizations.h"

#include "l10n/interface_language.h"
#include "l10n/lookup_app_localizations.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace quorvanth {
namespace {

struct Message
{
    const char* key;
    // The lambdas made by MESSAGE capture nothing, which lets them convert to this plain pointer.
    // Sample arguments are therefore part of the row and cannot be supplied by the test.
    QString (*call)(const AppLocalizations&);
};

// A language that kInterfaceLanguages yields but this list lacks takes the EXPECT_NE branch below,
// so the two have to grow together. The definition must stay above kEqualTexts, which copies it
// while being initialised.
const QStringList kEverywhere = {"en", "es", "fr", "it", "ja", "nl", "pt", "zh"};

// clang-format off
// The member's name, for failure messages, and the member called with the given arguments.
#define MESSAGE(member, ...) Message{#member, [](const AppLocalizations& l) { return l.member(__VA_ARGS__); }}

// Separate keys whose texts are equal, in the languages listed and in no other.
const struct
{
    Message first;
    Message second;
    // Leaving a language out is a claim too: the row for fileProps_modified and
    // fileList_columnModified omits "ja", so those two Japanese texts must differ.
    QStringList equalIn;
} kEqualTexts[] = {
    {MESSAGE(dialog_deleteFile_message, "a \"b\".txt"), MESSAGE(dialog_deleteServer_message, "a \"b\".txt"), kEverywhere},
    {MESSAGE(common_errorMessage, "boom"), MESSAGE(settings_accountManagement_deleteError, "boom"), kEverywhere},
    {MESSAGE(auth_changePassword_title), MESSAGE(auth_changePassword_submit), kEverywhere},
    {MESSAGE(auth_changePassword_title), MESSAGE(settings_account_changePassword), kEverywhere},
    {MESSAGE(auth_recoverWithKey_recoveryKeyLabel), MESSAGE(auth_recoveryKey_label), kEverywhere},
    {MESSAGE(auth_recoverWithKey_recoveryKeyLabel), MESSAGE(settings_recoveryKey), kEverywhere},
    {MESSAGE(servers_addServer), MESSAGE(addServer_titleAdd), kEverywhere},
    {MESSAGE(addServer_titleEdit), MESSAGE(browser_editServer), kEverywhere},
    {MESSAGE(browser_context_download), MESSAGE(preview_download), kEverywhere},
    {MESSAGE(fileProps_size), MESSAGE(fileList_columnSize), kEverywhere},
    {MESSAGE(browser_servers), MESSAGE(servers_title), kEverywhere},
    {MESSAGE(browser_clearSearch), MESSAGE(common_clear), kEverywhere},
    {MESSAGE(editor_save), MESSAGE(common_save), kEverywhere},
    {MESSAGE(browser_connectionError), MESSAGE(nodejs_connectionError), kEverywhere},
    {MESSAGE(fileProps_modified), MESSAGE(fileList_columnModified), {"en", "es", "fr", "it", "nl", "pt", "zh"}},
    {MESSAGE(fileProps_modified), MESSAGE(editor_modified), {"en", "es", "fr", "it", "nl", "pt"}},
    {MESSAGE(fileList_columnModified), MESSAGE(editor_modified), {"en", "es", "fr", "it", "nl", "pt"}},
    {MESSAGE(fileProps_execute), MESSAGE(ssh_execute), {"en", "ja", "nl", "zh"}},
};

// Messages that name another key's label between the language's quotation marks.
const struct
{
    Message quoting;
    Message label;
} kQuotedLabels[] = {
    {MESSAGE(auth_forgotPassword_e2eeWarningBody), MESSAGE(auth_changePassword_title)},
    {MESSAGE(updater_downloadComplete), MESSAGE(updater_install)},
};
// clang-format on

#undef MESSAGE

// The quotation marks around a label in a sentence.
QString quoted(const QString& label, const QString& language)
{
    if (language == u"fr")
        return QStringLiteral("« ") + label + QStringLiteral(" »");
    if (language == u"ja")
        return QStringLiteral("「") + label + QStringLiteral("」");
    if (language == u"zh")
        return QStringLiteral("“") + label + QStringLiteral("”");
    // Fallback for the remaining codes; a new language with marks of its own needs a branch above.
    return QLatin1Char('"') + label + QLatin1Char('"');
}

TEST(CrossKeyEqualities, SeparateKeysShareTheirTextInTheLanguagesThatSaySo)
{
    for (QStringView code : kInterfaceLanguages) {
        const QString language = code.toString();
        const AppLocalizations& catalogue = lookupAppLocalizations(language);
        for (const auto& c : kEqualTexts) {
            const QString first = c.first.call(catalogue);
            const QString second = c.second.call(catalogue);
            if (c.equalIn.contains(language))
                EXPECT_EQ(first, second)
                    << qPrintable(language) << ' ' << c.first.key << " = " << c.second.key;
            else
                EXPECT_NE(first, second)
                    << qPrintable(language) << ' ' << c.first.key << " ≠ " << c.second.key;
        }
    }
}

TEST(CrossKeyEqualities, AMessageQuotesTheLabelItNames)
{
    for (QStringView code : kInterfaceLanguages) {
        const QString language = code.toString();
        const AppLocalizations& catalogue = lookupAppLocalizations(language);
        for (const auto& c : kQuotedLabels) {
            // The marks are part of the search: for the Japanese title パスワードを変更 the sentence must
            // contain 「パスワードを変更」, and the bare label would not be enough.
            const QString label = quoted(c.label.call(catalogue), language);
            EXPECT_TRUE(c.quoting.call(catalogue).contains(label))
                << qPrintable(language) << ' ' << c.quoting.key << " lacks " << qPrintable(label) << " ("
                << c.label.key << ")";
        }
    }
}

} // namespace
} // namespace quorvanth
