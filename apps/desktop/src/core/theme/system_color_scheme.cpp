/*
 * Finds out whether the desktop prefers dark by asking the settings portal over the session bus,
 * and keeps the answer as a cached bool. The shared instance subscribes to the portal when it is
 * created, but reads the value at the first prefersDark() call. After that the cache changes
 * through refresh() or a portal signal, and both emit changed() when the outcome differs from what
 * was cached.
 */
#include "core/theme/system_color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <memory>

namespace quorvanth {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal's Read wraps the value in one or two variants.
std::optional<quint32> unwrap(QVariant v)
{
    // The bound of three ends the loop even for a value wrapped more deeply; such a value then
    // fails the number check below.
    for (int depth = 0;
         depth < 3 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const quint32 value = v.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::unique_ptr<SystemColorScheme>& instanceSlot()
{
    static std::unique_ptr<SystemColorScheme> slot;
    return slot;
}

} // namespace

SystemColorScheme::SystemColorScheme(Reader reader, QObject* parent)
    : QObject(parent), m_reader(std::move(reader))
{
}

SystemColorScheme& SystemColorScheme::instance()
{
    auto& slot = instanceSlot();
    if (!slot) {
        slot = std::make_unique<SystemColorScheme>(&SystemColorScheme::readPortal);
        slot->listenToPortal();
    }
    return *slot;
}

// The old instance is destroyed here, so references from instance() and connections to its signal
// end with it. The new one is not subscribed to the portal and changes through refresh() alone.
void SystemColorScheme::setInstanceReader(Reader reader)
{
    auto& slot = instanceSlot();
    slot = std::make_unique<SystemColorScheme>(std::move(reader));
}

bool SystemColorScheme::prefersDark() const
{
    // A missing reader or answer is cached as light too, so a failed read is not repeated until
    // refresh().
    if (!m_cached)
        m_cached = prefersDark(m_reader ? m_reader() : std::nullopt);
    return *m_cached;
}

void SystemColorScheme::refresh()
{
    // When nothing was cached yet, the empty optional differs from either bool, so the first
    // refresh() emits even for light.
    const std::optional<bool> before = m_cached;
    m_cached.reset();
    const bool now = prefersDark();
    if (before != now)
        Q_EMIT changed(now);
}

std::optional<quint32> SystemColorScheme::readPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kNamespace << kKey;
    // Blocks the calling thread for at most 300 ms.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return unwrap(reply.arguments().constFirst());
}

void SystemColorScheme::listenToPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The slot is looked up by this text at run time, so its name and argument types must stay in
    // step with the declaration.
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
}

void SystemColorScheme::onPortalSettingChanged(const QString& ns, const QString& key,
                                               const QDBusVariant& value)
{
    // The portal sends this signal for other settings as well.
    if (ns != kNamespace || key != kKey)
        return;
    const std::optional<bool> before = m_cached;
    // The signal carries the new value, so the reader is not called again.
    m_cached = prefersDark(unwrap(value.variant()));
    if (before != m_cached)
        Q_EMIT changed(*m_cached);
}

} // namespace quorvanth
