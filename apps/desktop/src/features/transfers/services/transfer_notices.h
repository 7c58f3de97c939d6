// What the queue tells the user outside its list.
#pragma once

#include "features/transfers/models/transfer_model.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace quorvanth {

class AppLocalizations;
class AppNotifications;
class TransferKeepAlive;

// A notification when a transfer ends, and the keep-alive (with its own
// notification) while transfers run or wait, in the language chosen for
// them. Either service may be missing: then that part stays quiet. UI thread
// only.
class TransferNotices : public std::enable_shared_from_this<TransferNotices>
{
public:
    TransferNotices(std::shared_ptr<AppNotifications> notifications,
                    std::shared_ptr<TransferKeepAlive> keepAlive);

    bool showNotifications() const { return m_showNotifications; }
    void setShowNotifications(bool value) { m_showNotifications = value; }
    std::optional<QString> locale() const { return m_locale; }
    void setLocale(std::optional<QString> value) { m_locale = std::move(value); }
    // The texts in the language chosen for the queue.
    const AppLocalizations& texts() const;

    // A transfer completed or failed for good.
    void finished(const TransferModel& t);
    // Whether transfers run or wait: the keep-alive follows.
    void setBusy(bool busy);
    // Stops the keep-alive; nothing is notified or kept alive afterwards.
    void close();

private:
    void stopKeepAlive();
    static QCoro::Task<void> startKeepAlive(std::weak_ptr<TransferNotices> guard,
                                            std::shared_ptr<AppNotifications> notifications, quint64 epoch);

    std::shared_ptr<AppNotifications> m_notifications;
    std::shared_ptr<TransferKeepAlive> m_keepAlive;
    bool m_showNotifications = true;
    std::optional<QString> m_locale;
    bool m_closed = false;
    bool m_keepAliveActive = false;
    bool m_keepAliveStarted = false;
    quint64 m_keepAliveEpoch = 0;
};

} // namespace quorvanth
