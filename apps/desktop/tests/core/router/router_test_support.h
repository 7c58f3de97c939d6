#pragma once

#include "core/router/route_definition.h"

#include <QCoro/QCoroTask>

#include <QLabel>
#include <QString>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace quorvanth::test {

// An answer the test gives by hand; a coroutine awaiting it resumes inside
// `resolve`, so nothing depends on the event loop or on time.
template <class T> class ManualAnswer
{
public:
    // QCoro copies an awaitable before awaiting it: the awaiter is a handle
    // onto this answer, never the answer itself.
    class Awaiter
    {
    public:
        explicit Awaiter(ManualAnswer* answer) : m_answer(answer) {}
        bool await_ready() const noexcept { return m_answer->m_value.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { m_answer->m_waiter = waiter; }
        T await_resume() { return *m_answer->m_value; }

    private:
        ManualAnswer* m_answer;
    };

    void resolve(T value)
    {
        m_value = std::move(value);
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }
    bool isAwaited() const { return bool(m_waiter); }
    Awaiter wait() { return Awaiter(this); }

private:
    std::optional<T> m_value;
    std::coroutine_handle<> m_waiter;
};

template <class T> QCoro::Task<T> awaitAnswer(std::shared_ptr<ManualAnswer<T>> answer)
{
    co_return co_await answer->wait();
}

template <class T> QCoro::Task<T> ready(T value)
{
    co_return value;
}

// A page that shows which route built it and counts how often that happened.
inline PageBuilder labelPage(int* builds = nullptr)
{
    return [builds](const RouteMatch& match) -> QWidget* {
        if (builds)
            ++*builds;
        auto* label = new QLabel(match.location.toString());
        label->setObjectName(match.name);
        return label;
    };
}

inline QWidget* errorLabel(const QString& error)
{
    auto* label = new QLabel(error);
    label->setObjectName(QStringLiteral("error"));
    return label;
}

} // namespace quorvanth::test
