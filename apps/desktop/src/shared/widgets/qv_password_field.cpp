/*
 * Presets a text field for secrets. The helper fills the options before the base class is
 * constructed, since they are passed to its constructor; nothing is added after that.
 */
#include "shared/widgets/qv_password_field.h"

namespace quorvanth {

namespace {
QVTextField::Options passwordOptions(const QString& label, const QString& hint)
{
    QVTextField::Options o;
    o.label = label;
    o.hint = hint;
    o.prefixIcon = QVIconId::lockOutline;
    o.obscureText = true;
    o.autocorrect = false;
    o.enableSuggestions = false;
    return o;
}
} // namespace

QVPasswordField::QVPasswordField(const QString& label, const QString& hint, QWidget* parent)
    : QVTextField(passwordOptions(label, hint), parent)
{
}

} // namespace quorvanth
