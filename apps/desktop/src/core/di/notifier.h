#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorvanth {

// Base of every notifier: a QObject whose state changes are announced by
// `changed`. Views re-apply the state they show when it fires.
class NotifierBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};

template <class State> class StateNotifier : public NotifierBase
{
public:
    explicit StateNotifier(State initial = State{}, QObject* parent = nullptr)
        : NotifierBase(parent), m_state(std::move(initial))
    {
    }
    const State& state() const { return m_state; }

protected:
    void setState(State next)
    {
        m_state = std::move(next);
        Q_EMIT changed();
    }

private:
    State m_state;
};

// Follows one selected part of a notifier's state: `onChange` runs only when
// the selected value differs from the last one seen. Lives as long as `context`.
template <class N, class Select, class OnChange>
QMetaObject::Connection followSelection(N* notifier, QObject* context, Select select, OnChange onChange)
{
    using Value = std::decay_t<decltype(select(notifier->state()))>;
    auto last = std::make_shared<Value>(select(notifier->state()));
    return QObject::connect(notifier, &NotifierBase::changed, context, [notifier, last, select, onChange] {
        Value next = select(notifier->state());
        if (next == *last)
            return;
        *last = std::move(next);
        onChange(*last);
    });
}

} // namespace quorvanth
