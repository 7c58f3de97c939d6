/*
 * Exercises how the container creates, shares, replaces and releases the objects that providers
 * describe. The tests count creations and living instances with local counters and compare the
 * returned pointers, so sharing and release are seen from outside. Reading and watching are kept
 * apart: a watch holds a family member, while a mere read leaves it to be released when events are
 * next processed.
 */
#include "core/di/provider_container.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <stdexcept>

using namespace quorvanth;

namespace {

// Adds one to the caller's counter when built and takes one off when destroyed. The counter must
// outlive every instance, which is why the tests declare it before the container.
struct Counted
{
    explicit Counted(int* alive, QString tag = {}) : alive(alive), tag(std::move(tag)) { ++*alive; }
    ~Counted() { --*alive; }
    int* alive;
    QString tag;
};

// Gives releases that were put off until the event loop a chance to run.
void drainEvents()
{
    QCoreApplication::processEvents();
}

} // namespace

TEST(ProviderContainerTest, CreatesOnceAndKeepsAlive)
{
    int created = 0;
    int alive = 0;
    Provider<Counted> p("counted", [&](ProviderContainer&) {
        ++created;
        return std::make_shared<Counted>(&alive);
    });
    ProviderContainer c;
    auto a = c.read(p.ref());
    auto b = c.read(p.ref());
    drainEvents();
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(created, 1);
    // With both readers gone, the one instance still alive is held by the container.
    a.reset();
    b.reset();
    drainEvents();
    EXPECT_EQ(alive, 1) << "a kept-alive provider outlives its readers";
}

TEST(ProviderContainerTest, FamilyMembersAreSharedByArgumentAndReleasedWhenUnwatched)
{
    int alive = 0;
    // The last function turns the argument into the member's key, so equal names lead to the same
    // member.
    FamilyProvider<Counted, QString> family(
        "box",
        [&](ProviderContainer&, const QString& name) { return std::make_shared<Counted>(&alive, name); },
        [](const QString& name) { return name; });
    ProviderContainer c;
    {
        auto w1 = c.watch(family("settings"));
        auto w2 = c.watch(family("settings"));
        auto other = c.watch(family("servers"));
        EXPECT_EQ(w1.get(), w2.get());
        EXPECT_NE(w1.get(), other.get());
        EXPECT_EQ(w1->tag, "settings");
        EXPECT_EQ(alive, 2);
    }
    // No events are processed before this check: letting go of the last watch releases the member
    // at once.
    EXPECT_EQ(alive, 0) << "members go with their last watcher";

    // A member only read, never watched, goes once the current work is done.
    auto read = c.read(family("transfers"));
    // The release is still pending here and happens in the drain below, although the local result
    // is still in scope.
    EXPECT_TRUE(c.exists(family("transfers")));
    drainEvents();
    EXPECT_FALSE(c.exists(family("transfers")));
}

TEST(ProviderContainerTest, OverridesReplaceTheCreation)
{
    Provider<bool> engineAvailable("engineAvailableProvider",
                                   [](ProviderContainer&) { return std::make_shared<bool>(true); });
    ProviderContainer c;
    c.overrideWithValue(engineAvailable, std::make_shared<bool>(false));
    EXPECT_FALSE(*c.read(engineAvailable.ref()));

    // The override belongs to the container it was set on, so a second container still runs the
    // provider's own creation.
    ProviderContainer plain;
    EXPECT_TRUE(*plain.read(engineAvailable.ref()));
}

TEST(ProviderContainerTest, FailedCreationKeepsItsErrorUntilInvalidated)
{
    int attempts = 0;
    bool fail = true;
    Provider<int> p("flaky", [&](ProviderContainer&) {
        ++attempts;
        if (fail)
            throw std::runtime_error("box is locked");
        return std::make_shared<int>(7);
    });
    ProviderContainer c;
    // Three reads must give the same error from one attempt, so the failure is stored and thrown
    // again.
    for (int i = 0; i < 3; ++i) {
        try {
            c.read(p.ref());
            FAIL() << "expected the stored error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "box is locked");
        }
    }
    drainEvents();
    EXPECT_EQ(attempts, 1) << "no automatic retry";

    fail = false;
    // Clearing the flag alone would not help, because the stored error would still be served;
    // invalidating it makes the next read the second attempt.
    c.invalidate(p.ref());
    EXPECT_EQ(*c.read(p.ref()), 7);
    EXPECT_EQ(attempts, 2);
}

TEST(ProviderContainerTest, DependentProvidersAndCycles)
{
    Provider<int> base("base", [](ProviderContainer&) { return std::make_shared<int>(20); });
    // The creation reads its dependency through the container it is given: 20 + 1 = 21.
    Provider<int> derived(
        "derived", [&](ProviderContainer& c) { return std::make_shared<int>(*c.read(base.ref()) + 1); });
    ProviderContainer c;
    EXPECT_EQ(*c.read(derived.ref()), 21);

    Provider<int>* selfRef = nullptr;
    // The creation asks for itself through the pointer, which is set before the first read. The
    // container must report the cycle instead of recursing without end.
    Provider<int> loop("loop", [&](ProviderContainer& c) { return c.read(selfRef->ref()); });
    selfRef = &loop;
    EXPECT_THROW(c.read(loop.ref()), ProviderCycleError);
}

TEST(ProviderContainerTest, InvalidatedMemberIsNotReleasedByOldWatchers)
{
    int alive = 0;
    FamilyProvider<Counted, int> family(
        "member", [&](ProviderContainer&, const int&) { return std::make_shared<Counted>(&alive); },
        [](const int& n) { return QString::number(n); });
    ProviderContainer c;
    auto oldWatch = c.watch(family(1));
    c.invalidate(family(1));
    auto fresh = c.watch(family(1));
    EXPECT_NE(oldWatch.get(), fresh.get());
    // This watch was taken before the invalidation, so dropping it must leave the new member
    // alone; only dropping the fresh one releases it.
    oldWatch = {};
    EXPECT_TRUE(c.exists(family(1))) << "the old subscription must not count against the new member";
    fresh = {};
    EXPECT_FALSE(c.exists(family(1)));
}
