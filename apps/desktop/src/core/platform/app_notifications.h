#pragma once

#include "core/di/provider_container.h"
#include "core/platform/notification_backend.h"

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace quorvanth {

// Desktop notifications of the process. The service is prepared once, by the
// first call that needs it; concurrent callers share that one result. Nothing
// here ever fails towards the caller: problems become debug lines.
class AppNotifications
{
public:
    // The process-wide instance, over the desktop's D-Bus notification service.
    static AppNotifications& instance();

    // The instance must outlive every task it hands out.
    explicit AppNotifications(std::shared_ptr<NotificationBackend> backend);
    AppNotifications(const AppNotifications&) = delete;
    AppNotifications& operator=(const AppNotifications&) = delete;

    // Completes once the one-time preparation has ended, whatever its outcome.
    QCoro::Task<void> ensureReady();
    // Shows one notification with the next id (1, 2, 3, ... per process), or
    // nothing when notifications are not available.
    QCoro::Task<void> show(QString title, QString body);

private:
    QFuture<bool> readiness();

    std::shared_ptr<NotificationBackend> m_backend;
    std::optional<QFuture<bool>> m_readiness;
    int m_nextId = 1;
};

// The process-wide instance; tests override it with one over a fake backend.
extern const Provider<AppNotifications> appNotificationsProvider;

} // namespace quorvanth
