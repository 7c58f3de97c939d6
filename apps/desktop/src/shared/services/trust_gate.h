#pragma once

#include "shared/models/trust_challenge.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>

namespace quorvanth {

// Asks the user about a challenge; true when the identity was accepted (and
// stored and handed to the engine by the prompt itself).
using TrustPrompt = std::function<QCoro::Task<bool>(TrustChallenge)>;

// Runs `action`; when it fails with a trust challenge and `view` is still
// there, asks `prompt`, and after an acceptance runs the action once more,
// whose outcome (a new challenge included) is the result. A refusal, a
// closed view or an error without a challenge raises the first error
// unchanged. Prompts at most once.
// Pass `action` as a std::function built beforehand, never a lambda that
// converts at the call: GCC 12 destroys such a converted coroutine argument
// twice, releasing what the lambda captured once too often.
template <class T>
QCoro::Task<T> runWithTrustPrompt(QPointer<QObject> view, TrustPrompt prompt,
                                  std::function<QCoro::Task<T>()> action)
{
    std::exception_ptr first;
    try {
        co_return co_await action();
    } catch (...) {
        first = std::current_exception();
    }
    const auto challenge = TrustChallenge::tryParse(first);
    if (!challenge || !view || !prompt)
        std::rethrow_exception(first);
    const bool accepted = co_await prompt(*challenge);
    if (!accepted)
        std::rethrow_exception(first);
    co_return co_await action();
}

} // namespace quorvanth
