/*
 * Lets other threads watch and cancel running transfers by id. Adding an id yields a handle that
 * shares one control object with the map; the transfer reports through it, and destroying the
 * handle removes the entry. The mutex guards the map, while the control's own fields are atomic.
 */
#include "transfer/progress_registry.hpp"

#include "core/api_error.hpp"

namespace pelarim {

void TransferControl::throwIfCancelled() const
{
    if (cancelled())
        throw ApiError(code::kCancelled, "The transfer was cancelled");
}

ProgressRegistry& ProgressRegistry::instance()
{
    // Never destroyed, so handles released during program exit still find a valid registry.
    static ProgressRegistry* registry = new ProgressRegistry();
    return *registry;
}

ProgressRegistry::Registration::Registration(ProgressRegistry& registry, std::string id,
                                             std::shared_ptr<TransferControl> control)
    : m_registry(registry), m_id(std::move(id)), m_control(std::move(control))
{
}

ProgressRegistry::Registration::~Registration()
{
    m_registry.remove(m_id, m_control.get());
}

std::unique_ptr<ProgressRegistry::Registration> ProgressRegistry::add(const std::string& id)
{
    auto control = std::make_shared<TransferControl>();
    {
        std::lock_guard lock(m_mutex);
        // A repeated id replaces the entry; the earlier transfer keeps its control alive through
        // its own handle.
        m_running[id] = control;
    }
    return std::make_unique<Registration>(*this, id, std::move(control));
}

void ProgressRegistry::remove(const std::string& id, const TransferControl* control)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_running.find(id);
    // The pointer is compared because the id may have been taken over: when the earlier of two
    // transfers ends, the later one's entry must stay.
    if (it != m_running.end() && it->second.get() == control)
        m_running.erase(it);
}

std::optional<ProgressSnapshot> ProgressRegistry::progress(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_running.find(id);
    if (it == m_running.end() || !it->second->started())
        return std::nullopt;
    return ProgressSnapshot{it->second->done(), it->second->total(), it->second->acknowledged()};
}

bool ProgressRegistry::cancel(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_running.find(id);
    if (it == m_running.end())
        return false;
    // Only sets a flag; the transfer stops when it next checks it.
    it->second->cancel();
    return true;
}

void ProgressRegistry::cancelAll()
{
    std::lock_guard lock(m_mutex);
    for (auto& [id, control] : m_running)
        control->cancel();
}

} // namespace pelarim
