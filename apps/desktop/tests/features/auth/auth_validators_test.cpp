/*
 * Checks the form validators and the recovery key formatter against tables of inputs and expected
 * texts. A validator answers with an optional message, where none means the field is valid. The
 * expected messages come from the same English localization object that the validators get, so the
 * tests fix which message is chosen and not how it is worded.
 */
#include "features/auth/utils/auth_validators.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// Gives the missing message a visible marker, so valid and refused fields share one expected
// column and a failure prints readable text.
QString shown(const std::optional<QString>& message)
{
    return message.value_or(QStringLiteral("<valid>"));
}

TEST(AuthValidators, FormRulesByField)
{
    const AppLocalizations& l = appLocalizationsEn();
    const QString required = l.validation_passwordRequired();
    const QString tooShort = l.validation_passwordTooShort();
    struct Case
    {
        const char* name;
        std::optional<QString> message;
        QString expected;
    };
    // Exactly the shortest password that is accepted; left(11) of it is one too short.
    const QString twelve = QStringLiteral("abcdefghijkl");
    // Two UTF-16 code units each: six of them make 12.
    const QString sixEmoji = QString::fromUtf8("😀😀😀😀😀😀");
    // The validators run while this table is built; the loop below only compares. Password length
    // counts UTF-16 units, so left(10) of the emoji text is five whole emoji and too short. A key
    // needs 32 characters after its dashes are taken out, but they need not be hex digits: 32
    // times Z passes.
    const Case cases[] = {
        {"email empty", AuthValidators::email(l, {}), l.validation_emailRequired()},
        {"email without @", AuthValidators::email(l, "someone.example"), l.validation_emailInvalid()},
        {"email one letter and @", AuthValidators::email(l, "a@"), "<valid>"},
        {"email with spaces and capitals", AuthValidators::email(l, "  Ann@Example.COM "), "<valid>"},
        {"password required", AuthValidators::passwordRequired(l, {}), required},
        {"password of one space", AuthValidators::passwordRequired(l, " "), "<valid>"},
        {"new password empty", AuthValidators::newPassword(l, {}), required},
        {"new password 11", AuthValidators::newPassword(l, twelve.left(11)), tooShort},
        {"new password 12", AuthValidators::newPassword(l, twelve), "<valid>"},
        {"new password 11 spaces untrimmed", AuthValidators::newPassword(l, QString(11, ' ')), tooShort},
        {"new password six emoji", AuthValidators::newPassword(l, sixEmoji), "<valid>"},
        {"new password five emoji", AuthValidators::newPassword(l, sixEmoji.left(10)), tooShort},
        {"confirmation empty", AuthValidators::confirmation(l, {}, twelve),
         l.validation_passwordConfirmRequired()},
        {"confirmation trailing space", AuthValidators::confirmation(l, twelve + ' ', twelve),
         l.validation_passwordsMismatch()},
        {"confirmation case", AuthValidators::confirmation(l, twelve.toUpper(), twelve),
         l.validation_passwordsMismatch()},
        {"confirmation equal", AuthValidators::confirmation(l, twelve, twelve), "<valid>"},
        {"key empty", AuthValidators::recoveryKey(l, {}), l.validation_recoveryKeyRequired()},
        {"key 31", AuthValidators::recoveryKey(l, QString(31, 'A')), l.validation_recoveryKeyInvalid()},
        {"key 33", AuthValidators::recoveryKey(l, QString(33, 'A')), l.validation_recoveryKeyInvalid()},
        {"key 32 with dashes", AuthValidators::recoveryKey(l, "ABCD-EF01-2345-6789-ABCD-EF01-2345-6789"),
         "<valid>"},
        {"key 32 not hex", AuthValidators::recoveryKey(l, QString(32, 'Z')), "<valid>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.message), c.expected);
    }
}

TEST(AuthValidators, RecoveryKeyFormatting)
{
    // Old dashes and spaces go before the regrouping: "ab-cd-12-34" becomes ABCD1234, then
    // ABCD-1234. A dash appears only between groups, so "ABCD-" loses its own, and 40 characters
    // are cut to 32, in eight groups.
    const std::pair<QString, QString> cases[] = {
        {"abcd", "ABCD"},
        {"abcd1", "ABCD-1"},
        {"abcd1234", "ABCD-1234"},
        {"ABCD 1234 EF56", "ABCD-1234-EF56"},
        {"ab-cd-12-34", "ABCD-1234"},
        {"ABCD-", "ABCD"},
        {QString(40, 'f'), "FFFF-FFFF-FFFF-FFFF-FFFF-FFFF-FFFF-FFFF"},
        {"zz!?", "ZZ!?"},
        {"", ""},
    };
    for (const auto& [typed, shownText] : cases) {
        SCOPED_TRACE(typed.toStdString());
        EXPECT_EQ(formatRecoveryKey(typed), shownText);
        EXPECT_EQ(formatRecoveryKey(shownText), shownText); // stable once formatted
    }
}

} // namespace
