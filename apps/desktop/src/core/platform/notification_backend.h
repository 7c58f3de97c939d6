#pragma once

#include <QString>

#include <QCoro/QCoroTask>

namespace quorvanth {

// The desktop's notification service as the app uses it. Failures are
// thrown as exceptions from the tasks.
class NotificationBackend
{
public:
    virtual ~NotificationBackend() = default;
    // Prepares the service; true when notifications may be shown.
    virtual QCoro::Task<bool> init() = 0;
    // Shows one notification; `id` is the app's own number for it.
    virtual QCoro::Task<void> post(int id, QString title, QString body) = 0;
};

} // namespace quorvanth
