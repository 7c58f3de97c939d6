#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

namespace quorvanth {

// Where the account service is and which extra CA vouches for it.
struct AccountApiConfig
{
    QUrl apiBase;
    QList<QSslCertificate> extraCaCertificates;
    // Set when the configuration was refused (a base that is not https, an
    // unreadable CA file); every request then fails with it.
    QString error;

    // The build's base (QV_ACCOUNT_API_URL), overridden by the environment:
    // QUORVANTH_ACCOUNT_API_URL (https only) and QUORVANTH_ACCOUNT_CA_FILE
    // (PEM certificates trusted in addition to the system's).
    static AccountApiConfig fromEnvironment();
    static AccountApiConfig make(const QString& apiBase, const QString& caFile = {});
    static QString buildDefaultBase();
};

} // namespace quorvanth
