#pragma once

#include <filesystem>

namespace quorvanth::account {

struct TlsIdentity
{
    // The certificate a client adds to its trusted authorities.
    std::filesystem::path caFile;
    std::filesystem::path certificateFile;
    std::filesystem::path privateKeyFile;
};

// Loads the service's certificate from dir, or makes one on first run: a local
// authority (its key is thrown away after signing) and a server certificate
// for localhost, 127.0.0.1 and ::1. A missing, unreadable or nearly expired
// certificate is made anew.
TlsIdentity ensureTlsIdentity(const std::filesystem::path& dir);

} // namespace quorvanth::account
