#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace quorvanth::testing {

// Generous on purpose: a loaded machine is slow, and a wait that runs out is
// a failure to look into, never a reason to run the test again.
inline constexpr std::chrono::milliseconds kSignalTimeout{30000};

// Runs the event loop until `done` holds, looking again each time one of
// the signals that `wake` connects to the loop's quit() is emitted (once the
// emitting code has returned to the loop, so a state passed through on the
// way is not taken); false when it still does not hold after `timeout`.
// Nothing else wakes the check, so `done` must be something those signals
// report.
inline bool waitOnSignals(const std::function<void(QEventLoop&)>& wake, const std::function<bool()>& done,
                          std::chrono::milliseconds timeout = kSignalTimeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        wake(loop);
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()),
                           &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The same for one signal of one sender.
template <class Sender, class Signal>
bool waitOnSignal(const Sender* sender, Signal signal, const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = kSignalTimeout)
{
    return waitOnSignals(
        [&](QEventLoop& loop) { QObject::connect(sender, signal, &loop, [&loop] { loop.quit(); }); }, done,
        timeout);
}

} // namespace quorvanth::testing
