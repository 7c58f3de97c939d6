#include "features/console/views/ssh_console_dialog.h"

#include "core/storage/key_value_box_store.h"
#include "fake_engine_api.h"
#include "features/console/services/console_session.h"
#include "support/dialog_window_test.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::bridge::FakeEngineApi;
using quorvanth::bridge::SshCommandResult;

namespace {

class SshConsoleDialogTest : public quorvanth::testing::DialogWindowTest
{
protected:
    void open(const QString& serverId)
    {
        ConsoleParams p;
        p.host = QStringLiteral("h");
        p.port = 22;
        p.username = QStringLiteral("ada");
        p.serverId = serverId;
        p.serverName = QStringLiteral("Box");
        p.initialDirectory = QStringLiteral("/srv");
        task = watch(SshConsoleDialog::show(&window, p, engine, nullptr, &store));
        settle();
        dialog = qobject_cast<SshConsoleDialog*>(host->topContent());
        ASSERT_TRUE(dialog);
    }
    QCoro::Task<void> watch(QCoro::Task<void> shown)
    {
        co_await std::move(shown);
        closed = true;
    }
    static void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    QStringList commandsSent() const
    {
        QStringList out;
        for (const auto& call : engine->callsOf(QStringLiteral("executeSshCommandCancellable")))
            out << call.args.value(QStringLiteral("command")).toString();
        return out;
    }

    QTemporaryDir dir;
    KeyValueBoxStore store{dir.path()};
    std::shared_ptr<FakeEngineApi> engine = std::make_shared<FakeEngineApi>();
    QPointer<SshConsoleDialog> dialog;
    QCoro::Task<void> task;
    bool closed = false;
};

} // namespace

TEST_F(SshConsoleDialogTest, TypingRunsCommandsAndArrowsBrowseTheHistory)
{
    engine->answer(QStringLiteral("executeSshCommandCancellable"),
                   SshCommandResult{0, QStringLiteral("out\n"), {}});
    open(QStringLiteral("s1"));
    EXPECT_TRUE(
        dialog->outputView()->toPlainText().startsWith(QStringLiteral("--- SSH Console: ada@h:22 ---")));
    for (const char* command : {"ls", "pwd"}) {
        dialog->input()->setFocus();
        QTest::keyClicks(dialog->input(), QString::fromLatin1(command));
        QTest::keyClick(dialog->input(), Qt::Key_Return);
        settle();
        settle();
    }
    EXPECT_EQ(commandsSent(), (QStringList{"cd '/srv' && ls", "cd '/srv' && pwd"}));
    EXPECT_TRUE(dialog->outputView()->toPlainText().endsWith(QStringLiteral("$ pwd\nout")));
    QTest::keyClick(dialog->input(), Qt::Key_Up);
    EXPECT_EQ(dialog->input()->text(), QStringLiteral("pwd"));
    QTest::keyClick(dialog->input(), Qt::Key_Up);
    EXPECT_EQ(dialog->input()->text(), QStringLiteral("ls"));
    QTest::keyClick(dialog->input(), Qt::Key_Down);
    QTest::keyClick(dialog->input(), Qt::Key_Down);
    EXPECT_EQ(dialog->input()->text(), QString());
}

TEST_F(SshConsoleDialogTest, SavedCommandsLoadPerServerRunWhileBusyAndDeleteToAnEmptyArray)
{
    savedCommands::save(&store, QStringLiteral("s1"), {{"Disk", "df -h"}, {"Up", "uptime"}});
    savedCommands::save(&store, QStringLiteral("s2"), {{"Other", "ls"}});
    engine->setManualCompletion(true);
    open(QStringLiteral("s1"));
    EXPECT_EQ(dialog->savedCommands(), (QList<SavedCommand>{{"Disk", "df -h"}, {"Up", "uptime"}}));

    dialog->runSavedCommand(0);
    ASSERT_TRUE(dialog->session()->isExecuting());
    EXPECT_FALSE(dialog->input()->isEnabled());
    // A saved command still runs while one waits; the waiting one is stopped.
    dialog->runSavedCommand(1);
    EXPECT_EQ(commandsSent(), (QStringList{"cd '/srv' && df -h", "cd '/srv' && uptime"}));
    EXPECT_EQ(engine->callsOf(QStringLiteral("cancelSshCommand")).size(), 1);

    dialog->useSavedCommand(0);
    EXPECT_EQ(dialog->input()->text(), QStringLiteral("df -h"));

    dialog->deleteSavedCommand(1);
    dialog->deleteSavedCommand(0);
    EXPECT_EQ(store.box(QStringLiteral("ssh_console")).getString(QStringLiteral("saved_s1")),
              QStringLiteral("[]"));
    EXPECT_EQ(savedCommands::load(&store, QStringLiteral("s2")), (QList<SavedCommand>{{"Other", "ls"}}));

    // Closing ends the command in flight and drops its answer.
    dialog->close();
    settle();
    EXPECT_TRUE(closed);
    EXPECT_EQ(engine->callsOf(QStringLiteral("cancelSshCommand")).size(), 2);
    engine->completeAll();
    settle();
}
