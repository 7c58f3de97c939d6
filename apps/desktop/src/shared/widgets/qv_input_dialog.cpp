/*
 * Builds a dialog around one text field and suspends until it closes. The confirm button and Enter
 * share one submit step, which either shows the validator's message and leaves the dialog open or
 * finishes with the text. Cancelling finishes with an invalid QVariant, and the caller gets no
 * value.
 */
#include "shared/widgets/qv_input_dialog.h"

#include "core/theme/qv_typography.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_text.h"
#include "shared/widgets/qv_text_field.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace quorvanth {

// The options are taken by value, so they live in the coroutine's frame for as long as it is
// suspended.
QCoro::Task<std::optional<QString>> QVInputDialog::show(QWidget* context, Options options)
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (options.message) {
        auto* message = new QVText(
            *options.message, QVTypography::bodyMedium(),
            [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, content);
        message->setWordWrap(true);
        message->setHeightFollowsLines();
        column->addWidget(message);
        column->addSpacing(16);
    }
    QVTextField::Options fieldOptions;
    fieldOptions.label = options.label;
    fieldOptions.hint = options.hint;
    // Typing aids are switched off for hidden text, and the input method is told below that the
    // content is sensitive.
    fieldOptions.autocorrect = !options.obscureText;
    fieldOptions.enableSuggestions = !options.obscureText;
    auto* field = new QVTextField(std::move(fieldOptions), content);
    QLineEdit* edit = field->lineEdit();
    if (options.obscureText) {
        edit->setEchoMode(QLineEdit::Password);
        // Added to the hints already set on the edit, not replacing them.
        edit->setInputMethodHints(edit->inputMethodHints() | Qt::ImhSensitiveData | Qt::ImhHiddenText |
                                  Qt::ImhNoPredictiveText);
    }
    edit->setText(options.initialValue);
    column->addWidget(field);
    content->setFocusProxy(edit);

    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* cancel = new QVButton(l10n.common_cancel(), QVButtonVariant::secondary, QVButtonSize::medium);
    auto* confirm = new QVButton(options.confirmLabel, QVButtonVariant::primary, QVButtonSize::medium);
    QVDialog::Options dialogOptions;
    dialogOptions.title = options.title;
    dialogOptions.content = content;
    dialogOptions.actions = {cancel, confirm};
    auto* dialog = new QVDialog(std::move(dialogOptions), context);
    // Together with the content's proxy, this leads focus given to the dialog to the edit.
    dialog->setFocusProxy(edit);

    Validator validator = options.validator;
    // The lambda is copied into two connections, so it holds its own copy of the validator and the
    // pointers by value. Without a validator, whatever is typed is accepted.
    auto submit = [dialog, field, validator] {
        const QString text = field->text();
        const std::optional<QString> error = validator ? validator(text) : std::nullopt;
        if (error) {
            field->setErrorText(error);
            return;
        }
        dialog->finish(text);
    };
    cancel->setOnPressed([dialog] { dialog->finish(QVariant()); });
    confirm->setOnPressed(submit);
    QObject::connect(edit, &QLineEdit::returnPressed, dialog, submit);
    // Any edit clears the message left by a failed submit; the check avoids resetting an error
    // that is not there.
    QObject::connect(edit, &QLineEdit::textChanged, dialog, [field] {
        if (field->errorText())
            field->setErrorText(std::nullopt);
    });

    const QVariant result = co_await QVDialog::open(context, dialog);
    // Validity separates cancelling from accepting an empty field: an empty string is still a
    // valid QVariant and comes back as an empty text, not as nullopt.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toString();
}

} // namespace quorvanth
