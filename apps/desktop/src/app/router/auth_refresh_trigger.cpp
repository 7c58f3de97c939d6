/*
 * Keeps the last reported sign-in status and, when a different one arrives, stores it before
 * asking the still existing router to refresh.
 */
#include "app/router/auth_refresh_trigger.h"

#include "core/router/router.h"

namespace quorvanth {

AuthRefreshTrigger::AuthRefreshTrigger(Router* router, AuthStatus initial, QObject* parent)
    : QObject(parent), m_router(router), m_status(initial)
{
}

void AuthRefreshTrigger::setStatus(AuthStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    if (m_router)
        m_router->refresh();
}

} // namespace quorvanth
