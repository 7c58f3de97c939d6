#pragma once

#include "fake_engine_control.h"

#include "bridge_generated/engine_errors.h"
#include "bridge_generated/engine_lib.h"
#include "bridge_generated/reply_port_registry.h"

#include <pelarim/reply_codec.hpp>

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace quorvanth::bridge::testing {

using pelarim::wire::Value;

// A fake engine library, opened once per process like the real one.
struct FakeLibrary
{
    void* handle = nullptr;
    fake_engine::Control* control = nullptr;
    QString path;

    static FakeLibrary& open(const char* path)
    {
        static std::map<std::string, FakeLibrary> libraries;
        auto [it, added] = libraries.try_emplace(path);
        FakeLibrary& lib = it->second;
        if (added) {
            lib.path = QString::fromUtf8(path);
            lib.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
            if (!lib.handle)
                throw std::runtime_error(dlerror());
            auto control =
                reinterpret_cast<fake_engine::Control* (*)()>(dlsym(lib.handle, "fake_engine_control"));
            lib.control = control();
            lib.control->reset();
        }
        return lib;
    }
};

inline FakeLibrary& fakeEngine()
{
    return FakeLibrary::open(QV_FAKE_PELARIM);
}

// Runs the replies the engine has posted, in their order, to the end of
// their calls: a reply decoded on a pool thread (a listing) completes its
// call once that decoding is done.
inline void deliverReplies()
{
    QCoreApplication::sendPostedEvents();
    for (int round = 0; round < 3; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
    }
}

// The outcome of a task that has completed; throws what it failed with.
// (QCoro::waitFor never returns from a task that failed.)
template <class T> T resultOf(QCoro::Task<T>& task)
{
    if (!task.isReady())
        throw std::logic_error("the call has not completed");
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        [](QCoro::Task<T>& t, std::exception_ptr& e) -> QCoro::Task<void> {
            try {
                co_await t;
            } catch (...) {
                e = std::current_exception();
            }
        }(task, error);
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        [](QCoro::Task<T>& t, std::optional<T>& v, std::exception_ptr& e) -> QCoro::Task<void> {
            try {
                v = co_await t;
            } catch (...) {
                e = std::current_exception();
            }
        }(task, value, error);
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
}

// The text of the exception `task` completed with, prefixed by its type.
template <class T> std::string failureOf(QCoro::Task<T>& task)
{
    try {
        resultOf(task);
    } catch (const std::exception& e) {
        return std::string(typeid(e).name()) + ": " + e.what();
    }
    return "no failure";
}

template <class E> std::string failure(const std::string& what)
{
    return std::string(typeid(E).name()) + ": " + what;
}

inline fake_engine::Message success(const Value& value)
{
    return pelarim::wire::encodeSuccess(value);
}

inline ConnectionArgs server()
{
    return {QStringLiteral("sftp.example"),
            22,
            QStringLiteral("sftp"),
            QStringLiteral("ada"),
            QStringLiteral("secret"),
            std::nullopt,
            std::nullopt};
}

// Every test starts on a fresh binding over the fake engine and ends with
// every list and synchronous reply handed back and every port closed.
class BindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        control().reset();
        m_openPorts = PortRegistry::instance().openCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(control().allocations(), control().frees()) << "engine memory was not handed back";
        EXPECT_EQ(PortRegistry::instance().openCount(), m_openPorts) << "a call was left without its reply";
    }

    void initialise(EngineLib& lib, FakeLibrary& library)
    {
        auto init = lib.init(library.handle, library.path);
        resultOf(init);
    }
    void initialise() { initialise(m_lib, fakeEngine()); }

    fake_engine::Control& control() { return *fakeEngine().control; }
    EngineLibApi& api() { return m_lib.api(); }
    // The reply port of the latest asynchronous call.
    std::int64_t lastPort() { return control().calls().back().port; }
    void reply(std::int64_t port, fake_engine::Message message)
    {
        control().post({{port, std::move(message)}});
        deliverReplies();
    }

    EngineLib m_lib;

private:
    std::size_t m_openPorts = 0;
};

} // namespace quorvanth::bridge::testing
