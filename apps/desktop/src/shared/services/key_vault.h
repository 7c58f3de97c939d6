#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

namespace quorvanth {

// No usable Secret Service answered: none running, a locked keyring whose
// prompt cannot be shown, access refused, or no answer in time.
class KeyVaultUnavailable : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The one item of the user's keyring that holds the secure store's key.
class KeyVault
{
public:
    virtual ~KeyVault() = default;
    // The item's text, or nothing when there is no item. Throws
    // KeyVaultUnavailable when the keyring cannot be asked.
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    // Creates or replaces the item. Throws KeyVaultUnavailable.
    virtual QCoro::Task<void> write(QString value) = 0;
};

} // namespace quorvanth
