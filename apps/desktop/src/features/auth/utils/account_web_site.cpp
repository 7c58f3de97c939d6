/*
 * Builds page addresses on the account web site from the configured base.
 */
#include "features/auth/utils/account_web_site.h"

namespace quorvanth {

QUrl accountWebPageUrl(const QString& path)
{
    QUrl url(QStringLiteral(QV_ACCOUNT_WEB_URL));
    QString base = url.path();
    // A base path of "/" becomes empty, so "/terms" yields "/terms" and not "//terms".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    return url;
}

QUrl passwordResetPageUrl()
{
    return accountWebPageUrl(QStringLiteral("/forgot-password"));
}

} // namespace quorvanth
