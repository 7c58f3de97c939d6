#include "l10n/app_localizations_test_support.h"
#include "l10n/interface_language.h"
#include "l10n/lookup_app_localizations.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <vector>

namespace quorvanth {
namespace {

using l10n_testing::MessageCall;

std::vector<MessageCall> callsOf(const AppLocalizations& catalogue, const QString& textArgument,
                                 qint64 firstInteger)
{
    std::vector<MessageCall> calls;
    l10n_testing::forEachMessage(catalogue, textArgument, firstInteger,
                                 [&](const MessageCall& call) { calls.push_back(call); });
    return calls;
}

TEST(Messages, EveryMemberOfEveryLanguageAnswersWithItsArguments)
{
    // Integers stay plain digits even where the default locale would group them and use other digits.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    for (QStringView language : kInterfaceLanguages) {
        for (const MessageCall& call :
             callsOf(lookupAppLocalizations(language.toString()), QStringLiteral("‹arg›"), 1234567)) {
            EXPECT_FALSE(call.text.isEmpty()) << qPrintable(language.toString()) << ' ' << call.key;
            for (const QString& argument : call.arguments)
                EXPECT_EQ(call.text.count(argument), 1)
                    << qPrintable(language.toString()) << ' ' << call.key << ": " << qPrintable(argument)
                    << " in " << qPrintable(call.text);
        }
    }
    QLocale::setDefault(previous);
}

TEST(Messages, TextArgumentsAreInsertedVerbatim)
{
    // What a template engine or a QString::arg chain would touch: quotes, a line break, slots,
    // %-markers, a backslash and spaces at both ends.
    const QString verbatim = QStringLiteral("  \"quoted\"\nline {query} {count} %2 %1 \\ ");
    const QString marker = QStringLiteral("\uE000"); // private use: in no text
    for (QStringView language : kInterfaceLanguages) {
        const AppLocalizations& catalogue = lookupAppLocalizations(language.toString());
        const std::vector<MessageCall> marked = callsOf(catalogue, marker, 7);
        const std::vector<MessageCall> passed = callsOf(catalogue, verbatim, 7);
        ASSERT_EQ(marked.size(), passed.size());
        for (size_t i = 0; i < marked.size(); ++i) {
            QString expected = marked[i].text;
            for (qsizetype a = 0; a < marked[i].arguments.size(); ++a)
                expected.replace(marked[i].arguments[a], passed[i].arguments[a]);
            EXPECT_EQ(passed[i].text, expected) << qPrintable(language.toString()) << ' ' << passed[i].key;
        }
    }
}

} // namespace
} // namespace quorvanth
