#pragma once

#include "shared/services/key_vault.h"

#include <optional>

namespace quorvanth::testing {

// A keyring item in memory. `available` false answers like a machine without
// a usable Secret Service; `keepsWrites` false accepts writes and forgets them.
class FakeKeyVault final : public KeyVault
{
public:
    std::optional<QString> item;
    bool available = true;
    bool keepsWrites = true;
    int writes = 0;

    QCoro::Task<std::optional<QString>> read() override
    {
        if (!available)
            throw KeyVaultUnavailable(
                "Object does not exist at path /org/freedesktop/secrets/collection/login (7)");
        const std::optional<QString> copy = item; // co_return would move from the member
        co_return copy;
    }

    QCoro::Task<void> write(QString value) override
    {
        if (!available)
            throw KeyVaultUnavailable(
                "Object does not exist at path /org/freedesktop/secrets/collection/login (7)");
        ++writes;
        if (keepsWrites)
            item = value;
        co_return;
    }
};

} // namespace quorvanth::testing
