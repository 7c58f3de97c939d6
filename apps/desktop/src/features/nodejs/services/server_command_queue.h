#pragma once

#include <QString>

#include <coroutine>
#include <deque>
#include <map>
#include <memory>

namespace quorvanth {

// Lets one command at a time run per server, the others waiting their turn
// in the order they came. The engine leases a connection to each running
// command, so commands in flight together would each log in anew; one after
// the other they all use the server's one pooled connection.
class ServerCommandQueue
{
public:
    // The keys' lines, shared by the queue and the turns in them.
    struct Lines;

    // A place in the line of a key, from construction to destruction. Await
    // ready() before the command: it completes once every turn that came
    // earlier for the key has ended. The next one waiting goes when this ends.
    class Turn
    {
    public:
        Turn(const ServerCommandQueue& queue, QString key);
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

        struct Ready
        {
            Turn* turn;
            bool await_ready() const noexcept { return turn->m_front; }
            void await_suspend(std::coroutine_handle<> waiter);
            // Resumed means handed the line.
            void await_resume() const noexcept { turn->m_front = true; }
        };
        Ready ready() { return Ready{this}; }

    private:
        std::shared_ptr<Lines> m_lines;
        QString m_key;
        bool m_front = false;
    };

    ServerCommandQueue();

private:
    std::shared_ptr<Lines> m_lines;
};

} // namespace quorvanth
