/*
 * Keeps the accepted host identities in a local box and mirrors them to the engine. Each change is
 * written to the box first and then told to the engine, so the box is the record that counts. When
 * telling the engine fails, a flag marks it as behind, and the next call of all() sends it the
 * whole list again.
 */
#include "features/servers/services/trusted_hosts_service.h"

#include "core/di/app_providers.h"
#include "core/errors/exception_text.h"
#include "core/storage/key_value_box.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"

#include "bridge_generated/engine_lib_api.h"

#include <QPointer>

#include <algorithm>
#include <stdexcept>

namespace quorvanth {

TrustedHostsService::TrustedHostsService(std::function<std::shared_ptr<KeyValueBox>()> openBox,
                                         std::shared_ptr<bridge::EngineLibApi> engine,
                                         std::shared_ptr<const Clock> clock)
    : m_openBox(std::move(openBox)), m_engine(std::move(engine)), m_clock(std::move(clock))
{
}

KeyValueBox& TrustedHostsService::box()
{
    // Opened on first use and then kept, so building the service does not touch the storage.
    if (!m_box)
        m_box = m_openBox();
    return *m_box;
}

QList<TrustedHost> TrustedHostsService::readAll()
{
    QList<TrustedHost> hosts;
    for (const auto& value : box().values()) {
        // An entry that cannot be read as a trusted host is left out of the list but stays in the
        // box.
        if (auto host = TrustedHost::fromMap(value, *m_clock))
            hosts << std::move(*host);
    }
    // Newest first; entries accepted at the same time keep the order the box gave them.
    std::stable_sort(hosts.begin(), hosts.end(),
                     [](const TrustedHost& a, const TrustedHost& b) { return b.acceptedAt < a.acceptedAt; });
    return hosts;
}

template <class Call> QCoro::Task<void> TrustedHostsService::tellEngine(Call call)
{
    try {
        // The call is made inside the try, so an error on starting it and one while awaiting it
        // both set the flag before reaching the caller.
        co_await call();
    } catch (...) {
        m_engineBehind = true;
        throw;
    }
}

QCoro::Task<QList<TrustedHost>> TrustedHostsService::all()
{
    if (m_engineBehind) {
        try {
            // A failure here is only logged, because the list below comes from the box and does
            // not need the engine.
            co_await loadIntoEngine();
        } catch (...) {
            // Still behind: the next read tries again.
            qCWarning(qvServers).noquote() << QStringLiteral("Could not load the known hosts: ") +
                                                  exceptionText(std::current_exception());
        }
    }
    co_return readAll();
}

QCoro::Task<void> TrustedHostsService::trust(QString host, int port, TrustKind kind, QString fingerprint,
                                             std::optional<QString> label)
{
    const TrustedHost trusted{
        host, port, kind, fingerprint, Timestamp::fromMicrosecondsSinceEpoch(m_clock->nowMicros()), label};
    box().put(trusted.storageKey(), trusted.toMap());
    // The lambda refers to this coroutine's own arguments, which stay alive because the task is
    // awaited here. If the engine fails, the caller gets the error but the stored entry remains.
    co_await tellEngine([&] { return m_engine->trustHost(host, port, wireName(kind), fingerprint); });
}

QCoro::Task<void> TrustedHostsService::forget(TrustKind kind, QString host, int port)
{
    // The key is built from kind, host and port, so other identities of the same host stay.
    box().remove(TrustedHost::storageKey(kind, host, port));
    co_await tellEngine([&] { return m_engine->forgetTrustedHost(host, port, wireName(kind)); });
}

QCoro::Task<void> TrustedHostsService::forgetAll()
{
    box().clear();
    co_await tellEngine([&] { return m_engine->clearTrustedHosts(); });
}

QCoro::Task<quint32> TrustedHostsService::loadIntoEngine()
{
    QList<bridge::TrustedHost> hosts;
    for (const TrustedHost& host : readAll())
        hosts << bridge::TrustedHost{host.host, host.port, wireName(host.kind), host.fingerprint};
    // Noted before the list is moved away. An empty list is still sent, and the answer is then 0
    // whatever the engine counts.
    const bool empty = hosts.isEmpty();
    const quint32 count = co_await m_engine->loadTrustedHosts(std::move(hosts));
    // Reached only when the engine took the whole list; an error leaves the flag as it was.
    m_engineBehind = false;
    co_return empty ? 0 : count;
}

const Provider<TrustedHostsService>
    trustedHostsServiceProvider("trustedHostsServiceProvider", [](ProviderContainer& c) {
        QPointer<ProviderContainer> container(&c);
        auto openBox = [container]() -> std::shared_ptr<KeyValueBox> {
            // The box is opened later than the service is built, so the container may be gone by
            // then.
            if (!container)
                throw std::logic_error("the app is shutting down");
            return container->read(keyValueBoxProvider(QLatin1String(TrustedHostsService::kBoxName)));
        };
        return std::make_shared<TrustedHostsService>(openBox, c.read(engineApiProvider.ref()),
                                                     c.read(clockProvider.ref()));
    });

} // namespace quorvanth
