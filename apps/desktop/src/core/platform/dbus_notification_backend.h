#pragma once

#include "core/platform/notification_backend.h"

#include <QDBusConnection>

namespace quorvanth {

// Notifications through org.freedesktop.Notifications. A bus without that
// service means notifications are not available; that is not an error.
class DBusNotificationBackend final : public NotificationBackend
{
public:
    explicit DBusNotificationBackend(QDBusConnection connection = QDBusConnection::sessionBus());

    QCoro::Task<bool> init() override;
    QCoro::Task<void> post(int id, QString title, QString body) override;

    // The body as the server must receive it: a server that reads markup in
    // bodies gets the text escaped, so "<b>" in a file name stays visible text;
    // any other server shows the body as it is.
    static QString formatBody(const QString& body, bool serverReadsMarkup);

private:
    QDBusConnection m_connection;
    bool m_bodyMarkup = false;
};

} // namespace quorvanth
