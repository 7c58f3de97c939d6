#pragma once

#include "shared/services/key_vault.h"

#include <chrono>

namespace quorvanth {

// The store key in the Secret Service (gnome-keyring, KWallet) through
// QtKeychain. Never falls back to a plain file of its own. The time-out is
// long enough for a person to answer the keyring's unlock prompt.
class QtKeychainVault final : public KeyVault
{
public:
    QtKeychainVault(QString service, QString key,
                    std::chrono::milliseconds timeout = std::chrono::minutes(2));

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<void> write(QString value) override;

    // The item of this build: a store build keeps its own.
    static QString itemKey(bool storeBuild);
    static const QString kServiceName;

private:
    QString m_service;
    QString m_key;
    std::chrono::milliseconds m_timeout;
};

} // namespace quorvanth
