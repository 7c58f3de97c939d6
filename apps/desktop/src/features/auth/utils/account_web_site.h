#pragma once

#include <QUrl>

namespace quorvanth {

// The account service's password-reset page: "/forgot-password" on its web
// site (the build setting QV_ACCOUNT_WEB_URL), over HTTPS.
QUrl passwordResetPageUrl();
// A page of that web site ("/terms", "/privacy").
QUrl accountWebPageUrl(const QString& path);

} // namespace quorvanth
