/*
 * Keeps a stop flag per command id so that another thread can ask a running command to end. add()
 * puts a fresh flag in the map and returns a handle sharing it; cancel() and cancelAll() only set
 * flags, which take effect when the command reads them through its handle. Destroying the handle
 * removes its entry, and one mutex guards the map.
 */
#include "sftp/command_registry.hpp"

namespace pelarim::sftp {

CommandRegistry& CommandRegistry::instance()
{
    static CommandRegistry registry;
    return registry;
}

CommandRegistry::Registration::Registration(CommandRegistry& registry, std::string id,
                                            std::shared_ptr<std::atomic<bool>> stop)
    : m_registry(registry), m_id(std::move(id)), m_stop(std::move(stop))
{
}

CommandRegistry::Registration::~Registration()
{
    m_registry.remove(m_id, m_stop.get());
}

std::unique_ptr<CommandRegistry::Registration> CommandRegistry::add(const std::string& id)
{
    auto stop = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(m_mutex);
        m_running[id] = stop;
    }
    return std::make_unique<Registration>(*this, id, std::move(stop));
}

bool CommandRegistry::cancel(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_running.find(id);
    if (it == m_running.end())
        return false;
    it->second->store(true);
    return true;
}

void CommandRegistry::cancelAll()
{
    std::lock_guard lock(m_mutex);
    for (auto& [id, stop] : m_running)
        stop->store(true);
}

void CommandRegistry::remove(const std::string& id, const std::atomic<bool>* stop)
{
    std::lock_guard lock(m_mutex);
    // Flags are compared by address: after two add("a") calls, the first handle's destructor finds
    // the second flag here and erases nothing.
    const auto it = m_running.find(id);
    // A newer call that took over the id keeps its entry.
    if (it != m_running.end() && it->second.get() == stop)
        m_running.erase(it);
}

} // namespace pelarim::sftp
