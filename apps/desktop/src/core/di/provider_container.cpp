#include "core/di/provider_container.h"

#include <QTimer>

namespace quorvanth {

std::optional<std::chrono::milliseconds> noProviderRetry(int, std::exception_ptr)
{
    return std::nullopt;
}

ProviderSubscription& ProviderSubscription::operator=(ProviderSubscription&& other) noexcept
{
    if (this != &other) {
        reset();
        m_container = other.m_container;
        m_key = std::move(other.m_key);
        m_generation = other.m_generation;
        other.m_container = nullptr;
    }
    return *this;
}

void ProviderSubscription::reset()
{
    if (m_container)
        m_container->unsubscribe(m_key, m_generation);
    m_container = nullptr;
}

ProviderContainer::ProviderContainer(RetryPolicy retry, QObject* parent)
    : QObject(parent), m_retry(retry ? std::move(retry) : RetryPolicy(&noProviderRetry))
{
}

ProviderContainer::~ProviderContainer()
{
    // Members may hold references to each other's values; release them in the
    // reverse order of creation is not tracked, so clear in one sweep.
    auto entries = std::move(m_entries);
    entries.clear();
}

std::shared_ptr<void> ProviderContainer::readErased(const ProviderKey& key, const QString& name,
                                                    ProviderLifetime lifetime,
                                                    const std::function<std::shared_ptr<void>()>& create)
{
    auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        if (it->second.creating)
            throw ProviderCycleError("provider " + name.toStdString() + " depends on itself");
        if (it->second.error)
            std::rethrow_exception(it->second.error);
        return it->second.value;
    }

    Entry& fresh = m_entries[key];
    fresh.creating = true;
    fresh.lifetime = lifetime;
    fresh.generation = m_nextGeneration++;

    std::shared_ptr<void> value;
    std::exception_ptr error;
    try {
        const auto ov = m_overrides.find(key);
        value = ov != m_overrides.end() ? ov->second(*this) : create();
    } catch (...) {
        error = std::current_exception();
    }

    // Creation may have read other providers; look the entry up again.
    Entry& entry = m_entries[key];
    entry.creating = false;
    entry.value = value;
    entry.error = error;
    if (error) {
        const int attempt = entry.failures++;
        if (const auto delay = m_retry(attempt, error)) {
            const ProviderKey k = key;
            QTimer::singleShot(*delay, this, [this, k] {
                auto e = m_entries.find(k);
                if (e != m_entries.end() && e->second.error)
                    m_entries.erase(e);
            });
        }
        std::rethrow_exception(error);
    }
    if (lifetime == ProviderLifetime::autoDispose && entry.watchers == 0)
        scheduleDisposeCheck(key);
    return value;
}

ProviderSubscription ProviderContainer::subscribe(const ProviderKey& key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return {};
    ++it->second.watchers;
    return ProviderSubscription(this, key, it->second.generation);
}

void ProviderContainer::unsubscribe(const ProviderKey& key, quint64 generation)
{
    auto it = m_entries.find(key);
    // A member invalidated since the subscription was made is not the one it counted.
    if (it == m_entries.end() || it->second.generation != generation)
        return;
    if (--it->second.watchers <= 0) {
        it->second.watchers = 0;
        if (it->second.lifetime == ProviderLifetime::autoDispose) {
            // Move the value out first: its destructor may touch the container.
            auto value = std::move(it->second.value);
            m_entries.erase(it);
        }
    }
}

void ProviderContainer::invalidateKey(const ProviderKey& key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end() || it->second.creating)
        return;
    // Watchers keep the old value they hold; the next read creates a new member.
    auto value = std::move(it->second.value);
    m_entries.erase(it);
}

void ProviderContainer::scheduleDisposeCheck(const ProviderKey& key)
{
    // A member that was read but never watched goes once the current work ends.
    QTimer::singleShot(0, this, [this, key] {
        auto it = m_entries.find(key);
        if (it != m_entries.end() && it->second.watchers == 0 && !it->second.creating &&
            it->second.lifetime == ProviderLifetime::autoDispose) {
            auto value = std::move(it->second.value);
            m_entries.erase(it);
        }
    });
}

} // namespace quorvanth
