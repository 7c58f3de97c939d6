#pragma once

#include "core/di/provider_container.h"

namespace quorvanth {

class ApiService;
class EncryptionService;

// The account's key hierarchy over the process-wide secure store.
extern const Provider<EncryptionService> encryptionServiceProvider;
// The account API client: the build's API base unless the environment
// overrides it (QUORVANTH_ACCOUNT_API_URL, QUORVANTH_ACCOUNT_CA_FILE).
extern const Provider<ApiService> apiServiceProvider;

} // namespace quorvanth
