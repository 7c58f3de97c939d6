#pragma once

#include "core/di/provider_container.h"

#include <QString>

#include <QCoro/QCoroTask>

namespace quorvanth {

struct ServerModel;

// Where the server list reports the changes made on this device, so that
// whoever passes them on (the account's sync) can; the servers feature does
// not know who listens.
class ServerChangesSink
{
public:
    virtual ~ServerChangesSink() = default;

    // After a server was saved here; a failure to pass it on stays with the sink.
    virtual QCoro::Task<void> serverSaved(ServerModel server) = 0;
    // After a server was removed here. Throws SecureStorageError when the
    // removal could be neither passed on nor kept for later: the next sync
    // would bring the server back.
    virtual QCoro::Task<void> serverRemoved(QString id) = 0;
};

// Defined by the app, which knows who listens.
extern const Provider<ServerChangesSink> serverChangesSinkProvider;

} // namespace quorvanth
