/*
 * Checks how the binding attaches to an engine library: which libraries init accepts, how calls
 * fail before it has succeeded, and what happens when a library lacks one operation. Variants of
 * the fake library, each without one symbol, provoke the lookup failures, and errors are compared
 * by type and text. Operation symbols are looked up when called, so init succeeds on a library
 * that lacks one. Each variant has its own control, which the fixture neither resets nor checks,
 * so the tests that initialise with a variant do both themselves.
 */
#include "binding_test_support.h"

#include <typeinfo>

namespace quorvanth::bridge::testing {
namespace {

using EngineLibInit = BindingTest;

// One loader step as start-up takes it: open the file, then initialise the
// binding with it. A file that does not open never reaches init.
std::string tryCandidate(EngineLib& lib, const char* path, const std::function<void()>& prepare = {})
{
    // Opening a library that is already loaded yields the same instance, so a content hash set
    // through control() is the one init will see.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return "cannot open";
    // The hash has to be in place before init, which compares it with the binding's own.
    if (prepare)
        prepare();
    // The task needs a name because failureOf takes a reference. It must also be complete already,
    // as nothing here turns the event loop.
    auto init = lib.init(handle, QString::fromUtf8(path));
    return failureOf(init);
}

// The steps share one EngineLib and depend on their order: each failed init must leave it
// uninitialised and open to another try, and the last step needs the success before it.
TEST_F(EngineLibInit, CandidatesAreTriedUntilOneInitialises)
{
    const std::string path = QV_FAKE_PELARIM;
    const std::string matching = std::to_string(pelarim::wire::kContentHash);
    struct Step
    {
        const char* label;
        const char* path;
        std::function<void()> prepare;
        std::string expected;
        bool initialisedAfter;
    };
    // In the lookup failures the path appears twice, once from the binding and once at the head of
    // the dynamic loader's own message. The closing hint about loading belongs to lookups made
    // during init; those for single operations further down come without it.
    const Step steps[] = {
        {"missing file", "/nonexistent/libpelarim.so", {}, "cannot open", false},
        {"no consistency entry point",
         QV_FAKE_PELARIM_WITHOUT_CONTENT_HASH,
         {},
         failure<EngineLookupError>(
             "Failed to look up symbol 'qvlink_quorvanth_core_content_hash' in " +
             std::string(QV_FAKE_PELARIM_WITHOUT_CONTENT_HASH) + ": " + QV_FAKE_PELARIM_WITHOUT_CONTENT_HASH +
             ": undefined symbol: qvlink_quorvanth_core_content_hash (the engine library "
             "may not have been loaded correctly)"),
         false},
        {"no post-function entry point",
         QV_FAKE_PELARIM_WITHOUT_STORE_POST_FN,
         {},
         failure<EngineLookupError>(
             "Failed to look up symbol 'qvlink_quorvanth_core_store_post_fn' in " +
             std::string(QV_FAKE_PELARIM_WITHOUT_STORE_POST_FN) + ": " +
             QV_FAKE_PELARIM_WITHOUT_STORE_POST_FN +
             ": undefined symbol: qvlink_quorvanth_core_store_post_fn (the engine library "
             "may not have been loaded correctly)"),
         false},
        {"other interface definitions", QV_FAKE_PELARIM, [this] { control().setContentHash(12345); },
         failure<EngineStateError>("The engine binding (content hash " + matching +
                                   ") and the engine library " + path +
                                   " (content hash 12345) were built from different interface definitions; "
                                   "rebuild them together"),
         false},
        {"matching library", QV_FAKE_PELARIM,
         [this] { control().setContentHash(pelarim::wire::kContentHash); }, "no failure", true},
        {"second init",
         QV_FAKE_PELARIM,
         {},
         failure<EngineStateError>("The engine binding must not be initialised twice"),
         true},
    };

    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        EXPECT_EQ(tryCandidate(m_lib, step.path, step.prepare), step.expected);
        EXPECT_EQ(m_lib.isInitialised(), step.initialisedAfter);
        // After "second init" this also shows that the refused attempt left the working binding
        // intact.
        if (step.initialisedAfter)
            EXPECT_TRUE(api().isExtractSupported(QStringLiteral("sftp")));
        else
            EXPECT_THROW(api().isExtractSupported(QStringLiteral("sftp")), EngineStateError);
    }
}

TEST_F(EngineLibInit, BeforeInitSyncFailsAtOnceAndAsyncAtItsAwait)
{
    EXPECT_THROW(
        {
            try {
                // The inner handler checks the text and rethrows, so that EXPECT_THROW can still
                // check the type.
                api().getTransferProgress(QStringLiteral("t1"));
            } catch (const EngineStateError& e) {
                EXPECT_STREQ(e.what(), kNotInitialisedMessage);
                throw;
            }
        },
        EngineStateError);

    // The call itself must not throw: the error is stored in the task and appears when failureOf
    // awaits it.
    auto listing = api().listDirectory(server(), QStringLiteral("/"));
    EXPECT_EQ(failureOf(listing), failure<EngineStateError>(kNotInitialisedMessage));
    EXPECT_TRUE(control().calls().empty());
}

TEST_F(EngineLibInit, MissingOperationFailsOnlyThatOperationOnEveryCall)
{
    // open() resets a library only the first time the process opens it, so calls and counts from
    // an earlier test could otherwise remain.
    FakeLibrary& partial = FakeLibrary::open(QV_FAKE_PELARIM_WITHOUT_LIST_DIRECTORY);
    partial.control->reset();
    EngineLib lib;
    initialise(lib, partial);

    const std::string missing = failure<EngineLookupError>(
        "Failed to look up symbol 'qvlink_quorvanth_core_wire__api__list_directory' in " +
        partial.path.toStdString() + ": " + partial.path.toStdString() +
        ": undefined symbol: qvlink_quorvanth_core_wire__api__list_directory");
    // The second attempt shows that a failed lookup leaves nothing behind that a later call would
    // take for a usable function.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto listing = lib.api().listDirectory(server(), QStringLiteral("/"));
        EXPECT_EQ(failureOf(listing), missing);
    }

