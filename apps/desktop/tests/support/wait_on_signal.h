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

// Runs the event loop until `done` holds, looking again after each time
// `sender` emits `signal` (once the emitting code has returned to the loop,
// so a state passed through on the way is not taken); false when it still
// does not hold after `timeout`. Nothing else wakes the check, so `done`
// must be something that signal reports.
template <class Sender, class Signal>
bool waitOnSignal(const Sender* sender, Signal signal, const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = kSignalTimeout)
{
    const QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QObject::connect(sender, signal, &loop, [&loop] { loop.quit(); });
        QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration()), &loop,
                           &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace quorvanth::testing
