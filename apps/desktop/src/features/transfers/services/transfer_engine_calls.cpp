// The last engine work of each transfer, which the next attempt of the same
// transfer waits for.
#include "features/transfers/services/transfer_engine_calls.h"

namespace quorvanth {

std::shared_ptr<TransferEngineCalls::Outcome> TransferEngineCalls::last(const QString& id) const
{
    const auto it = m_last.find(id);
    return it == m_last.end() ? nullptr : it->second;
}

std::shared_ptr<TransferEngineCalls::Outcome> TransferEngineCalls::begin(const QString& id)
{
    auto outcome = std::make_shared<Outcome>();
    m_last[id] = outcome;
    return outcome;
}

void TransferEngineCalls::end(const QString& id, const std::shared_ptr<Outcome>& outcome)
{
    if (const auto it = m_last.find(id); it != m_last.end() && it->second == outcome)
        m_last.erase(it);
}

void TransferEngineCalls::clear()
{
    m_last.clear();
}

} // namespace quorvanth
