/*
 * Talks to the desktop's notification server through asynchronous D-Bus calls, so a coroutine
 * suspends instead of blocking while a reply is pending. init() asks for the server's capabilities
 * and keeps in m_bodyMarkup whether bodies are read as markup. post() picks escaped or plain text
 * by that flag, so init() has to complete first; until then the flag is false.
 */
#include "core/platform/dbus_notification_backend.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

#include <QCoro/QCoroDBusPendingCall>

#include <stdexcept>

namespace quorvanth {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage methodCall(const QString& method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

std::runtime_error errorOf(const QDBusMessage& reply)
{
    return std::runtime_error(
        (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
}

} // namespace

DBusNotificationBackend::DBusNotificationBackend(QDBusConnection connection)
    : m_connection(std::move(connection))
{
}

QCoro::Task<bool> DBusNotificationBackend::init()
{
    if (!m_connection.isConnected())
        co_return false;
    // Asking for the capabilities also starts a service that the bus only
    // knows how to activate.
    const QDBusPendingCall pending = m_connection.asyncCall(methodCall(QStringLiteral("GetCapabilities")));
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError::ErrorType type = QDBusError(reply).type();
        // These three errors mean that no server can be reached, which is an answer of false; any
        // other error reply is thrown to the caller.
        if (type == QDBusError::ServiceUnknown || type == QDBusError::NoServer ||
            type == QDBusError::Disconnected)
            co_return false;
        throw errorOf(reply);
    }
    // A reply without arguments yields an invalid QVariant here, which becomes an empty list and
    // leaves markup off.
    const QStringList capabilities = reply.arguments().value(0).toStringList();
    m_bodyMarkup = capabilities.contains(QStringLiteral("body-markup"));
    co_return true;
}

QCoro::Task<void> DBusNotificationBackend::post(int id, QString title, QString body)
{
    // The server numbers notifications itself; sending our id as replaces_id
    // would replace whatever notification of another program has that number.
    Q_UNUSED(id);
    QDBusMessage call = methodCall(QStringLiteral("Notify"));
    // Notify expects these arguments in this order and with exact D-Bus types: a plain 0 would be
    // sent as a signed integer where an unsigned one is required. The closing -1 leaves the expiry
    // time to the server.
    call << QStringLiteral("Quorvanth") // app_name
         << uint(0)                     // replaces_id
         << QString()                   // app_icon
         << title                       // summary, always plain text
         << formatBody(body, m_bodyMarkup) << QStringList() << QVariantMap() << int(-1);
    const QDBusPendingCall pending = m_connection.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw errorOf(reply);
}

QString DBusNotificationBackend::formatBody(const QString& body, bool serverReadsMarkup)
{
    return serverReadsMarkup ? body.toHtmlEscaped() : body;
}

} // namespace quorvanth
