// The trust prompt as the app wires it: the real dialog over the real trusted
// hosts store. Accepting a changed host key must store the key the server
// presented, never the one that was expected, in the box and in the engine.

#include "app/screen_wrappers/server_screen_support.h"
#include "features/servers/services/trusted_hosts_service.h"
#include "shared/widgets/qv_button.h"
#include "support/dialog_window_test.h"
#include "support/run_task.h"
#include "support/servers_container.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::runTask;
using quorvanth::testing::ServersContainer;

namespace {

// The base fixture supplies the window the prompt opens over and the host that is asked for the
// dialog; this class adds the container and a record of the answers.
class TrustPromptAcceptTest : public quorvanth::testing::DialogWindowTest
{
protected:
    // The answer is recorded only once the prompt has finished. The challenge is taken by value,
    // so the coroutine keeps its own copy while it is suspended.
    QCoro::Task<void> ask(TrustChallenge challenge)
    {
        const TrustPrompt prompt = (*env.container.read(trustPromptFactoryProvider.ref()))(&window);
        answers.push_back(co_await prompt(std::move(challenge)));
    }

    ServersContainer env;
    // A list rather than a flag, so that no answer, a refusal and a repeated answer can be told
    // apart.
    std::vector<bool> answers;
};

TEST_F(TrustPromptAcceptTest, AcceptingAChangedIdentityStoresThePresentedOne)
{
    struct Case
    {
        TrustChallengeKind kind;
        TrustKind stored;
    };
    // Each kind of changed identity must end up under its own kind in the store.
    const Case cases[] = {
        {TrustChallengeKind::changedHostKey, TrustKind::hostKey},
        {TrustChallengeKind::changedCertificate, TrustKind::certificate},
    };
    auto trusted = env.container.read(trustedHostsServiceProvider.ref());
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.kind).toStdString());
        // The container serves both cases, so the store, the engine's call log and the answers are
        // emptied; the counts of exactly one below depend on it.
        runTask(trusted->forgetAll());
        env.engine->clearCalls();
        answers.clear();
        TrustChallenge challenge;
        challenge.kind = c.kind;
        challenge.host = QStringLiteral("files.example.com");
        challenge.port = 2222;
        // The presented and expected fingerprints differ, so storing the wrong one fails the
        // comparisons below.
        challenge.fingerprint = QStringLiteral("SHA256:presented-key-presented-key-presented-key-pr");
        challenge.expected = QStringLiteral("SHA256:expected-key-expected-key-expected-key-expe");
        challenge.keyType = QStringLiteral("ssh-ed25519");
        challenge.subject = QStringLiteral("CN=files.example.com");
        // A QCoro task starts running at once, so the prompt has been asked for by the time this
        // line returns.
        QCoro::Task<void> asking = ask(challenge);
        QCoreApplication::sendPostedEvents();
        QWidget* dialog = host->topContent();
        ASSERT_TRUE(dialog);
        auto* accept = dialog->findChild<QVButton*>(QStringLiteral("trustAccept"));
        ASSERT_TRUE(accept);
        QTest::mouseClick(accept, Qt::LeftButton);
        // Lets the waiting coroutine resume and record its answer before it is checked.
        ServersContainer::drainEvents();
        ASSERT_EQ(answers, std::vector<bool>{true});

        const QList<TrustedHost> all = runTask(trusted->all());
        ASSERT_EQ(all.size(), 1);
        EXPECT_EQ(all[0].kind, c.stored);
        EXPECT_EQ(all[0].fingerprint, challenge.fingerprint);
        // The engine has to be told the same fingerprint as the store, in a single call.
        const auto calls = env.engine->callsOf("trustHost");
        ASSERT_EQ(calls.size(), 1);
        EXPECT_EQ(calls[0].args["fingerprint"].toString(), challenge.fingerprint);
        EXPECT_EQ(calls[0].args["host"].toString(), challenge.host);
    }
}

} // namespace
