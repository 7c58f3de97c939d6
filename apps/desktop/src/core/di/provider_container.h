#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quorvanth {

class ProviderContainer;

// Identity of one provider member: the provider object and, for families, the
// argument's key. Two reads of a family with equal arguments share a member.
struct ProviderKey
{
    const void* id = nullptr;
    QString arg;
    bool operator<(const ProviderKey& o) const { return id != o.id ? id < o.id : arg < o.arg; }
    bool operator==(const ProviderKey& o) const { return id == o.id && arg == o.arg; }
};

enum class ProviderLifetime
{
    keepAlive,   // created on first read, kept for the container's life
    autoDispose, // released once nothing watches it
};

// A reference to one provider member: what the container needs to create it.
template <class T> struct ProviderRef
{
    ProviderKey key;
    QString name;
    ProviderLifetime lifetime = ProviderLifetime::keepAlive;
    std::function<std::shared_ptr<T>(ProviderContainer&)> create;
};

template <class T> class Provider
{
public:
    using Create = std::function<std::shared_ptr<T>(ProviderContainer&)>;

    Provider(QString name, Create create, ProviderLifetime lifetime = ProviderLifetime::keepAlive)
        : m_name(std::move(name)), m_create(std::move(create)), m_lifetime(lifetime)
    {
    }
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    const QString& name() const { return m_name; }
    operator ProviderRef<T>() const { return {ProviderKey{this, {}}, m_name, m_lifetime, m_create}; }
    ProviderRef<T> ref() const { return *this; }

private:
    QString m_name;
    Create m_create;
    ProviderLifetime m_lifetime;
};

// A provider family: one member per argument. `KeyOf` turns the argument into
// the member's identity.
template <class T, class Arg> class FamilyProvider
{
public:
    using Create = std::function<std::shared_ptr<T>(ProviderContainer&, const Arg&)>;
    using KeyOf = std::function<QString(const Arg&)>;

    FamilyProvider(QString name, Create create, KeyOf keyOf,
                   ProviderLifetime lifetime = ProviderLifetime::autoDispose)
        : m_name(std::move(name)), m_create(std::move(create)), m_keyOf(std::move(keyOf)),
          m_lifetime(lifetime)
    {
    }
    FamilyProvider(const FamilyProvider&) = delete;
    FamilyProvider& operator=(const FamilyProvider&) = delete;

    ProviderRef<T> operator()(const Arg& arg) const
    {
        const QString key = m_keyOf(arg);
        auto create = m_create;
        return {ProviderKey{this, key}, m_name + QStringLiteral("(") + key + QStringLiteral(")"), m_lifetime,
                [create, arg](ProviderContainer& c) { return create(c, arg); }};
    }

private:
    QString m_name;
    Create m_create;
    KeyOf m_keyOf;
    ProviderLifetime m_lifetime;
};

// Answers whether and after how long a failed provider is created again.
using RetryPolicy =
    std::function<std::optional<std::chrono::milliseconds>(int retryCount, std::exception_ptr error)>;

// The root container's policy: never retry; a failed provider keeps its
// error until something invalidates it.
std::optional<std::chrono::milliseconds> noProviderRetry(int retryCount, std::exception_ptr error);

class ProviderCycleError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// Keeps a provider member alive while it exists.
class ProviderSubscription
{
public:
    ProviderSubscription() = default;
    ProviderSubscription(ProviderSubscription&& other) noexcept { *this = std::move(other); }
    ProviderSubscription& operator=(ProviderSubscription&& other) noexcept;
    ProviderSubscription(const ProviderSubscription&) = delete;
    ProviderSubscription& operator=(const ProviderSubscription&) = delete;
    ~ProviderSubscription() { reset(); }
    void reset();

private:
    friend class ProviderContainer;
    ProviderSubscription(ProviderContainer* c, ProviderKey k, quint64 generation)
        : m_container(c), m_key(std::move(k)), m_generation(generation)
    {
    }
    QPointer<ProviderContainer> m_container;
    ProviderKey m_key;
    quint64 m_generation = 0;
};

template <class T> class Watched
{
public:
    Watched() = default;
    Watched(std::shared_ptr<T> value, ProviderSubscription sub)
        : m_value(std::move(value)), m_sub(std::move(sub))
    {
    }
    T* get() const { return m_value.get(); }
    T* operator->() const { return m_value.get(); }
    T& operator*() const { return *m_value; }
    explicit operator bool() const { return bool(m_value); }
    const std::shared_ptr<T>& shared() const { return m_value; }

private:
    std::shared_ptr<T> m_value;
    ProviderSubscription m_sub;
};

// Owns lazily created services and notifiers. UI thread only.
class ProviderContainer : public QObject
{
    Q_OBJECT
public:
    explicit ProviderContainer(RetryPolicy retry = noProviderRetry, QObject* parent = nullptr);
    ~ProviderContainer() override;

    // The member's value, created on first read. A creation that failed keeps
    // its error: every read rethrows it until the member is invalidated.
    template <class T> std::shared_ptr<T> read(const ProviderRef<T>& p)
    {
        return std::static_pointer_cast<T>(readErased(
            p.key, p.name, p.lifetime, [&]() -> std::shared_ptr<void> { return p.create(*this); }));
    }

    // Like read, and keeps the member alive while the result exists.
    template <class T> Watched<T> watch(const ProviderRef<T>& p)
    {
        auto value = read(p);
        return Watched<T>(std::move(value), subscribe(p.key));
    }

    template <class T> void overrideWithValue(const Provider<T>& p, std::shared_ptr<T> value)
    {
        m_overrides[ProviderRef<T>(p).key] = [value](ProviderContainer&) -> std::shared_ptr<void> {
            return value;
        };
    }
    template <class T>
    void overrideWith(const Provider<T>& p, std::function<std::shared_ptr<T>(ProviderContainer&)> create)
    {
        m_overrides[ProviderRef<T>(p).key] = [create](ProviderContainer& c) -> std::shared_ptr<void> {
            return create(c);
        };
    }

    template <class T> void invalidate(const ProviderRef<T>& p) { invalidateKey(p.key); }
    template <class T> bool exists(const ProviderRef<T>& p) const { return m_entries.count(p.key) > 0; }

private:
    friend class ProviderSubscription;
    struct Entry
    {
        std::shared_ptr<void> value;
        std::exception_ptr error;
        int watchers = 0;
        int failures = 0;
        quint64 generation = 0;
        bool creating = false;
        ProviderLifetime lifetime = ProviderLifetime::keepAlive;
    };

    std::shared_ptr<void> readErased(const ProviderKey& key, const QString& name, ProviderLifetime lifetime,
                                     const std::function<std::shared_ptr<void>()>& create);
    ProviderSubscription subscribe(const ProviderKey& key);
    void unsubscribe(const ProviderKey& key, quint64 generation);
    void invalidateKey(const ProviderKey& key);
    void scheduleDisposeCheck(const ProviderKey& key);

    RetryPolicy m_retry;
    quint64 m_nextGeneration = 1;
    std::map<ProviderKey, Entry> m_entries;
    std::map<ProviderKey, std::function<std::shared_ptr<void>(ProviderContainer&)>> m_overrides;
};

} // namespace quorvanth
