#include "core/platform/app_notifications.h"

#include "core/errors/exception_text.h"
#include "core/platform/dbus_notification_backend.h"
#include "core/utils/log_categories.h"

#include <QPromise>

#include <QCoro/QCoroFuture>

namespace quorvanth {
namespace {

// Runs the backend's preparation once and publishes its answer; it keeps the
// backend alive itself, as nothing awaits this task.
QCoro::Task<void> prepare(std::shared_ptr<NotificationBackend> backend, QPromise<bool> promise)
{
    bool granted = false;
    std::exception_ptr failure;
    try {
        granted = co_await backend->init();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qCWarning(qvPlatform).noquote() << QStringLiteral("setup failed: ") + exceptionText(failure);
    promise.addResult(granted);
    promise.finish();
}

} // namespace

AppNotifications& AppNotifications::instance()
{
    // Never destroyed: pending D-Bus replies may still refer to it at exit.
    static auto* notifications = new AppNotifications(std::make_shared<DBusNotificationBackend>());
    return *notifications;
}

AppNotifications::AppNotifications(std::shared_ptr<NotificationBackend> backend)
    : m_backend(std::move(backend))
{
}

QFuture<bool> AppNotifications::readiness()
{
    if (!m_readiness) {
        QPromise<bool> promise;
        m_readiness = promise.future();
        promise.start();
        prepare(m_backend, std::move(promise));
    }
    return *m_readiness;
}

QCoro::Task<void> AppNotifications::ensureReady()
{
    co_await readiness();
}

QCoro::Task<void> AppNotifications::show(QString title, QString body)
{
    std::exception_ptr failure;
    try {
        const bool granted = co_await readiness();
        if (!granted)
            co_return;
        const int id = m_nextId++;
        co_await m_backend->post(id, std::move(title), std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qCWarning(qvPlatform).noquote() << QStringLiteral("notification failed: ") + exceptionText(failure);
}

const Provider<AppNotifications> appNotificationsProvider("appNotificationsProvider", [](ProviderContainer&) {
    // The instance lives for the process; the provider only lends it.
    return std::shared_ptr<AppNotifications>(&AppNotifications::instance(), [](AppNotifications*) {});
});

} // namespace quorvanth
