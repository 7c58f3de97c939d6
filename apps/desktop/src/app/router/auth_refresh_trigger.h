#pragma once

#include "features/auth/models/auth_status.h"

#include <QObject>
#include <QPointer>

namespace quorvanth {

class Router;

// Makes the router re-run its redirect when the sign-in status changes, and
// only then: a status reported again (a refreshed session) changes nothing.
class AuthRefreshTrigger : public QObject
{
    Q_OBJECT
public:
    AuthRefreshTrigger(Router* router, AuthStatus initial, QObject* parent = nullptr);

    AuthStatus status() const { return m_status; }

public Q_SLOTS:
    void setStatus(quorvanth::AuthStatus status);

private:
    QPointer<Router> m_router;
    AuthStatus m_status;
};

} // namespace quorvanth
