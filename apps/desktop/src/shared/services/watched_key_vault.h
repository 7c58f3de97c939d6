#pragma once

#include "shared/services/key_vault.h"

#include <memory>

namespace quorvanth {

class KeyringActivity;

// A keyring item whose every call is reported to a KeyringActivity while it
// is pending, answered or failed alike.
class WatchedKeyVault final : public KeyVault
{
public:
    WatchedKeyVault(std::shared_ptr<KeyVault> inner, KeyringActivity& activity);

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<void> write(QString value) override;

private:
    std::shared_ptr<KeyVault> m_inner;
    KeyringActivity& m_activity;
};

} // namespace quorvanth
