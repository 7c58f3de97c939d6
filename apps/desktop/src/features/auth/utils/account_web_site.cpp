#include "features/auth/utils/account_web_site.h"

namespace quorvanth {

QUrl passwordResetPageUrl()
{
    QUrl url(QStringLiteral(QV_ACCOUNT_WEB_URL));
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/forgot-password"));
    return url;
}

} // namespace quorvanth