    auto home = lib.api().getCurrentDirectory(server());
    // The fixture's reply() and lastPort() work on the main fake, so the reply is posted through
    // this library's own control.
    partial.control->post({{partial.control->calls().back().port, success(Value::text("/home/ada"))}});
    deliverReplies();
    EXPECT_EQ(resultOf(home), QStringLiteral("/home/ada"));
    // Nothing was allocated for the calls that never reached the engine.
    EXPECT_EQ(partial.control->allocations(), partial.control->frees());
    // The one logged call is getCurrentDirectory; neither listing got as far as the engine.
    EXPECT_EQ(partial.control->calls().size(), 1u);
}

TEST_F(EngineLibInit, MissingSynchronousOperationGivesTheLookupErrorOfAsynchronousOnes)
{
    FakeLibrary& partial = FakeLibrary::open(QV_FAKE_PELARIM_WITHOUT_GET_TRANSFER_PROGRESS);
    partial.control->reset();
    EngineLib lib;
    initialise(lib, partial);

    // There is no type prefix here, unlike in the test above, because the catch clauses below tell
    // the types apart.
    const std::string expected =
        "Failed to look up symbol 'qvlink_quorvanth_core_wire__api__get_transfer_progress' in " +
        partial.path.toStdString() + ": " + partial.path.toStdString() +
        ": undefined symbol: qvlink_quorvanth_core_wire__api__get_transfer_progress";
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            lib.api().getTransferProgress(QStringLiteral("t1"));
            // Reached only if the call returns normally, which would otherwise pass unnoticed.
            ADD_FAILURE() << "no failure on attempt " << attempt;
        } catch (const EngineLookupError& e) {
            EXPECT_EQ(e.what(), expected);
        } catch (const std::exception& e) {
            // This clause has to come second, as it would also catch the lookup error. It reports
            // a wrong type by name and lets the next attempt run.
            ADD_FAILURE() << "not a lookup error: " << typeid(e).name() << ": " << e.what();
        }
    }
    // The other synchronous operations still work, and nothing was allocated
    // for the calls that never reached the engine.
    EXPECT_TRUE(lib.api().isExtractSupported(QStringLiteral("sftp")));
    // Synchronous replies count as allocations too, so this includes the one isExtractSupported
    // has just received.
    EXPECT_EQ(partial.control->allocations(), partial.control->frees());
    EXPECT_EQ(partial.control->calls().size(), 1u);
}

} // namespace
} // namespace quorvanth::bridge::testing
