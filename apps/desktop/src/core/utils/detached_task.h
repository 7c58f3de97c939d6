#pragma once

#include <QCoro/QCoroTask>
#include <QLoggingCategory>
#include <QString>

#include <exception>

namespace quorvanth {

namespace detail {

void logDetachedFailure(const QLoggingCategory& category, const QString& what, std::exception_ptr error);

template <class T>
QCoro::Task<void> guardDetached(QCoro::Task<T> task, const QLoggingCategory* category, QString what)
{
    try {
        co_await task;
    } catch (...) {
        detail::logDetachedFailure(*category, what, std::current_exception());
    }
}

} // namespace detail

// Starts `task` and lets it run on by itself: nobody waits for it, so an
// exception escaping it would vanish; it is logged under `category` as
// "`what` failed: <reason>" instead. Whatever the task touches after an
// await must still guard its own lifetime.
template <class T> void runDetached(QCoro::Task<T> task, const QLoggingCategory& category, QString what)
{
    detail::guardDetached(std::move(task), &category, std::move(what));
}

} // namespace quorvanth
