/*
 * Exercises FakeEngineApi, which replies to binding calls from answers and failures set up
 * beforehand under the operation's name. The tests cover replies released by hand, replies
 * delivered on a later turn of the event loop, and calls made in the uninitialised state. Each
 * also checks which calls the fake has recorded.
 */
#include "fake_engine_api.h"

#include "binding_test_support.h"

namespace quorvanth::bridge::testing {
namespace {

TEST(FakeEngineApiTest, ManualCompletionFollowsTheTestsOrder)
{
    FakeEngineApi fake;
    fake.setManualCompletion(true);
    fake.answerOnce(QStringLiteral("getCurrentDirectory"), QStringLiteral("/first"));
    fake.answerOnce(QStringLiteral("getCurrentDirectory"), QStringLiteral("/second"));
    fake.fail(QStringLiteral("listDirectory"), ApiError(QStringLiteral("NOT_FOUND"), QStringLiteral("gone")));

    auto first = fake.getCurrentDirectory(server());
    auto second = fake.getCurrentDirectory(server());
    auto listing = fake.listDirectory(server(), QStringLiteral("/missing"));
    EXPECT_EQ(fake.pendingOperations(),
              QStringList({QStringLiteral("getCurrentDirectory"), QStringLiteral("getCurrentDirectory"),
                           QStringLiteral("listDirectory")}));

    // The index counts pending operations from 0, so this completes the second call. It gets
    // "/second" although it finishes first: answers belong to calls in call order, not in
    // completion order.
    fake.complete(1);
    EXPECT_FALSE(first.isReady());
    EXPECT_EQ(resultOf(second), QStringLiteral("/second"));
    fake.completeAll();
    EXPECT_EQ(resultOf(first), QStringLiteral("/first"));
    EXPECT_EQ(failureOf(listing), failure<ApiError>("gone (NOT_FOUND)"));

    const auto calls = fake.callsOf(QStringLiteral("listDirectory"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].args.value(QStringLiteral("path")).toString(), QStringLiteral("/missing"));
    EXPECT_EQ(calls[0].args.value(QStringLiteral("password")).toString(), QStringLiteral("secret"));
    EXPECT_TRUE(calls[0].args.value(QStringLiteral("keyPath")).isNull());
}

TEST(FakeEngineApiTest, CallsCompleteOnALaterTurnInCallOrder)
{
    FakeEngineApi fake;
    fake.answer(QStringLiteral("uploadFile"), quint64{42});
    fake.answer(QStringLiteral("isExtractSupported"), true);

    auto upload = fake.uploadFile(server(), QStringLiteral("/tmp/a"), QStringLiteral("/srv/a"));
    auto created = fake.createDirectory(server(), QStringLiteral("/srv/new"));
    EXPECT_FALSE(upload.isReady());
    // A synchronous operation returns its answer directly, while the upload is still waiting for
    // deliverReplies().
    EXPECT_TRUE(fake.isExtractSupported(QStringLiteral("sftp")));
    deliverReplies();
    EXPECT_EQ(resultOf(upload), 42u);
    // No answer was set for createDirectory, yet it completes.
    EXPECT_TRUE(created.isReady());
    EXPECT_EQ(fake.calls().size(), 3);
}

TEST(FakeEngineApiTest, UninitialisedFailsLikeTheBindingBeforeInit)
{
    FakeEngineApi fake;
    fake.setUninitialised(true);
    auto listing = fake.listDirectory(server(), QStringLiteral("/"));
    EXPECT_EQ(failureOf(listing), failure<EngineStateError>(kNotInitialisedMessage));
    EXPECT_THROW(fake.setConnectionTimeout(30), EngineStateError);
    // Calls refused in this state leave no record, neither the asynchronous one nor the one that
    // throws.
    EXPECT_TRUE(fake.calls().isEmpty());
}

} // namespace
} // namespace quorvanth::bridge::testing
