/*
 * Compares what the catalogues return with wording written out here, using three tables of similar
 * shape: a key for the failure message, a function that calls the member with sample arguments,
 * and the text to expect. The first table demands a whole text from one language, the second an
 * opening and a fragment, the third the same text from each interface language. Rows of the first
 * two carry their catalogue's accessor function, while the third table is run through
 * lookupAppLocalizations. The checks do not abort a test, so one run reports all the rows that
 * differ.
 */
#include "l10n/app_localizations.h"

#include "l10n/interface_language.h"
#include "l10n/lookup_app_localizations.h"

#include <gtest/gtest.h>

namespace quorvanth {
namespace {

using Catalogue = const AppLocalizations& (*)();
using Call = QString (*)(const AppLocalizations&);

// These are pointers to the accessor functions, not catalogues. Filling the tables therefore asks
// for no catalogue during static initialisation; one is fetched when a test calls the pointer. A
// new language needs a name here before it can have rows in the first two tables.
constexpr Catalogue en = appLocalizationsEn, es = appLocalizationsEs, fr = appLocalizationsFr,
                    it = appLocalizationsIt, ja = appLocalizationsJa, nl = appLocalizationsNl,
                    pt = appLocalizationsPt, zh = appLocalizationsZh;

// clang-format off
// The member's name, for failure messages, and the member called with the given arguments.
#define CALL(member, ...) #member, [](const AppLocalizations& l) { return l.member(__VA_ARGS__); }

// Texts that are fixed for a language rather than ours to word: they must come back exactly, with
// the sample arguments in place. The English rows are the awkward cases: empty and quoted arguments,
// counts that keep their plural word, blank lines.
const struct
{
    Catalogue catalogue;
    // CALL expands to two initialisers with a comma between them, the member's name and the
    // lambda. This field and the next must stay adjacent and in this order, here and in the two
    // tables below, or the rows no longer compile.
    const char* key;
    // Arguments follow the member's parameter order, which need not be the order in the text.
    // browser_resultsFor takes the count first, so (2, "abc") gives "2 résultats pour "abc"" in
    // French, but the Chinese text puts the query first and the count after it: "abc" 的 2 个结果.
    // Rows like these would show two arguments being swapped in a translation.
    Call call;
    // Counts show where each language draws the line for its plural: for 0, browser_resultsFor
    // expects "0 results" in English, but the singular "0 résultat" in French and "0 resultado" in
    // Portuguese. Numbers appear without group separators, as in "1234 lines" and "1000000
    // resultados". Text arguments go in unescaped, so the file name a "b".txt keeps its inner
    // quotes even inside a quoted sentence.
    const char* expected;
} kGivenTexts[] = {
    // English
    {en, CALL(common_errorMessage, ""), "Error: "},
    {en, CALL(time_dayAgo, 3), "3d ago"},
    {en, CALL(dialog_deleteServer_messageWithWarning, "Prod"), "Are you sure you want to delete \"Prod\"?\n\nThis action cannot be undone."},
    {en, CALL(dialog_overwrite_message, "a \"b\".txt"), "\"a \"b\".txt\" already exists in this folder. Do you want to replace it?"},
    {en, CALL(settings_sync_daysAgo, 1), "1 days ago"},
    {en, CALL(settings_updates_currentVersion, "0.1.0"), "Current version: 0.1.0"},
    {en, CALL(transfers_status_retryWaiting, 2, 3), "Retrying (2/3)"},
    {en, CALL(servers_lastConnected, ""), "Last connected: "},
    {en, CALL(trust_forgetConfirm, "example.com:22"), "Forget example.com:22? The next connection will ask you again."},
    {en, CALL(browser_deleteSelectedConfirm, 1), "Delete 1 selected items?"},
    {en, CALL(browser_resultsFor, 0, "abc"), "0 results for \"abc\""},
    {en, CALL(browser_resultsFor, 1, "abc"), "1 result for \"abc\""},
    {en, CALL(editor_linesCount, 1234), "1234 lines"},
    {en, CALL(ssh_consoleBanner, "root", "example.com", 22), "--- SSH Console: root@example.com:22 ---"},
    {en, CALL(nodejs_stopProcess_message, "api"), "Are you sure you want to stop \"api\"?"},
    {en, CALL(router_fileTooLargeToPreview, 10), "File is too large to preview (max 10 MB)"},
    // Spanish
    {es, CALL(time_dayAgo, 3), "Hace 3d"},
    {es, CALL(time_hourAgo, 3), "Hace 3h"},
    {es, CALL(time_minuteAgo, 3), "Hace 3m"},
    {es, CALL(settings_sync_daysAgo, 3), "Hace 3 días"},
    {es, CALL(settings_sync_hoursAgo, 3), "Hace 3 horas"},
    {es, CALL(settings_sync_minutesAgo, 3), "Hace 3 min"},
    {es, CALL(protocol_auto), "AUTO"},
    {es, CALL(protocol_sftp_desc), "Secure Shell"},
    {es, CALL(browser_deleteSelectedConfirm, 3), "¿Eliminar 3 elemento(s) seleccionado(s)?"},
    {es, CALL(browser_fileNameHint), "ejemplo.txt"},
    {es, CALL(browser_resultsFor, 0, "abc"), "0 resultados para \"abc\""},
    {es, CALL(browser_resultsFor, 1, "abc"), "1 resultado para \"abc\""},
    {es, CALL(browser_resultsFor, 1000000, "abc"), "1000000 resultados para \"abc\""},
    {es, CALL(browser_selectedCount, 3), "3 seleccionado(s)"},
    {es, CALL(fileProps_typeFileExt, "PDF"), "Archivo PDF"},
    {es, CALL(file_modifiedDaysAgo, 3), "Hace 3 días"},
    {es, CALL(nodejs_logsTitle, "api"), "Logs: api"},
    {es, CALL(nodejs_pid, 4242), "PID: 4242"},
    {es, CALL(nodejs_processNameHint), "mi-app"},
    {es, CALL(nodejs_workingDirHint), "/ruta/a/tu/proyecto"},
    // French
    {fr, CALL(time_dayAgo, 3), "Il y a 3j"},
    {fr, CALL(time_hourAgo, 3), "Il y a 3h"},
    {fr, CALL(time_minuteAgo, 3), "Il y a 3m"},
    {fr, CALL(dialog_overwrite_message, "a \"b\".txt"), "« a \"b\".txt » existe déjà dans ce dossier. Voulez-vous le remplacer ?"},
    {fr, CALL(settings_sync_daysAgo, 3), "Il y a 3 j"},
    {fr, CALL(settings_sync_hoursAgo, 3), "Il y a 3 h"},
    {fr, CALL(settings_sync_minutesAgo, 3), "Il y a 3 min"},
    {fr, CALL(settings_updates_currentVersion, "0.1.0"), "Version actuelle : 0.1.0"},
    {fr, CALL(protocol_auto), "AUTO"},
    {fr, CALL(trust_forgetConfirm, "example.com:22"), "Oublier example.com:22 ? La prochaine connexion vous redemandera."},
    {fr, CALL(browser_deleteSelectedConfirm, 3), "Supprimer 3 élément(s) sélectionné(s) ?"},
    {fr, CALL(browser_fileNameHint), "exemple.txt"},
    {fr, CALL(browser_newFolderMac), "Nouveau dossier (Cmd+Maj+N)"},
    {fr, CALL(browser_resultsFor, 0, "abc"), "0 résultat pour \"abc\""},
    {fr, CALL(browser_resultsFor, 2, "abc"), "2 résultats pour \"abc\""},
    {fr, CALL(fileProps_error, "boom"), "Erreur : boom"},
    {fr, CALL(fileProps_typeFileExt, "PDF"), "Fichier PDF"},
    {fr, CALL(file_modifiedDaysAgo, 3), "Il y a 3 jours"},
    {fr, CALL(ssh_consoleBanner, "root", "example.com", 22), "--- Console SSH : root@example.com:22 ---"},
    {fr, CALL(nodejs_pid, 4242), "PID : 4242"},
    {fr, CALL(nodejs_processNameHint), "mon-app"},
    {fr, CALL(nodejs_scriptPathHint), "/chemin/vers/script.js ou server.js"},
    {fr, CALL(nodejs_stopped, "api"), "api arrêté"},
    {fr, CALL(router_deleted, "api"), "« api » supprimé"},
    {fr, CALL(router_errorDeleting, "boom"), "Erreur de suppression : boom"},
    {fr, CALL(router_extractSuccess, "api"), "Archive « api » extraite avec succès"},
    {fr, CALL(router_fileTooLargeToPreview, 10), "Fichier trop volumineux pour la prévisualisation (max 10 Mo)"},
    {fr, CALL(router_renamedTo, "api"), "Renommé en « api »"},
    // Italian
    {it, CALL(time_dayAgo, 3), "3g fa"},
    {it, CALL(transfers_notify_failedBody, "a \"b\".txt"), "Impossibile trasferire a \"b\".txt"},
    {it, CALL(protocol_auto), "AUTO"},
    {it, CALL(protocol_sftp_desc), "Secure Shell"},
    {it, CALL(browser_deleteSelectedConfirm, 3), "Eliminare 3 elemento/i selezionato/i?"},
    {it, CALL(browser_fileNameHint), "esempio.txt"},
    {it, CALL(browser_resultsFor, 1, "abc"), "1 risultato per \"abc\""},
    {it, CALL(browser_resultsFor, 2, "abc"), "2 risultati per \"abc\""},
    {it, CALL(browser_selectedCount, 3), "3 selezionato/i"},
    {it, CALL(fileProps_typeFileExt, "PDF"), "File PDF"},
    {it, CALL(nodejs_pid, 4242), "PID: 4242"},
    {it, CALL(nodejs_processNameHint), "la-mia-app"},
    // Japanese
    {ja, CALL(welcome_title), "Quorvanthへようこそ"},
    {ja, CALL(time_dayAgo, 3), "3日前"},
    {ja, CALL(time_hourAgo, 3), "3時間前"},
    {ja, CALL(time_minuteAgo, 3), "3分前"},
    {ja, CALL(dialog_deleteFile_message, "a \"b\".txt"), "「a \"b\".txt」を削除してもよろしいですか？"},
    {ja, CALL(dialog_deleteFolder_message, "docs"), "フォルダ「docs」とその中身をすべて削除してもよろしいですか？"},
    {ja, CALL(dialog_deleteServer_message, "Prod"), "「Prod」を削除してもよろしいですか？"},
    {ja, CALL(dialog_deleteServer_messageWithWarning, "Prod"), "「Prod」を削除してもよろしいですか？\n\nこの操作は元に戻せません。"},
    {ja, CALL(dialog_overwrite_message, "a \"b\".txt"), "「a \"b\".txt」はこのフォルダに既に存在します。置き換えますか？"},
    {ja, CALL(settings_privacy_clearHistory), "履歴を消去"},
    {ja, CALL(settings_sync_daysAgo, 3), "3日前"},
    {ja, CALL(settings_sync_hoursAgo, 3), "3時間前"},
    {ja, CALL(settings_sync_minutesAgo, 3), "3分前"},
    {ja, CALL(settings_sync_pending, 3), "3件の保留中"},
    {ja, CALL(auth_changePassword_title), "パスワードを変更"},
    {ja, CALL(auth_forgotPassword_emailSentMessage, "x@example.com"), "x@example.comのアカウントが存在する場合、パスワードリセットリンクが送信されます。"},
    {ja, CALL(auth_login_emailHint), "name@example.com"},
    {ja, CALL(auth_login_title), "Quorvanthへようこそ"},
    {ja, CALL(updater_downloadComplete), "ダウンロード完了！「インストールして再起動」をクリックしてアップデートを適用してください。"},
    {ja, CALL(updater_install), "インストールして再起動"},
    {ja, CALL(transfers_status_retryWaiting, 2, 3), "再試行中（2/3）"},
    {ja, CALL(protocol_auto), "自動"},
    {ja, CALL(protocol_ftps_desc), "FTP over TLS"},
    {ja, CALL(trust_changedCertBody, "example.com:22"), "example.com:22 が提示した証明書は、以前に承認したものと異なります。更新された可能性もありますが、何者かが接続を傍受している可能性もあります。"},
    {ja, CALL(browser_fileNameHint), "example.txt"},
    {ja, CALL(browser_noFilesMatch, "abc"), "「abc」に一致するファイルはありません"},
    {ja, CALL(browser_resultsFor, 2, "abc"), "「abc」の2件の結果"},
    {ja, CALL(nodejs_pid, 4242), "PID: 4242"},
    {ja, CALL(nodejs_processNameHint), "my-app"},
    {ja, CALL(nodejs_restarting, "api"), "apiを再起動中..."},
    {ja, CALL(nodejs_stopProcess_message, "api"), "「api」を停止してもよろしいですか？"},
    {ja, CALL(nodejs_stopped, "api"), "apiを停止しました"},
    {ja, CALL(nodejs_workingDirHint), "/path/to/your/project"},
    {ja, CALL(router_deleted, "api"), "「api」を削除しました"},
    {ja, CALL(router_fileTooLargeToPreview, 10), "ファイルが大きすぎてプレビューできません（最大10 MB）"},
    {ja, CALL(router_loading, "api"), "apiを読み込み中..."},
    // Dutch
    {nl, CALL(time_hourAgo, 3), "3u geleden"},
    {nl, CALL(protocol_auto), "AUTO"},
    {nl, CALL(protocol_ftps_desc), "FTP over TLS"},
    {nl, CALL(protocol_sftp_desc), "Secure Shell"},
    {nl, CALL(trust_forgetConfirm, "example.com:22"), "example.com:22 vergeten? Bij de volgende verbinding wordt het opnieuw gevraagd."},
    {nl, CALL(browser_deleteSelectedConfirm, 3), "3 geselecteerd item(s) verwijderen?"},
    {nl, CALL(browser_fileNameHint), "voorbeeld.txt"},
    {nl, CALL(browser_resultsFor, 1, "abc"), "1 resultaat voor \"abc\""},
    {nl, CALL(browser_resultsFor, 2, "abc"), "2 resultaten voor \"abc\""},
    {nl, CALL(fileProps_typeFileExt, "PDF"), "PDF-bestand"},
    {nl, CALL(nodejs_logsTitle, "api"), "Logs: api"},
    {nl, CALL(nodejs_pid, 4242), "PID: 4242"},
    {nl, CALL(nodejs_processNameHint), "mijn-app"},
    {nl, CALL(nodejs_restarting, "api"), "api herstarten..."},
    {nl, CALL(nodejs_stopped, "api"), "api gestopt"},
    {nl, CALL(router_deleted, "api"), "\"api\" verwijderd"},
    {nl, CALL(router_loading, "api"), "api laden..."},
    // Portuguese
    {pt, CALL(time_dayAgo, 3), "Há 3d"},
    {pt, CALL(time_hourAgo, 3), "Há 3h"},
    {pt, CALL(time_minuteAgo, 3), "Há 3m"},
    {pt, CALL(settings_sync_daysAgo, 3), "Há 3 dias"},
    {pt, CALL(settings_sync_hoursAgo, 3), "Há 3 horas"},
    {pt, CALL(settings_sync_minutesAgo, 3), "Há 3 min"},
    {pt, CALL(transfers_notify_failedBody, "a \"b\".txt"), "Não foi possível transferir a \"b\".txt"},
    {pt, CALL(protocol_auto), "AUTO"},
    {pt, CALL(protocol_sftp_desc), "Secure Shell"},
    {pt, CALL(browser_fileNameHint), "exemplo.txt"},
    {pt, CALL(browser_resultsFor, 0, "abc"), "0 resultado para \"abc\""},
    {pt, CALL(browser_resultsFor, 2, "abc"), "2 resultados para \"abc\""},
    {pt, CALL(fileProps_typeFileExt, "PDF"), "Ficheiro PDF"},
    {pt, CALL(file_modifiedDaysAgo, 3), "Há 3 dias"},
    {pt, CALL(nodejs_pid, 4242), "PID: 4242"},
    {pt, CALL(nodejs_processNameHint), "meu-app"},
    {pt, CALL(nodejs_stopped, "api"), "api parado"},
    // Chinese
    {zh, CALL(time_dayAgo, 3), "3天前"},
    {zh, CALL(time_hourAgo, 3), "3小时前"},
    {zh, CALL(time_minuteAgo, 3), "3分钟前"},
    {zh, CALL(dialog_deleteFile_message, "a \"b\".txt"), "确定要删除 \"a \"b\".txt\" 吗？"},
    {zh, CALL(dialog_deleteServer_message, "Prod"), "确定要删除 \"Prod\" 吗？"},
    {zh, CALL(dialog_overwrite_message, "a \"b\".txt"), "“a \"b\".txt”已存在于此文件夹中。是否替换？"},
    {zh, CALL(settings_privacy_clearHistory), "清除历史记录"},
    {zh, CALL(settings_sync_daysAgo, 3), "3 天前"},
    {zh, CALL(settings_sync_hoursAgo, 3), "3 小时前"},
    {zh, CALL(settings_sync_minutesAgo, 3), "3 分钟前"},
    {zh, CALL(settings_sync_pending, 3), "3 个待处理"},
    {zh, CALL(settings_updates_currentVersion, "0.1.0"), "当前版本：0.1.0"},
    {zh, CALL(auth_login_emailHint), "name@example.com"},
    {zh, CALL(auth_login_noAccount), "还没有账户？"},
    {zh, CALL(auth_register_alreadyHaveAccount), "已有账户？"},
    {zh, CALL(updater_downloadComplete), "下载完成！点击“安装并重启”以应用更新。"},
    {zh, CALL(updater_install), "安装并重启"},
    {zh, CALL(transfers_status_retryWaiting, 2, 3), "正在重试（2/3）"},
    {zh, CALL(protocol_auto), "自动"},
    {zh, CALL(protocol_ftps_desc), "FTP over TLS"},
    {zh, CALL(trust_changedCertBody, "example.com:22"), "example.com:22 提供的证书与您之前接受的不同。它可能已续期——也可能有人正在拦截此连接。"},
    {zh, CALL(browser_fileNameHint), "example.txt"},
    {zh, CALL(browser_resultsFor, 2, "abc"), "\"abc\" 的 2 个结果"},
    {zh, CALL(browser_selectedCount, 3), "已选择3项"},
    {zh, CALL(ssh_consoleBanner, "root", "example.com", 22), "--- SSH控制台：root@example.com:22 ---"},
    {zh, CALL(nodejs_pid, 4242), "PID：4242"},
    {zh, CALL(nodejs_processNameHint), "my-app"},
    {zh, CALL(nodejs_workingDirHint), "/path/to/your/project"},
};

// Texts given only in part: the rest of the sentence is ours to word.
const struct
{
    // The first three fields match kGivenTexts, so a row can move between the two tables by
    // changing only what follows CALL.
    Catalogue catalogue;
    const char* key;
    Call call;
    // An opening can fix the place of an argument as well as the words. The Japanese
    // trust_unknownHostBody has to begin with a sentence that already contains example.com:22,
    // while what comes after it may change as long as Quorvanth is mentioned.
    const char* prefix;   // the text begins with it
    // Looked for anywhere in the text, the opening included. The Portuguese "3 itens selecionados"
    // ties the sample count to its plural words. The Japanese 「パスワードを変更」 is the
    // auth_changePassword_title text from kGivenTexts in corner brackets, so a change to that
    // title has to be made in both tables and in the sentence itself.
    const char* fragment; // and contains it
} kGivenParts[] = {
    {ja, CALL(trust_unknownHostBody, "example.com:22"), "この端末ではまだ example.com:22 を確認していません。", "Quorvanth"},
    {ja, CALL(auth_forgotPassword_e2eeWarningBody), "", "「パスワードを変更」"},
    {ja, CALL(settings_privacy_clearHistoryDesc), "", "（0 = しない）"},
    {zh, CALL(settings_privacy_clearHistoryDesc), "", "（0 = 从不）"},
    {fr, CALL(browser_selectedCount, 3), "", "(s)"},
    {pt, CALL(browser_selectedCount, 3), "", "(s)"},
    {pt, CALL(browser_deleteSelectedConfirm, 3), "", "3 itens selecionados"},
    {fr, CALL(ssh_consoleHelpText), "", "Entrée"},
    {it, CALL(ssh_consoleHelpText), "", "Invio"},
    {ja, CALL(nodejs_scriptPathHint), "/path/to/script.js", "server.js"},
    {zh, CALL(nodejs_scriptPathHint), "/path/to/script.js", "server.js"},
};

// Texts that are the same in every language.
const struct
{
    // There is no catalogue field in this table because the test supplies each language in turn.
    const char* key;
    Call call;
    // A text belongs here only while no interface language translates it. protocol_auto could not
    // be listed, for example: it is "AUTO" in Spanish but 自動 in Japanese, so it has a row for each
    // such language in kGivenTexts.
    const char* expected;
} kEverywhereTexts[] = {
    {CALL(auth_login_passwordHint), "••••••••"},
    {CALL(auth_recoverWithKey_recoveryKeyHint), "XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"},
    {CALL(addServer_privateKeyHint), "~/.ssh/id_rsa"},
    {CALL(protocol_ftp), "FTP"},
    {CALL(protocol_ftps), "FTPS"},
    {CALL(protocol_sftp), "SFTP"},
    {CALL(browser_nodejs), "Node.js"},
    {CALL(nodejs_modeNpmStart), "npm start"},
    {CALL(nodejs_modeNpmScript), "npm script"},
    {CALL(nodejs_logFileHint), "app.log"},
    {CALL(nodejs_scriptNameHint), "start, dev, build..."},
};
// clang-format on

#undef CALL

// Some expected texts keep a form that catalogue_review_test.cpp forbids, such as the three full
// stops in the Japanese nodejs_restarting or the straight quotes in the French browser_resultsFor.
// Their keys are listed in fixedKeys of the rule concerned; without that entry the two tests could
// not both pass. A new row with such a form needs the same exemption.
TEST(GivenTexts, ComeBackExactlyWithTheirArguments)
{
    // Two calls make up a check: the first pointer yields the catalogue, the second runs the
    // member on it. The accessor is called again for the locale name only when a row fails, since
    // the streamed message is evaluated only then. The name matters there because the same key
    // recurs under several languages.
    for (const auto& c : kGivenTexts)
        EXPECT_EQ(c.call(c.catalogue()), QString::fromUtf8(c.expected))
            << qPrintable(c.catalogue().localeName()) << ' ' << c.key;
}

// Both parts of a row have to hold, but nothing is said about the text between or after them, so a
// translator can reword the rest without touching this table.
TEST(GivenTexts, PartlyGivenTextsKeepTheirGivenPart)
{
    for (const auto& c : kGivenParts) {
        // Kept in a variable because it is tested twice and printed on failure.
        const QString text = c.call(c.catalogue());
        // With the two conditions joined, a failure reports only that the expression was false.
        // The full text is streamed so that the reader can see which part is missing.
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.prefix)) &&
                    text.contains(QString::fromUtf8(c.fragment)))
            << qPrintable(c.catalogue().localeName()) << ' ' << c.key << ": " << qPrintable(text);
    }
}

// Unlike the two tests above, this one reaches the catalogues by language code, so it also depends
// on lookupAppLocalizations resolving each code.
TEST(GivenTexts, SomeTextsAreTheSameInEveryLanguage)
{
    // A language added to kInterfaceLanguages is covered here without any edit, and has to return
    // these texts unchanged from the start.
    for (QStringView language : kInterfaceLanguages) {
        const AppLocalizations& catalogue = lookupAppLocalizations(language.toString());
        // The failure message takes the language from the loop, as the rows do not know it. A text
        // that one language translates fails once, for that language, and the other languages are
        // still checked.
        for (const auto& c : kEverywhereTexts)
            EXPECT_EQ(c.call(catalogue), QString::fromUtf8(c.expected))
                << qPrintable(language.toString()) << ' ' << c.key;
    }
}

} // namespace
} // namespace quorvanth
