#pragma once

#include <QLoggingCategory>

// One logging category per module, the same in debug and release builds:
// info and above are written, debug lines only when QT_LOGGING_RULES (or a
// qtlogging.ini) turns them on, e.g. "qv.browser.debug=true". Log lines
// name what failed and where, never a password, key or token.
Q_DECLARE_LOGGING_CATEGORY(qvApp)
Q_DECLARE_LOGGING_CATEGORY(qvAuth)
Q_DECLARE_LOGGING_CATEGORY(qvBrowser)
Q_DECLARE_LOGGING_CATEGORY(qvEngine)
Q_DECLARE_LOGGING_CATEGORY(qvNodeJs)
Q_DECLARE_LOGGING_CATEGORY(qvPlatform)
Q_DECLARE_LOGGING_CATEGORY(qvServers)
Q_DECLARE_LOGGING_CATEGORY(qvSettings)
Q_DECLARE_LOGGING_CATEGORY(qvStorage)
Q_DECLARE_LOGGING_CATEGORY(qvSync)
Q_DECLARE_LOGGING_CATEGORY(qvTransfers)
Q_DECLARE_LOGGING_CATEGORY(qvUpdater)
