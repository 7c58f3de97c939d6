#include "bridge_generated/reply_port_registry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>

#include <algorithm>
#include <atomic>

namespace quorvanth::bridge {

namespace {

// Engine threads reach the registry through this; it is set once and the
// registry is never destroyed, so a late post never meets a dead receiver.
std::atomic<PortRegistry*> g_registry{nullptr};

const QEvent::Type kReplyEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class ReplyEvent : public QEvent
{
public:
    ReplyEvent(std::int64_t port, QByteArray bytes) : QEvent(kReplyEvent), port(port), bytes(std::move(bytes))
    {
    }
    std::int64_t port;
    QByteArray bytes;
};

} // namespace

PortRegistry& PortRegistry::instance()
{
    static PortRegistry* registry = [] {
        auto* r = new PortRegistry();
        g_registry.store(r, std::memory_order_release);
        return r;
    }();
    return *registry;
}

std::int32_t PortRegistry::post(std::int64_t port, const std::uint8_t* data, std::intptr_t size)
{
    PortRegistry* registry = g_registry.load(std::memory_order_acquire);
    if (!registry || size < 0 || (!data && size > 0))
        return 0;
    QByteArray copy(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QCoreApplication::postEvent(registry, new ReplyEvent(port, std::move(copy)));
    return 1;
}

std::int64_t PortRegistry::open(ReplyPort* port)
{
    const std::int64_t number = m_next++;
    m_open.emplace(number, port);
    return number;
}

void PortRegistry::close(std::int64_t number)
{
    m_open.erase(number);
}

bool PortRegistry::anyOpenFrom(std::int64_t first) const
{
    return std::any_of(m_open.begin(), m_open.end(),
                       [first](const auto& open) { return open.first >= first; });
}

void PortRegistry::customEvent(QEvent* event)
{
    if (event->type() != kReplyEvent)
        return;
    auto* reply = static_cast<ReplyEvent*>(event);
    const auto open = m_open.find(reply->port);
    if (open == m_open.end()) {
        qWarning().noquote() << "[Engine] dropped a reply for port" << reply->port
                             << "(unknown or already answered)";
        return;
    }
    ReplyPort* port = open->second;
    m_open.erase(open);
    port->deliver(std::move(reply->bytes));
}

ReplyPort::ReplyPort(PortRegistry& registry) : m_registry(registry), m_number(registry.open(this)) {}

ReplyPort::~ReplyPort()
{
    // Only a call that failed before reaching the engine leaves its port open.
    if (m_open)
        m_registry.close(m_number);
}

void ReplyPort::deliver(QByteArray reply)
{
    m_open = false;
    m_reply = std::move(reply);
    // Resuming may finish the call and free this port: nothing after it.
    if (m_waiter)
        m_waiter.resume();
}

} // namespace quorvanth::bridge
