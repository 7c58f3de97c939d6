#pragma once

#include <QThreadPool>

#include <utility>

namespace quorvanth {

// Lets go of `value` on a pool thread: freeing a large listing takes as long
// as making it, which the UI thread must not spend. Only for values whose
// parts are safe to free on another thread (implicitly shared Qt data).
template <typename T> void releaseOnWorker(T value)
{
    QThreadPool::globalInstance()->start([held = std::move(value)]() mutable { T gone = std::move(held); });
}

} // namespace quorvanth
