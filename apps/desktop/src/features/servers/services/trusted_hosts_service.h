#pragma once

#include "core/di/provider_container.h"
#include "features/servers/models/trusted_host.h"

#include <QCoro/QCoroTask>

#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace quorvanth::bridge {
class EngineLibApi;
}

namespace quorvanth {

class Clock;
class KeyValueBox;

// The user's accepted identities: the "known_hosts" box, mirrored into the
// engine, which enforces them. The only reader and writer of that box. The
// box changes first; when the engine call after it fails, the error goes to
// the caller and the next read loads the whole box into the engine again,
// so the two never stay apart silently.
class TrustedHostsService
{
public:
    static constexpr auto kBoxName = "known_hosts";

    // `openBox` opens the box on first use.
    TrustedHostsService(std::function<std::shared_ptr<KeyValueBox>()> openBox,
                        std::shared_ptr<bridge::EngineLibApi> engine, std::shared_ptr<const Clock> clock);

    // Every valid stored identity, latest acceptance first.
    QCoro::Task<QList<TrustedHost>> all();
    // Stored under the host in lower case; the engine gets it as given.
    QCoro::Task<void> trust(QString host, int port, TrustKind kind, QString fingerprint,
                            std::optional<QString> label = std::nullopt);
    QCoro::Task<void> forget(TrustKind kind, QString host, int port);
    QCoro::Task<void> forgetAll();
    // Sends every stored identity to the engine; the count the engine took.
    QCoro::Task<quint32> loadIntoEngine();

private:
    KeyValueBox& box();
    QList<TrustedHost> readAll();
    template <class Call> QCoro::Task<void> tellEngine(Call call);

    std::function<std::shared_ptr<KeyValueBox>()> m_openBox;
    std::shared_ptr<KeyValueBox> m_box;
    std::shared_ptr<bridge::EngineLibApi> m_engine;
    std::shared_ptr<const Clock> m_clock;
    // The engine missed a change of the box.
    bool m_engineBehind = false;
};

// One per process (the root container lives as long as it).
extern const Provider<TrustedHostsService> trustedHostsServiceProvider;

} // namespace quorvanth
