/*
 * Scripts a fake engine for dialog tests, so that an SSH command sent by a dialog is answered by a
 * function of the test instead of a server. A test connects with connectTo, sets `answer` (often
 * through ok or refused), lets the dialog act, and reads what was sent from commands(). The script
 * looks up `answer` anew at each command, so it may be set or replaced after construction.
 * Teardown releases held calls before the base class takes its part down, and drains the event
 * loop last.
 */
#pragma once

#include "features/servers/models/server_model.h"
#include "features/servers/services/server_connection_manager.h"
#include "support/dialog_window_test.h"
#include "support/run_task.h"
#include "support/servers_container.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace quorvanth::testing {

// A shown window with its dialog host, and a container whose engine answers
// the Node.js commands from `answer` (a success without output by default).
class NodeDialogsTest : public DialogWindowTest
{
protected:
    using Answer = bridge::FakeEngineApi::Answer;

    NodeDialogsTest()
    {
        env.engine->answerWith(QStringLiteral("executeSshCommandCancellable"),
                               [this](const bridge::FakeEngineApi::Call& call) {
                                   const QString line = call.args.value(QStringLiteral("command")).toString();
                                   if (answer)
                                       return answer(line);
                                   return Answer{bridge::SshCommandResult{0, {}, {}}, nullptr};
                               });
    }
    // Every pending engine call ends before the fake goes away.
    void TearDown() override
    {
        // Manual mode goes off first, so that a command started by one of these completions is not
        // held in its turn.
        env.engine->setManualCompletion(false);
        env.engine->completeAll();
        DialogWindowTest::TearDown();
        ServersContainer::drainEvents();
    }

    void connectTo(const QString& id)
    {
        ServerModel s;
        s.id = id;
        s.host = QStringLiteral("h");
        s.port = 22;
        s.username = QStringLiteral("u");
        s.protocol = Protocol::sftp;
        runTask(env.container.read(serverConnectionManagerProvider.ref())->connect(s));
    }
    QStringList commands() const
    {
        QStringList out;
        for (const auto& call : env.engine->callsOf(QStringLiteral("executeSshCommandCancellable")))
            out << call.args.value(QStringLiteral("command")).toString();
        return out;
    }
    static Answer ok(const QString& stdoutText)
    {
        return Answer{bridge::SshCommandResult{0, stdoutText, {}}, nullptr};
    }
    static Answer refused(const QString& stderrText)
    {
        // Exit status 1 with a null exception: the command ran and reported failure, which differs
        // from an engine call that threw.
        return Answer{bridge::SshCommandResult{1, {}, stderrText}, nullptr};
    }

    // Members are destroyed in reverse order, so `answer` goes before the engine whose script
    // reads it; no command may be answered after that.
    ServersContainer env;
    std::function<Answer(const QString& command)> answer;
};

} // namespace quorvanth::testing
