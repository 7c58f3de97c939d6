#include "core/utils/log_categories.h"

Q_LOGGING_CATEGORY(qvApp, "qv.app")
Q_LOGGING_CATEGORY(qvAuth, "qv.auth")
Q_LOGGING_CATEGORY(qvBrowser, "qv.browser")
Q_LOGGING_CATEGORY(qvEngine, "qv.engine")
Q_LOGGING_CATEGORY(qvServers, "qv.servers")
Q_LOGGING_CATEGORY(qvSettings, "qv.settings")
Q_LOGGING_CATEGORY(qvTransfers, "qv.transfers")
