/*
 * Checks the form in which the binding's arguments arrive in the engine, by making calls through
 * the API and comparing the fake engine's log of them with expected values. Each test initialises
 * the binding, starts its calls, has the fake post a reply to each asynchronous one, and then
 * reads the log. The replies are needed even where their content is ignored, because the fixture's
 * TearDown fails a test that leaves a reply port open.
 */
#include "binding_test_support.h"

namespace quorvanth::bridge::testing {
namespace {

using Encoding = BindingTest;
using fake_engine::Arg;

// Turns a logged argument into one string, so that whole argument lists compare in one step and a
// mismatch prints readably. Null and empty stay distinct: a null text gives "null", an empty one
// "text[0] " with its trailing space.
std::string describe(const Arg& arg)
{
    switch (arg.kind) {
    case Arg::Kind::number:
        return std::to_string(arg.number);
    case Arg::Kind::text:
        return arg.text.isNull ? "null" : "text[" + std::to_string(arg.text.len) + "] " + arg.text.bytes;
    case Arg::Kind::hosts:
        return arg.hostsNull ? "null" : "hosts[" + std::to_string(arg.hosts.size()) + "]";
    }
    return "?";
}

// Answers every asynchronous call so far; their results do not matter here.
void answerAll(fake_engine::Control& control)
{
    std::vector<std::pair<std::int64_t, fake_engine::Message>> replies;
    for (const auto& call : control.calls()) {
        // Synchronous operations are logged with port 0 and have nothing to answer; in the test
        // below these are the time-out and the cancellation.
        if (call.port != 0)
            replies.emplace_back(call.port, pelarim::wire::encodeAbnormalEnd("done"));
    }
    // The replies are posted from threads released together, so their order of arrival is open.
    // That does no harm, as each goes to its own port.
    control.post(std::move(replies));
    deliverReplies();
}

TEST_F(Encoding, ArgumentsReachTheEngineInNativeOrderAndForm)
{
    initialise();
    ConnectionArgs noPassword = server();
    noPassword.host = QStringLiteral("bücher.example");
    // QString() is null as well as empty, so this also shows that QString's own null state does
    // not become a null on the wire.
    noPassword.password = QString();
    ConnectionArgs withKey = server();
    withKey.keyPath = QStringLiteral("/home/ada/.ssh/id_ed25519");
    // The optional now holds an empty string, which must arrive as "text[0] "; left unset, as in
    // server(), it arrives as "null".
    withKey.keyPassphrase = QString();

    auto test = api().testConnection(noPassword);
    // The offset does not fit in 32 bits: cut to them, it would arrive as 705032704.
    auto upload = api().uploadFileTracked(withKey, QStringLiteral("/tmp/a.bin"), QStringLiteral("/srv/a.bin"),
                                          5'000'000'000ull, QStringLiteral("t-1"));
    auto extract = api().extractArchive(server(), QStringLiteral("/srv/a.zip"), std::nullopt);
    auto command = api().executeSshCommand(server(), QStringLiteral("ls"));
    auto stoppable =
        api().executeSshCommandCancellable(withKey, QStringLiteral("sleep 9"), QStringLiteral("c-7"));
    // The value is 4294967341, which is 45 in its low 32 bits. The qint64 matters, since shifting
    // a 32-bit int by 32 is undefined.
    api().setConnectionTimeout((qint64{1} << 32) + 45);
    api().cancelSshCommand(QStringLiteral("c-7"));
    answerAll(control());

    const auto calls = control().calls();
    // Five asynchronous and two synchronous calls. This must be an ASSERT, because the loop below
    // indexes the expected array by the number of logged calls.
    ASSERT_EQ(calls.size(), 7u);
    struct Expected
    {
        std::string operation;
        std::vector<std::string> args;
    };
    // The server's fields do not travel as one block: key path and passphrase come after the
    // operation's own paths or command, and the two command operations carry no protocol.
    const Expected expected[] = {
        // Empty password: a list of length 0, never null; absent key: null;
        // the host's length counts UTF-8 bytes.
        {"test_connection",
         {"text[15] bücher.example", "22", "text[4] sftp", "text[3] ada", "text[0] ", "null", "null"}},
        {"upload_file_tracked",
         {"text[12] sftp.example", "22", "text[4] sftp", "text[3] ada", "text[6] secret",
          "text[10] /tmp/a.bin", "text[10] /srv/a.bin", "text[25] /home/ada/.ssh/id_ed25519", "text[0] ",
          "5000000000", "text[3] t-1"}},
        {"extract_archive",
         {"text[12] sftp.example", "22", "text[4] sftp", "text[3] ada", "text[6] secret",
          "text[10] /srv/a.zip", "null", "null", "null"}},
        {"execute_ssh_command",
         {"text[12] sftp.example", "22", "text[3] ada", "text[6] secret", "text[2] ls", "null", "null"}},
        {"execute_ssh_command_cancellable",
         {"text[12] sftp.example", "22", "text[3] ada", "text[6] secret", "text[7] sleep 9",
          "text[25] /home/ada/.ssh/id_ed25519", "text[0] ", "text[3] c-7"}},
        // Time-outs go as their low 32 bits.
        {"set_connection_timeout", {"45"}},
        {"cancel_ssh_command", {"text[3] c-7"}},
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(expected[i].operation);
        EXPECT_EQ(calls[i].operation, expected[i].operation);
        std::vector<std::string> args;
        for (const Arg& arg : calls[i].args)
            args.push_back(describe(arg));
        EXPECT_EQ(args, expected[i].args);
    }
}

// Several elements are needed to prove the element size, since the first would be read correctly
// whatever the distance to the next one.
TEST_F(Encoding, TrustedHostsTravelAsThirtyTwoByteElements)
{
    initialise();
    auto three = api().loadTrustedHosts(
        {{QStringLiteral("Alpha.example"), 22, QStringLiteral("ssh"), QStringLiteral("SHA256:aaa")},
         {QStringLiteral("beta.example"), 2222, QStringLiteral("ssh"), QStringLiteral("SHA256:bbb")},
         {QStringLiteral("gamma.example"), 990, QStringLiteral("tls"), QStringLiteral("AB:CD")}});
    // lastPort() means the latest logged call, so each call is answered before the next is made.
    // The 3 is simply what the fake is told to reply, not a count it takes from the list.
    reply(lastPort(), success(Value::integer(3)));
    auto none = api().loadTrustedHosts({});
    reply(lastPort(), success(Value::integer(0)));

    EXPECT_EQ(resultOf(three), 3u);
    EXPECT_EQ(resultOf(none), 0u);
    const auto calls = control().calls();
    ASSERT_EQ(calls.size(), 2u);
    // The fake reads each element at its byte offsets: ports at 8, 40 and 72.
    const auto& hosts = calls[0].args.at(0).hosts;
    ASSERT_EQ(hosts.size(), 3u);
    const std::vector<std::tuple<std::string, int, std::string, std::string>> expected = {
        {"Alpha.example", 22, "ssh", "SHA256:aaa"},
        {"beta.example", 2222, "ssh", "SHA256:bbb"},
        {"gamma.example", 990, "tls", "AB:CD"}};
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        // The capital in "Alpha.example" must survive, so host names are sent as given.
        EXPECT_EQ(std::make_tuple(hosts[i].host.bytes, int(hosts[i].port), hosts[i].kind.bytes,
                                  hosts[i].fingerprint.bytes),
                  expected[i]);
    }
    // Both checks are needed, because a null list would also leave the logged hosts empty.
    EXPECT_FALSE(calls[1].args.at(0).hostsNull) << "an empty list is still sent";
    EXPECT_TRUE(calls[1].args.at(0).hosts.empty());
}

} // namespace
} // namespace quorvanth::bridge::testing
