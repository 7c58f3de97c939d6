/*
 * Turns a two-button dialog into a plain yes or no. Each button closes the dialog through finish()
 * with its own value, and the coroutine stays suspended in QVDialog::open() until that value, or
 * none, comes back.
 */
#include "shared/widgets/qv_confirm_dialog.h"

#include "core/theme/qv_colors_extension.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"

#include <QPointer>

namespace quorvanth {

QCoro::Task<bool> QVConfirmDialog::show(QWidget* context, QVIconId icon, QString message, QString title,
                                        std::optional<QString> confirmLabel)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* cancel = new QVButton(l10n.common_cancel(), QVButtonVariant::secondary, QVButtonSize::medium);
    auto* confirm = new QVButton(confirmLabel.value_or(l10n.common_confirm()), QVButtonVariant::danger,
                                 QVButtonSize::medium);
    QVDialog::Options options;
    options.title = std::move(title);
    options.message = std::move(message);
    options.icon = icon;
    options.iconColor = QVColorsExtension::of(context).errorColor();
    options.actions = {cancel, confirm};
    auto* dialog = new QVDialog(std::move(options), context);
    // The handlers are set only now because they capture the dialog, while the dialog takes the
    // finished buttons in its options.
    cancel->setOnPressed([dialog] { dialog->finish(false); });
    confirm->setOnPressed([dialog] { dialog->finish(true); });

    const QVariant result = co_await QVDialog::open(context, dialog);
    // A dismissal carries no value and counts as a refusal.
    co_return result.isValid() && result.toBool();
}

} // namespace quorvanth
