/*
 * Forwards saved and removed servers to the sync service while the user is signed in. Both calls
 * fetch the container, ask for the sign-in state and then await the service; they differ in which
 * of its errors reach the caller.
 */
#include "core/utils/log_categories.h"
#include "features/auth/providers/is_logged_in_provider.h"
#include "features/auth/services/sync_service.h"
#include "features/servers/models/server_model.h"
#include "features/servers/services/server_changes_sink.h"
#include "shared/services/secure_file_storage.h"

#include <QPointer>

#include <stdexcept>

namespace quorvanth {

namespace {

// Passes the changes of the server list to the account's sync while the user
// is signed in; signed out, changes stay on this device.
class ServerChangesToSync final : public ServerChangesSink
{
public:
    explicit ServerChangesToSync(ProviderContainer& container) : m_container(&container) {}

    // The server is taken by value because its name is still read after the await, when a caller's
    // object could be gone.
    QCoro::Task<void> serverSaved(ServerModel server) override
    {
        ProviderContainer& c = container();
        if (!(*c.read(isLoggedInProvider.ref()))())
            co_return;
        // A failed push is logged and ends here, so it does not make the caller's save fail.
        try {
            co_await c.read(syncServiceProvider.ref())->pushServer(server);
        } catch (const std::exception& e) {
            qCWarning(qvSync).nospace().noquote()
                << "Failed to sync server to cloud: " << server.name << ": " << e.what();
        }
    }

    QCoro::Task<void> serverRemoved(QString id) override
    {
        ProviderContainer& c = container();
        if (!(*c.read(isLoggedInProvider.ref()))())
            co_return;
        try {
            co_await c.read(syncServiceProvider.ref())->deleteServerFromCloud(id);
        } catch (const SecureStorageError&) {
            // Kept apart from the catch-all, which would hide it: a secure storage error is the
            // one failure of the cloud call that the caller learns of.
            throw;
        } catch (...) {
            // The sync service queues what it could not send.
        }
    }

private:
    ProviderContainer& container() const
    {
        // Thrown outside the callers' try blocks, so it is neither logged nor swallowed and
        // reaches whoever awaits the task.
        if (!m_container)
            throw std::logic_error("the app is shutting down");
        return *m_container;
    }

    QPointer<ProviderContainer> m_container;
};

} // namespace

const Provider<ServerChangesSink>
    serverChangesSinkProvider("serverChangesSinkProvider",
                              [](ProviderContainer& c) { return std::make_shared<ServerChangesToSync>(c); });

} // namespace quorvanth
