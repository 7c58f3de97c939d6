#include "features/nodejs/services/server_command_queue.h"

namespace quorvanth {

struct ServerCommandQueue::Lines
{
    // A line exists while a turn of its key runs; it holds the waiting ones.
    std::map<QString, std::deque<std::coroutine_handle<>>> waitingByKey;
};

ServerCommandQueue::ServerCommandQueue() : m_lines(std::make_shared<Lines>()) {}

ServerCommandQueue::Turn::Turn(const ServerCommandQueue& queue, QString key)
    : m_lines(queue.m_lines), m_key(std::move(key))
{
    // A new line is an empty one: this turn runs at once.
    m_front = m_lines->waitingByKey.try_emplace(m_key).second;
}

void ServerCommandQueue::Turn::Ready::await_suspend(std::coroutine_handle<> waiter)
{
    turn->m_lines->waitingByKey.at(turn->m_key).push_back(waiter);
}

ServerCommandQueue::Turn::~Turn()
{
    // A turn that never got to the front holds nothing to hand on.
    if (!m_front)
        return;
    const auto it = m_lines->waitingByKey.find(m_key);
    if (it == m_lines->waitingByKey.end())
        return;
    if (it->second.empty()) {
        m_lines->waitingByKey.erase(it);
        return;
    }
    // The line stays taken and passes to the first waiting turn, which runs
    // on until its command is sent (the engine answers on a later turn).
    const std::coroutine_handle<> next = it->second.front();
    it->second.pop_front();
    next.resume();
}

} // namespace quorvanth
