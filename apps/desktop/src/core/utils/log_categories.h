#pragma once

#include <QLoggingCategory>

// One logging category per module, the same in debug and release builds;
// QT_LOGGING_RULES (or a qtlogging.ini) turns them up or down. Log lines
// name what failed and where, never a password, key or token.
Q_DECLARE_LOGGING_CATEGORY(qvApp)
Q_DECLARE_LOGGING_CATEGORY(qvAuth)
Q_DECLARE_LOGGING_CATEGORY(qvBrowser)
Q_DECLARE_LOGGING_CATEGORY(qvEngine)
Q_DECLARE_LOGGING_CATEGORY(qvServers)
Q_DECLARE_LOGGING_CATEGORY(qvSettings)
Q_DECLARE_LOGGING_CATEGORY(qvTransfers)
