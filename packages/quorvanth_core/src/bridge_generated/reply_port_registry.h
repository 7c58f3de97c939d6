#pragma once

#include <QByteArray>
#include <QObject>

#include <coroutine>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace quorvanth::bridge {

class ReplyPort;

// The reply ports of asynchronous engine calls. One per process, living on the
// UI thread. The engine's post function, called on engine threads, copies each
// reply and queues it here as an event, so replies complete on the UI thread
// in the order the engine posted them.
class PortRegistry : public QObject
{
public:
    // Created on first use; the first call must come from the UI thread.
    static PortRegistry& instance();

    // The host's post function handed to the engine. Any thread.
    static std::int32_t post(std::int64_t port, const std::uint8_t* data, std::intptr_t size);

    // Ports waiting for their reply.
    std::size_t openCount() const { return m_open.size(); }
    // The number the next port gets: ports are numbered in the order they
    // open, so calls started after a moment are told apart from older ones
    // that are still waiting.
    std::int64_t nextNumber() const { return m_next; }
    // Whether a port numbered `first` or later is still waiting.
    bool anyOpenFrom(std::int64_t first) const;

protected:
    void customEvent(QEvent* event) override;

private:
    friend class ReplyPort;
    PortRegistry() = default;
    std::int64_t open(ReplyPort* port);
    void close(std::int64_t number);

    std::int64_t m_next = 1;
    // Node-based, so memory of finished calls goes back at once; only the
    // bucket array keeps the size of the largest burst.
    std::unordered_map<std::int64_t, ReplyPort*> m_open;
};

// The one reply of one asynchronous call: opened before the engine is called
// and awaited once by that call. UI thread only.
class ReplyPort
{
public:
    explicit ReplyPort(PortRegistry& registry);
    ~ReplyPort();
    ReplyPort(const ReplyPort&) = delete;
    ReplyPort& operator=(const ReplyPort&) = delete;

    std::int64_t number() const { return m_number; }

    // `co_await port.reply()` resumes with the reply message on the UI thread.
    struct Awaiter
    {
        ReplyPort* port;
        bool await_ready() const noexcept { return port->m_reply.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { port->m_waiter = waiter; }
        QByteArray await_resume() { return std::move(*port->m_reply); }
    };
    Awaiter reply() { return Awaiter{this}; }

private:
    friend class PortRegistry;
    void deliver(QByteArray reply);

    PortRegistry& m_registry;
    std::int64_t m_number;
    bool m_open = true;
    std::optional<QByteArray> m_reply;
    std::coroutine_handle<> m_waiter;
};

} // namespace quorvanth::bridge
