#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace quorvanth {

// The state of an asynchronous notifier: loading, data or error. A loading or
// error state may keep the previous value so views can go on showing it.
template <class T> class AsyncValue
{
public:
    enum class Kind
    {
        loading,
        data,
        error
    };

    static AsyncValue loading() { return AsyncValue(Kind::loading); }
    static AsyncValue data(T value)
    {
        AsyncValue v(Kind::data);
        v.m_value = std::move(value);
        return v;
    }
    static AsyncValue error(QString message, std::exception_ptr error = {})
    {
        AsyncValue v(Kind::error);
        v.m_errorText = std::move(message);
        v.m_error = std::move(error);
        return v;
    }

    // This state with the value of `previous` kept, when this one has none.
    AsyncValue withPrevious(const AsyncValue& previous) const
    {
        AsyncValue v = *this;
        if (!v.m_value && previous.m_value)
            v.m_value = previous.m_value;
        return v;
    }

    Kind kind() const { return m_kind; }
    bool isLoading() const { return m_kind == Kind::loading; }
    bool hasError() const { return m_kind == Kind::error; }
    bool hasValue() const { return m_value.has_value(); }

    // The value; throws the stored error (or a state error while loading).
    const T& requireValue() const
    {
        if (m_value)
            return *m_value;
        if (m_error)
            std::rethrow_exception(m_error);
        throw std::logic_error(m_kind == Kind::error ? m_errorText.toStdString() : "value is still loading");
    }
    const std::optional<T>& valueOrNull() const { return m_value; }
    const QString& errorText() const { return m_errorText; }
    std::exception_ptr errorPtr() const { return m_error; }

    template <class OnData, class OnError, class OnLoading>
    auto when(OnData&& onData, OnError&& onError, OnLoading&& onLoading) const
    {
        switch (m_kind) {
        case Kind::data:
            return onData(*m_value);
        case Kind::error:
            return onError(m_errorText);
        case Kind::loading:
            break;
        }
        return onLoading();
    }

    bool operator==(const AsyncValue& o) const
    {
        return m_kind == o.m_kind && m_value == o.m_value && m_errorText == o.m_errorText;
    }

private:
    explicit AsyncValue(Kind kind) : m_kind(kind) {}
    Kind m_kind;
    std::optional<T> m_value;
    QString m_errorText;
    std::exception_ptr m_error;
};

} // namespace quorvanth
