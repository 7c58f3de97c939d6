/*
 * Drives the engine binding against a fake engine and checks how calls end, both those awaited as
 * coroutines and those that return at once. For an awaited call, a test starts it, notes the port
 * it was given, has the fake post a reply to that port and then delivers the queued replies, which
 * resumes the waiting coroutine. For a synchronous call, the reply must be set up before the call
 * is made. Failures are compared as text holding the exception's type and message, so one table
 * can cover several exception types.
 */
#include "binding_test_support.h"

#include <QtGlobal>

#include <typeinfo>

namespace quorvanth::bridge::testing {
namespace {

using Replies = BindingTest;

// Appends "<tag>=<value>" to `log` when `task` completes.
QCoro::Task<void> watch(QCoro::Task<QString>& task, QStringList& log, QString tag)
{
    // `task` is held by reference and must stay alive, at the same address, until this resumes. A
    // task that fails rethrows here, so nothing is logged for it.
    const QString value = co_await task;
    log << tag + QLatin1Char('=') + value;
}

// Collects the warnings written while it lives.
class WarningCapture
{
public:
    WarningCapture()
    {
        // The list is shared by all instances, so lines left by an earlier capture are dropped
        // first. Two captures alive at once would mix their lines.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&WarningCapture::handle);
    }
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    const QStringList& lines() const { return s_lines; }

private:
    // The message type is ignored, so debug and info output counts too, and nothing is passed on
    // to the previous handler.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& line) { s_lines << line; }
    // Static because Qt takes a plain function pointer as its handler, which cannot carry an
    // object.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

TEST_F(Replies, RepliesInReverseOrderReachTheirOwnCallsInPostingOrder)
{
    initialise();
    auto first = api().getCurrentDirectory(server());
    // Read before the next call starts, since that call moves `lastPort()` on to its own port.
    const auto firstPort = lastPort();
    auto second = api().getCurrentDirectory(server());
    const auto secondPort = lastPort();
    QStringList completed;
    auto watchFirst = watch(first, completed, QStringLiteral("first"));
    auto watchSecond = watch(second, completed, QStringLiteral("second"));

    control().post({{secondPort, success(Value::text("/second"))}});
    control().post({{firstPort, success(Value::text("/first"))}});
    EXPECT_TRUE(completed.isEmpty()) << "replies complete on the UI thread, not inside the post";
    deliverReplies();

    // The order shows that completion follows posting, not calling; the values show that each
    // reply was matched by its port.
    EXPECT_EQ(completed, QStringList({QStringLiteral("second=/second"), QStringLiteral("first=/first")}));
}

TEST_F(Replies, FiftyConcurrentCallsCompleteExactlyOnce)
{
    initialise();
    constexpr int kCalls = 50;
    std::vector<QCoro::Task<QString>> calls;
    // One list per call, so a call completed twice would show two entries instead of one.
    std::vector<QStringList> completions(kCalls);
    std::vector<QCoro::Task<void>> watchers;
    std::vector<std::pair<std::int64_t, fake_engine::Message>> replies;
    for (int i = 0; i < kCalls; ++i) {
        calls.push_back(api().getCurrentDirectory(server()));
        replies.emplace_back(lastPort(), success(Value::text("/dir/" + std::to_string(i))));
    }
    // Watchers start only once `calls` is full: they keep references to its elements, which a
    // later `push_back` could move.
    for (int i = 0; i < kCalls; ++i)
        watchers.push_back(watch(calls[i], completions[i], QString::number(i)));
    // Ten ports answered twice, and one that was never opened.
    for (int i = 0; i < 10; ++i)
        replies.push_back(replies[i * 5]);
    replies.emplace_back(std::int64_t{1} << 60, success(Value::text("/nobody")));

    // Installed after the calls are made, so only messages from posting and delivering are
    // counted.
    WarningCapture warnings;
    control().post(std::move(replies));
    deliverReplies();

    // `arg` fills both places, so call 7 must hold exactly "7=/dir/7".
    for (int i = 0; i < kCalls; ++i)
        EXPECT_EQ(completions[i], QStringList{QStringLiteral("%1=/dir/%1").arg(i)}) << "call " << i;
    // 61 replies are posted for 50 calls: the 10 repeats and the 1 unknown port are each dropped
    // with one message.
    EXPECT_EQ(warnings.lines().size(), 11);
    // `value(0)` gives an empty string when nothing was captured, so the check fails instead of
    // reading past the end.
    EXPECT_TRUE(warnings.lines().value(0).startsWith(QStringLiteral("[Engine] dropped a reply for port")));
}

struct KindCase
{
    const char* label;
    // Starts the call; the fake then answers it with `reply`.
    std::function<QCoro::Task<void>(EngineLibApi&)> call;
    fake_engine::Message reply;
    std::string expected;
};

// These wrappers discard the result, giving operations with different result types the one
// signature that `KindCase::call` needs.
QCoro::Task<void> listRoot(EngineLibApi& api)
{
    co_await api.listDirectory(server(), QStringLiteral("/"));
}
QCoro::Task<void> testLogin(EngineLibApi& api)
{
    co_await api.testConnection(server());
}
QCoro::Task<void> currentDirectory(EngineLibApi& api)
{
    co_await api.getCurrentDirectory(server());
}

TEST_F(Replies, EachReplyKindCompletesTheCallAsItSays)
{
    initialise();
    // The expected texts pin details as well as types: " Unknown host key \n" must come out
    // trimmed and followed by its code, and a record of 4 values where 5 are due must be refused.
    const KindCase cases[] = {
        {"error reply", listRoot,
         pelarim::wire::encodeError("HOST_KEY_UNKNOWN", " Unknown host key \n",
                                    std::string(R"({"host":"h"})")),
         failure<ApiError>("Unknown host key (HOST_KEY_UNKNOWN)")},
        {"error reply for an operation without an error type", testLogin,
         pelarim::wire::encodeError("AUTH_FAILED", "denied", std::nullopt),
         failure<EngineReplyError>(
             R"(The engine sent an error reply that this operation cannot decode: ["AUTH_FAILED", "denied", null, null])")},
        {"abnormal end", currentDirectory, pelarim::wire::encodeAbnormalEnd("the engine dropped this call"),
         failure<EngineAbnormalEnd>("the engine dropped this call")},
        {"unknown kind",
         currentDirectory,
         {pelarim::wire::kFormatVersion, 7, 0},
         failure<EngineReplyError>("The engine sent a reply of unknown kind 7")},
        {"record of the wrong length", testLogin,
         success(Value::list({Value::boolean(true), Value::text("ok"), Value::null(), Value::null()})),
         failure<DecodeError>("unexpected arr length: expect 5 but see 4")},
        {"truncated message",
         currentDirectory,
         {pelarim::wire::kFormatVersion, 0, 4, 9, 0},
         failure<DecodeError>("reply truncated")},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto task = c.call(api());
        // The call must already have started, because the reply is addressed to the port it
        // opened.
        reply(lastPort(), c.reply);
        EXPECT_EQ(failureOf(task), c.expected);
    }
}

TEST_F(Replies, ErrorReplyKeepsTheChallengeDetails)
{
    initialise();
    auto listing = api().listDirectory(server(), QStringLiteral("/"));
    reply(lastPort(),
          pelarim::wire::encodeError("HOST_KEY_MISMATCH", "changed", std::string(R"({"expected":"x"})")));
    try {
        resultOf(listing);
        // Without this, a listing that wrongly succeeded would pass the test unnoticed.
        ADD_FAILURE() << "the listing did not fail";
    } catch (const ApiError& e) {
        // Compares the details too, which the message text checked in the table above does not
        // show.
        EXPECT_EQ(e, ApiError(QStringLiteral("HOST_KEY_MISMATCH"), QStringLiteral("changed"),
                              QStringLiteral(R"({"expected":"x"})")));
    }
}

TEST_F(Replies, SynchronousRepliesAreDecodedAndAlwaysHandedBack)
{
    initialise();
    struct SyncCase
    {
        const char* operation;
        fake_engine::Message reply;
        std::function<std::string(EngineLibApi&)> call;
        std::string expected;
    };
    // `typeid` on the caught reference names the thrown object's own type, so a class derived from
    // the expected one would not match.
    auto outcome = [](auto&& call) -> std::string {
        try {
            return call();
        } catch (const std::exception& e) {
            return std::string(typeid(e).name()) + ": " + e.what();
        }
    };
    const SyncCase cases[] = {
        {"get_transfer_progress", success(Value::list({Value::integer(5), Value::u64(1ull << 63)})),
         [](EngineLibApi& api) {
             auto p = api.getTransferProgress(QStringLiteral("t1"));
             // The total, 2^63, is one more than a signed 64-bit integer can hold, so it prints
             // correctly only if it stays unsigned all the way.
             return std::to_string(p->bytesTransferred) + "/" + std::to_string(p->totalBytes);
         },
         "5/9223372036854775808"},
        {"get_transfer_progress", success(Value::null()),
         [](EngineLibApi& api) { return api.getTransferProgress(QStringLiteral("t1")) ? "some" : "none"; },
         "none"},
        {"get_transfer_progress", success(Value::text("oops")),
         [](EngineLibApi& api) { return api.getTransferProgress(QStringLiteral("t1")) ? "some" : "none"; },
         failure<DecodeError>("type error: expected list, found text")},
        {"is_extract_supported", pelarim::wire::encodeError("NOT_SUPPORTED", "no", std::nullopt),
         [](EngineLibApi& api) { return api.isExtractSupported(QStringLiteral("ftp")) ? "yes" : "no"; },
         failure<EngineReplyError>(
             R"(The engine sent an error reply that this operation cannot decode: ["NOT_SUPPORTED", "no", null, null])")},
        {"cancel_transfer", pelarim::wire::encodeAbnormalEnd("lost"),
         [](EngineLibApi& api) { return api.cancelTransfer(QStringLiteral("t1")) ? "yes" : "no"; },
         failure<EngineAbnormalEnd>("lost")},
        {"cancel_transfer", success(Value::boolean(true)),
         [](EngineLibApi& api) { return api.cancelTransfer(QStringLiteral("t1")) ? "yes" : "no"; }, "yes"},
        {"set_connection_timeout", success(Value::null()),
         [](EngineLibApi& api) {
             api.setConnectionTimeout(45);
             // The operation returns nothing, so reaching this line is the result: the null reply
             // was accepted without a throw.
             return "done";
         },
         "done"},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.operation);
        control().setSyncReply(c.operation, c.reply);
        EXPECT_EQ(outcome([&] { return c.call(api()); }), c.expected);
        // Checked after each case, including those that throw while decoding, so a reply buffer
        // that is not handed back shows up at the case that kept it.
        EXPECT_EQ(control().allocations(), control().frees());
    }
}

} // namespace
} // namespace quorvanth::bridge::testing
