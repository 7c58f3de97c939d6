/*
 * Defines how the container builds the encryption service and the account API client. Both work on
 * the same SecureFileStorage instance, and the client takes its clock and timer source from the
 * container instead of making its own.
 */
#include "features/auth/providers/account_service_providers.h"

#include "core/di/app_providers.h"
#include "core/platform/platform_info.h"
#include "core/utils/log_categories.h"
#include "features/auth/services/account_api_config.h"
#include "features/auth/services/api_service.h"
#include "features/auth/services/device_identity.h"
#include "shared/services/encryption_service.h"
#include "shared/services/secure_file_storage.h"

namespace quorvanth {

const Provider<EncryptionService>
    encryptionServiceProvider("encryptionServiceProvider", [](ProviderContainer&) {
        return std::make_shared<EncryptionService>(SecureFileStorage::instance());
    });

const Provider<ApiService> apiServiceProvider("apiServiceProvider", [](ProviderContainer& c) {
    AccountApiConfig config = AccountApiConfig::fromEnvironment();
    // A refused configuration is only logged here; the client is still built and receives the
    // configuration with its error text.
    if (!config.error.isEmpty())
        qCWarning(qvAuth).noquote() << QStringLiteral("account service refused: ") + config.error;
    ApiService::Options options;
    // The service is told the build too: "<version>+<build>".
    options.appVersion = PlatformInfo::appVersion();
    // Version 1.4.0 with build 27 becomes "1.4.0+27"; without a build number no "+" is added.
    if (const QString build = PlatformInfo::appBuildNumber(); !build.isEmpty())
        options.appVersion += QLatin1Char('+') + build;
    // Handed over as a function, so the id is not looked up here but when the client calls it.
    options.systemId = [] { return DeviceIdentity::appSpecificMachineId(); };
    return std::make_shared<ApiService>(std::move(config), SecureFileStorage::instance(),
                                        c.read(clockProvider.ref()), c.read(timerSourceProvider.ref()),
                                        std::move(options));
});

} // namespace quorvanth
