/*
 * Adapts QVTextField to the account forms and validates a form as a whole. A Setup is translated
 * into the base field's options before construction, and its callbacks are then connected to the
 * inner line edit.
 */
#include "features/auth/widgets/auth_text_field.h"

#include "core/theme/qv_typography.h"

#include <QLineEdit>

namespace quorvanth {

namespace {
QVTextField::Options optionsOf(const AuthTextField::Setup& setup)
{
    QVTextField::Options options;
    options.label = setup.label;
    options.hint = setup.hint;
    options.prefixIcon = setup.icon;
    options.obscureText = setup.obscureText;
    options.validator = setup.validator;
    // Hiding the text overrides the caller's autocorrect choice. Suggestions have no switch of
    // their own in Setup and follow autocorrect.
    options.autocorrect = setup.obscureText ? false : setup.autocorrect;
    options.enableSuggestions = setup.obscureText ? false : setup.autocorrect;
    options.inputMethodHints = setup.inputHints;
    return options;
}
} // namespace

AuthTextField::AuthTextField(Setup setup, QWidget* parent) : QVTextField(optionsOf(setup), parent)
{
    setLabelStyle(QVTypography::labelSmall());
    lineEdit()->setAccessibleName(setup.label);
    // An empty std::function would throw when called, so a missing callback is not connected.
    if (setup.onChanged)
        connect(lineEdit(), &QLineEdit::textChanged, this, setup.onChanged);
    if (setup.onSubmitted)
        connect(lineEdit(), &QLineEdit::returnPressed, this, setup.onSubmitted);
}

bool validateAuthForm(std::initializer_list<QVTextField*> fields)
{
    QVTextField* firstInvalid = nullptr;
    for (QVTextField* field : fields) {
        // validate() must stay on the left of the &&: swapped, the fields after the first invalid
        // one would be skipped and show no message. For valid, invalid, invalid, the second takes
        // the focus and the result is false. An empty list passes.
        if (!field->validate() && !firstInvalid)
            firstInvalid = field;
    }
    if (firstInvalid)
        firstInvalid->lineEdit()->setFocus(Qt::OtherFocusReason);
    return !firstInvalid;
}

} // namespace quorvanth
