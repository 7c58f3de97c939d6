#pragma once

#include "core/di/provider_container.h"

#include <QString>

#include <memory>

namespace quorvanth {

// Keeps the machine awake while transfers run. Both calls return at once and
// never fail towards the caller; start and stop come in pairs.
class TransferKeepAlive
{
public:
    virtual ~TransferKeepAlive() = default;
    // `title` is the application's name, `body` says what is going on.
    virtual void start(const QString& title, const QString& body) = 0;
    virtual void stop() = 0;
};

// Does nothing: for machines without a session manager, and tests.
class NoTransferKeepAlive final : public TransferKeepAlive
{
public:
    void start(const QString&, const QString&) override {}
    void stop() override {}
};

// A "sleep" inhibitor of systemd-logind over the system D-Bus, held while
// started. Without logind (or without a system bus) it holds nothing.
std::unique_ptr<TransferKeepAlive> makeLogindTransferKeepAlive();

// The process's keep-alive: logind's inhibitor.
extern const Provider<TransferKeepAlive> transferKeepAliveProvider;

} // namespace quorvanth
