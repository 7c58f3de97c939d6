#pragma once

#include "core/di/provider_container.h"

#include <QCoro/QCoroTask>

#include <QString>

namespace quorvanth {

struct ServerModel;

// Pushes server changes to the account. Both calls answer whether the account
// took the change; they queue it themselves when it could not be sent.
class SyncService
{
public:
    virtual ~SyncService() = default;
    virtual QCoro::Task<bool> pushServer(ServerModel server) = 0;
    virtual QCoro::Task<bool> deleteServerFromCloud(QString serverId) = 0;
};

// Until the account is wired in, a service that sends nothing and answers
// false.
extern const Provider<SyncService> syncServiceProvider;

} // namespace quorvanth
