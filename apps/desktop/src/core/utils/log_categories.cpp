/*
 * Defines the logging categories that the application's parts write to.
 */
#include "core/utils/log_categories.h"

// QtInfoMsg lets info and above through and keeps debug messages off by default; a Qt logging rule
// such as "qv.*.debug=true" turns them on at run time.
Q_LOGGING_CATEGORY(qvApp, "qv.app", QtInfoMsg)
Q_LOGGING_CATEGORY(qvAuth, "qv.auth", QtInfoMsg)
Q_LOGGING_CATEGORY(qvBrowser, "qv.browser", QtInfoMsg)
Q_LOGGING_CATEGORY(qvEngine, "qv.engine", QtInfoMsg)
Q_LOGGING_CATEGORY(qvNodeJs, "qv.nodejs", QtInfoMsg)
Q_LOGGING_CATEGORY(qvPlatform, "qv.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(qvServers, "qv.servers", QtInfoMsg)
Q_LOGGING_CATEGORY(qvSettings, "qv.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(qvStorage, "qv.storage", QtInfoMsg)
Q_LOGGING_CATEGORY(qvSync, "qv.sync", QtInfoMsg)
Q_LOGGING_CATEGORY(qvTransfers, "qv.transfers", QtInfoMsg)
Q_LOGGING_CATEGORY(qvUpdater, "qv.updater", QtInfoMsg)
