/*
 * Turns a base address and an optional CA file, from the build or the environment, into a
 * configuration whose error field carries any refusal.
 */
#include "features/auth/services/account_api_config.h"

#include <QFile>

namespace quorvanth {

QString AccountApiConfig::buildDefaultBase()
{
    return QStringLiteral(QV_ACCOUNT_API_URL);
}

AccountApiConfig AccountApiConfig::fromEnvironment()
{
    const QString override = qEnvironmentVariable("QUORVANTH_ACCOUNT_API_URL");
    return make(override.isEmpty() ? buildDefaultBase() : override,
                qEnvironmentVariable("QUORVANTH_ACCOUNT_CA_FILE"));
}

AccountApiConfig AccountApiConfig::make(const QString& apiBase, const QString& caFile)
{
    AccountApiConfig config;
    QString base = apiBase.trimmed();
    // A base ending in "/v1//" is kept as "/v1", so the number of closing slashes makes no
    // difference.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QUrl url(base, QUrl::StrictMode);
    // Tokens, authentication hashes and the reset password travel here.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        config.error = QStringLiteral("The account service address must be an https:// address: ") + apiBase;
        // Leaves apiBase empty and the CA file unread.
        return config;
    }
    config.apiBase = url;
    if (!caFile.isEmpty()) {
        QFile file(caFile);
        if (file.open(QIODevice::ReadOnly))
            config.extraCaCertificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        // A file that cannot be opened and one without a PEM certificate both leave the list
        // empty; apiBase is already set by then.
        if (config.extraCaCertificates.isEmpty())
            config.error =
                QStringLiteral("Could not read a certificate from the account service's CA file ") + caFile;
    }
    return config;
}

} // namespace quorvanth
