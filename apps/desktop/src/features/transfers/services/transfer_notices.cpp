// What the queue tells the user outside its list.
#include "features/transfers/services/transfer_notices.h"

#include "core/platform/app_notifications.h"
#include "core/platform/transfer_keep_alive.h"
#include "core/utils/log_categories.h"
#include "l10n/app_localizations.h"
#include "l10n/interface_language.h"

namespace quorvanth {

namespace {

// Shows a desktop notification when a transfer ends and keeps a keep-alive running while the queue
// is busy. finished() picks the texts and hands them by value to a coroutine that nobody awaits,
// so failures are caught and logged there and never reach the queue. setBusy() turns changes
// between idle and busy into one start or stop; starting may wait for the notification service,
// and an epoch number tells a late start that it is outdated. close() silences both parts.
QCoro::Task<void> showTransferNotification(std::shared_ptr<AppNotifications> notifications, QString title,
                                           QString body)
{
    try {
        co_await notifications->show(title, body);
    } catch (const std::exception& e) {
        qCWarning(qvTransfers).nospace().noquote()
            << QStringLiteral("Could not show a notification") << ": " << e.what();
    } catch (...) {
        qCWarning(qvTransfers).noquote() << QStringLiteral("Could not show a notification");
    }
}

} // namespace

TransferNotices::TransferNotices(std::shared_ptr<AppNotifications> notifications,
                                 std::shared_ptr<TransferKeepAlive> keepAlive)
    : m_notifications(std::move(notifications)), m_keepAlive(std::move(keepAlive))
{
}

const AppLocalizations& TransferNotices::texts() const
{
    return interfaceLocalizations(m_locale);
}

// Any status other than completed gets the failure texts, so the caller must pass only transfers
// that have really ended.
void TransferNotices::finished(const TransferModel& t)
{
    if (!m_showNotifications || m_closed || !m_notifications)
        return;
    const AppLocalizations& l10n = texts();
    const bool completed = t.status == TransferStatus::completed;
    const QString title =
        completed ? l10n.transfers_notify_completedTitle() : l10n.transfers_notify_failedTitle();
    const QString body = completed ? l10n.transfers_notify_completedBody(t.fileName)
                                   : l10n.transfers_notify_failedBody(t.fileName);
    showTransferNotification(m_notifications, title, body);
}

void TransferNotices::setBusy(bool busy)
{
    if (m_closed)
        return;
    if (busy && !m_keepAliveActive) {
        // Set before the call: without a notification service the coroutine does not suspend and
        // checks this flag during the call itself.
        m_keepAliveActive = true;
        startKeepAlive(weak_from_this(), m_notifications, ++m_keepAliveEpoch);
    } else if (!busy && m_keepAliveActive) {
        stopKeepAlive();
    }
}

void TransferNotices::close()
{
    m_closed = true;
    if (m_keepAliveActive)
        stopKeepAlive();
}

void TransferNotices::stopKeepAlive()
{
    m_keepAliveActive = false;
    // Outdates a start that still waits. Busy, idle, busy gives epochs 1, 2, 3: the first start
    // wakes with 1 and quits, the second matches 3.
    ++m_keepAliveEpoch;
    // Active means wanted, started means the service was told so; a start that never got that far
    // needs no stop.
    if (m_keepAliveStarted && m_keepAlive) {
        m_keepAliveStarted = false;
        m_keepAlive->stop();
    }
}

QCoro::Task<void> TransferNotices::startKeepAlive(std::weak_ptr<TransferNotices> guard,
                                                  std::shared_ptr<AppNotifications> notifications,
                                                  quint64 epoch)
{
    if (notifications)
        co_await notifications->ensureReady();
    const std::shared_ptr<TransferNotices> self = guard.lock();
    // Stopped (or restarted) while the notification service got ready.
    if (!self || self->m_closed || !self->m_keepAliveActive || self->m_keepAliveEpoch != epoch ||
        self->m_keepAliveStarted || !self->m_keepAlive)
        co_return;
    self->m_keepAliveStarted = true;
    self->m_keepAlive->start(QStringLiteral("Quorvanth"),
                             self->texts().transfers_keepAliveNotificationBody());
}

} // namespace quorvanth
