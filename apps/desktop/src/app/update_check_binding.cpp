/*
 * Adapts the updater's notifier to the hook type of the settings page: the returned coroutine runs
 * a check and maps its status to an outcome. The hook holds the container weakly, so it may be
 * kept longer than the container and then answers with a failure.
 */
#include "app/update_check_binding.h"

#include "core/di/provider_container.h"
#include "features/updater/providers/update_notifier.h"
#include "features/updater/providers/update_providers.h"
#include "features/updater/views/update_dialog.h"

#include <QPointer>

namespace quorvanth {

UpdateCheckHook updateCheckHookFor(ProviderContainer& container)
{
    QPointer<ProviderContainer> guard(&container);
    return [guard]() -> QCoro::Task<UpdateCheckOutcome> {
        if (!guard)
            co_return UpdateCheckOutcome::failed(QStringLiteral("the app is closing"));
        // The shared pointer sits in the coroutine frame and keeps the notifier alive across the
        // await.
        const std::shared_ptr<UpdateNotifier> notifier = guard->read(updateProvider.ref());
        const UpdateCheckResult result = co_await notifier->checkOnRequest();
        switch (result.outcome) {
        case UpdateCheckStatus::updateAvailable: {
            const QString version = result.updateInfo ? result.updateInfo->version : QString();
            const std::weak_ptr<UpdateNotifier> weak = notifier;
            co_return UpdateCheckOutcome::updateAvailable(
                version, [weak](QWidget* context) -> QCoro::Task<void> {
                    // The lock lasts until the dialog's task ends, so the plain pointer given to
                    // show stays valid; without a notifier nothing opens.
                    if (const auto n = weak.lock())
                        co_await UpdateDialog::show(context, n.get());
                });
        }
        case UpdateCheckStatus::failed:
            notifier->clearError();
            co_return UpdateCheckOutcome::failed(result.error);
        case UpdateCheckStatus::upToDate:
            break;
        }
        co_return UpdateCheckOutcome::upToDate();
    };
}

} // namespace quorvanth
