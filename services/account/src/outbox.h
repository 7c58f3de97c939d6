#pragma once

#include "clock.h"

#include <filesystem>
#include <string>

namespace quorvanth::account {

// Where this service "sends" e-mail: one .eml file per message in a folder of
// its data directory. There is no mail server on the machines it runs on.
class Outbox
{
public:
    Outbox(std::filesystem::path dir, const Clock& clock);

    // The address must already be checked (no control characters), since it
    // goes into a header. Returns the file written.
    std::filesystem::path writePasswordResetMail(const std::string& email);

private:
    std::filesystem::path m_dir;
    const Clock& m_clock;
};

} // namespace quorvanth::account
