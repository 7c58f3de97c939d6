#include "features/auth/widgets/auth_text_field.h"

#include "core/theme/qv_typography.h"

#include <QLineEdit>

namespace quorvanth {

namespace {
QVTextField::Options optionsOf(const AuthTextField::Spec& spec)
{
    QVTextField::Options options;
    options.label = spec.label;
    options.hint = spec.hint;
    options.prefixIcon = spec.icon;
    options.obscureText = spec.obscureText;
    options.validator = spec.validator;
    options.autocorrect = spec.obscureText ? false : spec.autocorrect;
    options.enableSuggestions = spec.obscureText ? false : spec.autocorrect;
    options.inputMethodHints = spec.inputHints;
    return options;
}
} // namespace

AuthTextField::AuthTextField(Spec spec, QWidget* parent) : QVTextField(optionsOf(spec), parent)
{
    setLabelStyle(QVTypography::labelSmall());
    lineEdit()->setAccessibleName(spec.label);
    if (spec.onChanged)
        connect(lineEdit(), &QLineEdit::textChanged, this, spec.onChanged);
    if (spec.onSubmitted)
        connect(lineEdit(), &QLineEdit::returnPressed, this, spec.onSubmitted);
}

bool validateAuthForm(std::initializer_list<QVTextField*> fields)
{
    QVTextField* firstInvalid = nullptr;
    for (QVTextField* field : fields) {
        if (!field->validate() && !firstInvalid)
            firstInvalid = field;
    }
    if (firstInvalid)
        firstInvalid->lineEdit()->setFocus(Qt::OtherFocusReason);
    return !firstInvalid;
}

} // namespace quorvanth
