#include "core/platform/transfer_keep_alive.h"

#include "core/utils/log_categories.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <optional>

namespace quorvanth {

namespace {

// Holds logind's "sleep" inhibitor lock: a file descriptor that releases the
// lock when closed. Start asks for it without blocking; a stop that comes
// before the answer drops the lock as soon as it arrives.
class LogindTransferKeepAlive final : public TransferKeepAlive
{
public:
    explicit LogindTransferKeepAlive(QDBusConnection bus) : m_bus(std::move(bus)) {}
    ~LogindTransferKeepAlive() override { delete m_watcher; }

    void start(const QString& title, const QString& body) override
    {
        m_wanted = true;
        if (m_lock || m_watcher)
            return;
        QDBusConnection& bus = m_bus;
        if (!bus.isConnected())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep") << title << body << QStringLiteral("block");
        m_watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(m_watcher, &QDBusPendingCallWatcher::finished, [this](QDBusPendingCallWatcher* w) {
            QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
            w->deleteLater();
            m_watcher = nullptr;
            if (reply.isError()) {
                // No logind (a container, another init): nothing to hold.
                qCWarning(qvTransfers).noquote()
                    << QStringLiteral("No sleep inhibitor: ") + reply.error().message();
                return;
            }
            if (m_wanted)
                m_lock = reply.value();
        });
    }

    void stop() override
    {
        m_wanted = false;
        m_lock.reset(); // closing the descriptor releases the lock
    }

private:
    QDBusConnection m_bus;
    bool m_wanted = false;
    std::optional<QDBusUnixFileDescriptor> m_lock;
    QDBusPendingCallWatcher* m_watcher = nullptr;
};

} // namespace

std::unique_ptr<TransferKeepAlive> makeLogindTransferKeepAlive()
{
    return makeLogindTransferKeepAlive(QDBusConnection::systemBus());
}

std::unique_ptr<TransferKeepAlive> makeLogindTransferKeepAlive(const QDBusConnection& bus)
{
    return std::make_unique<LogindTransferKeepAlive>(bus);
}

const Provider<TransferKeepAlive>
    transferKeepAliveProvider("transferKeepAliveProvider", [](ProviderContainer&) {
        return std::shared_ptr<TransferKeepAlive>(makeLogindTransferKeepAlive());
    });

} // namespace quorvanth
