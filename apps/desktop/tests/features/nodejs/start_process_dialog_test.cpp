/*
 * Drives the start dialog as a user would, pressing buttons by object name and typing into visible
 * fields, and compares the commands that reach the server engine and the answer the dialog gives
 * back. The fixture connects a server, opens the dialog through a coroutine and stores its answer
 * in result, which stays unset while the dialog is open. Replies come from a handler that a test
 * can make fail or hold back, so the states during a start and after a failure can be seen too.
 * Events must be drained after an action before its effect is checked.
 */
#include "features/nodejs/widgets/start_process_dialog.h"

#include "app/wiring/node_js_wiring.h"
#include "features/nodejs/services/node_commands.h"
#include "l10n/lookup_app_localizations.h"
#include "node_dialogs_env.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_text.h"
#include "shared/widgets/qv_text_field.h"
#include "support/back_keys.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::NodeDialogsTest;
using quorvanth::testing::ServersContainer;

namespace {

// Holds what the tests share: a server connection with id "1", the scripted reply to commands, and
// the answer of the dialog opened last. Assertions inside its helpers end the helper but not the
// test that called it.
class StartProcessDialogTest : public NodeDialogsTest
{
protected:
    StartProcessDialogTest()
    {
        // Reads failWith when a command is answered, so a test can let the first start fail and
        // the next succeed by changing the string in between.
        answer = [this](const QString&) {
            return failWith.isEmpty() ? ok(QStringLiteral("4242\n")) : refused(failWith);
        };
        connectTo(QStringLiteral("1"));
        // Drops what connecting has recorded, so that tests can expect an exact list of start
        // commands.
        env.engine->clearCalls();
    }

    StartProcessDialog* open(bool pm2Available)
    {
        // Without this the answer of an earlier dialog could pass for that of the new one.
        result.reset();
        // QCoro starts the coroutine at once and lets it run on after the returned task is
        // dropped, so open() returns while show() is still waiting for an answer.
        showForm(pm2Available);
        ServersContainer::drainEvents();
        // A dialog closed before is gone, so the open one is found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.findChild<StartProcessDialog*>();
    }
    // A member, not a lambda: the coroutine outlives any local closure.
    QCoro::Task<void> showForm(bool pm2Available)
    {
        result = co_await StartProcessDialog::show(&window, processActionsOf(env.container), pm2Available,
                                                   QStringLiteral("1"));
    }
    // The visibility check matters because the dialog and the page layout have separate buttons
    // for the same purpose, and one set is hidden. Draining afterwards lets waiting coroutines
    // resume before the caller checks anything.
    static void press(QWidget* dialog, const QString& name)
    {
        auto* button = dialog->findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isVisible()) << name.toStdString();
        button->click();
        ServersContainer::drainEvents();
    }
    // Refuses hidden fields, since a user could not type there; setText() bypasses that limit. It
    // replaces the whole text, so an empty string clears the field.
    static void type(QVTextField* field, const QString& text)
    {
        ASSERT_TRUE(field->isVisible()) << field->objectName().toStdString();
        field->lineEdit()->setText(text);
    }

    // The error text of a refused command; while it is empty, commands succeed.
    QString failWith;
    // Set once show() completes: true, false or none.
    std::optional<std::optional<bool>> result;
};

} // namespace

TEST_F(StartProcessDialogTest, EachModeAndPm2ChoiceSendsExactlyItsStartCommand)
{
    using nodeCommands::startNohup;
    using nodeCommands::startNpmScript;
    using nodeCommands::startPm2;
    // The space in the path makes a missing or doubled quoting step show up in the compared
    // command.
    const QString app = QStringLiteral("/srv/my app/server.js");
    struct Case
    {
        const char* what;
        const char* mode;
        bool pm2Available;
        bool switchPm2Off;
        QString workingDirectory, script, processName, logFile;
        QString expected;
    };
    // Expected commands come from the nodeCommands builders, so this table tests the choice of
    // builder and arguments and not the shell text itself. An empty process name is filled in for
    // PM2: "npm" for npm start, and "server" taken from server.js for a node script.
    const std::vector<Case> cases{
        {"npm start, PM2, no name",
         "npmStart",
         true,
         false,
         "/srv/app",
         {},
         {},
         {},
         startPm2("npm", "npm", QStringLiteral("/srv/app"), {"--", "start"})},
        {"npm start, PM2 off, no log",
         "npmStart",
         true,
         true,
         "/srv/app",
         {},
         {},
         {},
         startNohup("npm start", QStringLiteral("/srv/app"), std::nullopt)},
        {"npm start, no PM2, a folder of three spaces",
         "npmStart",
         false,
         false,
         "   ",
         {},
         {},
         "out.log",
         startNohup("npm start", QStringLiteral("   "), QStringLiteral("out.log"))},
        {"npm script, PM2, named",
         "npmScript",
         true,
         false,
         "/srv/app",
         "dev",
         "web",
         {},
         startPm2("npm", "web", QStringLiteral("/srv/app"), {"--", "run", "dev"})},
        {"npm script, no PM2",
         "npmScript",
         false,
         false,
         "/srv/app",
         "dev",
         {},
         {},
         startNpmScript("/srv/app", "dev", std::nullopt)},
        {"node script, PM2, no folder",
         "nodeScript",
         true,
         false,
         {},
         app,
         {},
         {},
         startPm2(app, "server", std::nullopt, {})},
        {"node script, PM2 off, folder and log",
         "nodeScript",
         true,
         true,
         "/srv",
         app,
         {},
         "app.log",
         startNohup(app, QStringLiteral("/srv"), QStringLiteral("app.log"))},
        {"node script, no PM2, nothing optional",
         "nodeScript",
         false,
         false,
         {},
         app,
         {},
         {},
         startNohup(app, std::nullopt, std::nullopt)},
    };
    for (const Case& c : cases) {
        env.engine->clearCalls();
        StartProcessDialog* dialog = open(c.pm2Available);
        ASSERT_NE(dialog, nullptr) << c.what;
        // Without PM2 the panel is not built at all, so it is looked up and not merely tested for
        // visibility.
        EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("startPm2Panel")) != nullptr, c.pm2Available)
            << c.what;
        press(dialog, QStringLiteral("startMode_") + QLatin1String(c.mode));
        // The PM2 switch starts on when PM2 is available, so one press turns it off.
        if (c.switchPm2Off)
            press(dialog, QStringLiteral("startUsePm2"));
        // Process name and log file exclude each other: the name is for PM2, the log file for the
        // background start, and one of the two fields is shown.
        const bool pm2 = c.pm2Available && !c.switchPm2Off;
        EXPECT_EQ(dialog->processNameField()->isVisible(), pm2) << c.what;
        EXPECT_EQ(dialog->logFileField()->isVisible(), !pm2) << c.what;
        type(dialog->workingDirectoryField(), c.workingDirectory);
        // Rows leave a text empty where it is not wanted, and those fields are skipped because
        // type() fails on a hidden one.
        if (!c.script.isEmpty())
            type(c.mode == QLatin1String("npmScript") ? dialog->scriptNameField() : dialog->scriptPathField(),
                 c.script);
        if (!c.processName.isEmpty())
            type(dialog->processNameField(), c.processName);
        if (!c.logFile.isEmpty())
            type(dialog->logFileField(), c.logFile);
        press(dialog, QStringLiteral("startProcessStart"));
        // The whole list is compared, so a second command would fail the test as much as a wrong
        // one.
        EXPECT_EQ(commands(), QStringList{c.expected}) << c.what;
        // The outer optional of result tells that show() has completed and the inner one holds its
        // answer, so this needs both a closed dialog and true.
        EXPECT_EQ(result, std::optional<bool>(true)) << c.what;
    }
}

TEST_F(StartProcessDialogTest, HiddenFieldsKeepTheirTextButSendNothing)
{
    StartProcessDialog* dialog = open(true);
    press(dialog, QStringLiteral("startMode_npmScript"));
    type(dialog->scriptNameField(), QStringLiteral("/srv/w.js"));
    // PM2 is switched off to bring up the log field, and switched on again further down to hide it
    // with its text still inside.
    press(dialog, QStringLiteral("startUsePm2"));
    type(dialog->logFileField(), QStringLiteral("w.log"));
    // The npm script's name is the script's path after the switch; the log
    // file stays typed but is not PM2's.
    press(dialog, QStringLiteral("startMode_nodeScript"));
    EXPECT_EQ(dialog->scriptPathField()->text(), QStringLiteral("/srv/w.js"));
    press(dialog, QStringLiteral("startUsePm2"));
    EXPECT_FALSE(dialog->logFileField()->isVisible());
    press(dialog, QStringLiteral("startProcessStart"));
    // The name "w" comes from w.js, and neither the folder nor the typed w.log may appear in the
    // command.
    EXPECT_EQ(commands(), QStringList{nodeCommands::startPm2("/srv/w.js", "w", std::nullopt, {})});
}

TEST_F(StartProcessDialogTest, EmptyRequiredFieldsBlockTheStartWithTheirMessages)
{
    struct Case
    {
        const char* mode;
        QString workingDirectory, script;
        QString workingDirError, scriptNameError, scriptPathError;
    };
    const QString wdRequired = QStringLiteral("Working directory is required");
    // With both npm script fields empty both messages appear together, whereas validateStartForm()
    // reports just the first problem. The row with "/srv" shows that a filled folder carries no
    // message.
    const std::vector<Case> cases{
        {"npmStart", {}, {}, wdRequired, {}, {}},
        {"npmScript", {}, {}, wdRequired, QStringLiteral("Script name is required"), {}},
        {"npmScript", QStringLiteral("/srv"), {}, {}, QStringLiteral("Script name is required"), {}},
        {"nodeScript", QStringLiteral("/srv"), {}, {}, {}, QStringLiteral("Script path is required")},
    };
    for (const Case& c : cases) {
        StartProcessDialog* dialog = open(false);
        press(dialog, QStringLiteral("startMode_") + QLatin1String(c.mode));
        type(dialog->workingDirectoryField(), c.workingDirectory);
        press(dialog, QStringLiteral("startProcessStart"));
        EXPECT_TRUE(commands().isEmpty()) << c.mode;
        // An unset result means that the dialog is still waiting, so a refused form has not closed
        // it.
        EXPECT_FALSE(result.has_value()) << c.mode;
        // A field without an error compares as an empty string, which is how the table writes "no
        // message".
        EXPECT_EQ(dialog->workingDirectoryField()->errorText().value_or(QString()), c.workingDirError)
            << c.mode;
        EXPECT_EQ(dialog->scriptNameField()->errorText().value_or(QString()), c.scriptNameError) << c.mode;
        EXPECT_EQ(dialog->scriptPathField()->errorText().value_or(QString()), c.scriptPathError) << c.mode;
        // Closing the dialog here lets the next round open and find a fresh one.
        press(dialog, QStringLiteral("startProcessCancel"));
        EXPECT_EQ(result, std::optional<bool>(false)) << c.mode;
    }
}

TEST_F(StartProcessDialogTest, FailedStartStaysOpenWithTheServiceReason)
{
    failWith = QStringLiteral("npm ERR! Missing script: \"dev\"");
    StartProcessDialog* dialog = open(false);
    press(dialog, QStringLiteral("startMode_npmScript"));
    type(dialog->workingDirectoryField(), QStringLiteral("/srv/app"));
    type(dialog->scriptNameField(), QStringLiteral("dev"));
    auto* errorBox = dialog->findChild<QWidget*>(QStringLiteral("startErrorBox"));
    EXPECT_FALSE(errorBox->isVisible());
    press(dialog, QStringLiteral("startProcessStart"));
    // Unlike a validation error, this failure comes from the server, so the command must have been
    // sent once.
    EXPECT_EQ(commands().size(), 1);
    EXPECT_FALSE(result.has_value());
    ASSERT_TRUE(errorBox->isVisible());
    EXPECT_TRUE(dialog->findChild<QVText*>(QStringLiteral("startErrorText"))->text().contains(failWith));
    // The button must come back after a failure, and the typed text must stay, so the user can
    // correct it and try again.
    EXPECT_TRUE(dialog->startButton()->isEnabled());
    EXPECT_EQ(dialog->scriptNameField()->text(), QStringLiteral("dev"));

    // A second try hides the box while it runs, and says "Starting...".
    env.engine->setManualCompletion(true);
    failWith.clear();
    press(dialog, QStringLiteral("startProcessStart"));
    EXPECT_FALSE(errorBox->isVisible());
    EXPECT_FALSE(dialog->startButton()->isEnabled());
    EXPECT_EQ(dialog->startButton()->label(), QStringLiteral("Starting..."));
    // Releasing the reply is not enough: the coroutines that wait for it finish while the events
    // are drained.
    env.engine->completeAll();
    ServersContainer::drainEvents();
    EXPECT_EQ(result, std::optional<bool>(true));
}

// A failed start shows its reason where the user is looking: the form
// scrolls to the error box when the box lies below the fold, on the
// dialog and on the compact page (a failure looked like a start that did
// nothing until the form was scrolled).
TEST_F(StartProcessDialogTest, AFailedStartShowsItsErrorWithoutScrolling)
{
    failWith = QStringLiteral("npm ERR! Missing script: \"dev\"");
    // The window sizes cover both layouts; the last one is narrower than 600 pixels and so uses
    // the page with its own Start button.
    const struct
    {
        const char* what;
        QSize window;
        const char* start;
    } cases[] = {{"dialog", {1440, 900}, "startProcessStart"},
                 {"short dialog", {1280, 600}, "startProcessStart"},
                 {"page on a small phone", {360, 640}, "startProcessPageStart"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Sized before opening, so that the form has its final room when the failure arrives.
        window.resize(c.window);
        StartProcessDialog* dialog = open(true);
        ASSERT_NE(dialog, nullptr);
        press(dialog, QStringLiteral("startMode_npmScript"));
        type(dialog->workingDirectoryField(), QStringLiteral("/srv/app"));
        type(dialog->scriptNameField(), QStringLiteral("dev"));
        press(dialog, QString::fromLatin1(c.start));
        ASSERT_TRUE(dialog->errorText().value_or(QString()).contains(failWith));
        auto* scroll = dialog->findChild<QScrollArea*>();
        auto* errorBox = dialog->findChild<QWidget*>(QStringLiteral("startErrorBox"));
        ASSERT_TRUE(scroll && errorBox);
        ASSERT_TRUE(errorBox->isVisible());
        // If the whole form fitted, the error box would be in view without scrolling and the test
        // would prove nothing.
        ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the form must be taller than its room here";
        // The box is placed in the coordinates of the viewport, where anything outside its
        // rectangle is scrolled out of sight. The whole box must lie inside, not just its top
        // edge.
        const QRect shown(errorBox->mapTo(scroll->viewport(), QPoint(0, 0)), errorBox->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown))
            << "error box at " << shown.y() << ".." << shown.bottom() << " of a viewport "
            << scroll->viewport()->height() << " high";
        press(dialog,
              QString::fromLatin1(c.window.width() < 600 ? "startProcessPageCancel" : "startProcessCancel"));
    }
}

TEST_F(StartProcessDialogTest, CancelCloseAndDismissAnswerAtOnceEvenWhileStarting)
{
    StartProcessDialog* dialog = open(true);
    press(dialog, QStringLiteral("startProcessCloseIcon"));
    EXPECT_EQ(result, std::optional<bool>(false));

    open(true);
    // Dismissing closes the dialog without one of its buttons, so it completes with no answer,
    // which differs from the false of Cancel.
    host->dismissTop();
    ServersContainer::drainEvents();
    ASSERT_TRUE(result.has_value());
    // The outer value is set because show() has returned, and the inner one is empty. Comparing
    // result itself with nullopt would ask whether the dialog is still open.
    EXPECT_EQ(*result, std::nullopt);

    // Cancelled while the start runs: false now, and its late success is not reported.
    env.engine->setManualCompletion(true);
    // A QPointer, because the dialog is deleted in the middle of this test and the deletion itself
    // is checked.
    QPointer<StartProcessDialog> starting = open(true);
    // No mode is chosen: the form opens on npm start, which needs nothing but the folder.
    type(starting->workingDirectoryField(), QStringLiteral("/srv/app"));
    press(starting, QStringLiteral("startProcessStart"));
    // Makes sure that the command is really under way; otherwise the cancel below would test an
    // idle dialog.
    ASSERT_EQ(env.engine->pendingCount(), 1);
    press(starting, QStringLiteral("startProcessCancel"));
    // Deletes the closed dialog now, so that the late reply arrives when the widget no longer
    // exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(result, std::optional<bool>(false));
    EXPECT_FALSE(starting);
    // The held reply is a success. It must neither touch the deleted dialog nor turn the given
    // answer from false into true.
    env.engine->completeAll();
    ServersContainer::drainEvents();
    EXPECT_EQ(result, std::optional<bool>(false));
}

TEST_F(StartProcessDialogTest, NotConnectedIsAFailureShownInTheForm)
{
    // The dialog is opened for server "1", so a connection to "2" leaves the start without its
    // server.
    connectTo(QStringLiteral("2"));
    StartProcessDialog* dialog = open(false);
    type(dialog->workingDirectoryField(), QStringLiteral("/srv/app"));
    press(dialog, QStringLiteral("startProcessStart"));
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(commands().isEmpty());
    // The reason is shown in the form like a refused command, although no command was sent.
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Exception: Server not connected"));
}

TEST_F(StartProcessDialogTest, ThePm2DescriptionShowsWholeInEveryLanguage)
{
    // French and Japanese take two lines at the form's width: the panel
    // grows instead of cutting the second.
    for (const char* language : {"en", "fr", "ja", "pt"}) {
        SCOPED_TRACE(language);
        // Set before opening, so that the form is laid out with the texts of this language.
        AppLocalizations::setCurrent(lookupAppLocalizations(QString::fromLatin1(language)));
        StartProcessDialog* dialog = open(true);
        ASSERT_NE(dialog, nullptr);
        auto* panel = dialog->findChild<QWidget*>(QStringLiteral("startPm2Panel"));
        ASSERT_NE(panel, nullptr);
        const QString text = AppLocalizations::current()->nodejs_pm2Description();
        QVText* description = nullptr;
        // The description is found by its translated text, as it is looked up through the panel
        // without an object name.
        for (QVText* t : panel->findChildren<QVText*>())
            description = t->text() == text ? t : description;
        ASSERT_NE(description, nullptr);
        // heightForWidth() is the height the wrapped text needs at its present width; a smaller
        // widget would cut the last line.
        EXPECT_GE(description->height(), description->heightForWidth(description->width()));
        press(dialog, QStringLiteral("startProcessCancel"));
    }
    // Other tests compare English messages, so the language is put back.
    AppLocalizations::setCurrent(appLocalizationsEn());
}

TEST_F(StartProcessDialogTest, FollowsThe600PixelBoundaryKeepingWhatWasTyped)
{
    StartProcessDialog* dialog = open(true);
    ASSERT_FALSE(dialog->isFullScreen());
    press(dialog, QStringLiteral("startMode_npmScript"));
    type(dialog->workingDirectoryField(), QStringLiteral("/srv/app"));
    // Typed while PM2 is still on, because the name field is hidden as soon as it is switched off.
    type(dialog->processNameField(), QStringLiteral("api"));
    dialog->setUsePm2(false);
    type(dialog->logFileField(), QStringLiteral("app.log"));
    // An empty script name: its message must survive the switches too.
    press(dialog, QStringLiteral("startProcessStart"));
    ASSERT_TRUE(dialog->scriptNameField()->errorText().has_value());

    // Width, expected layout: the page fills the window, the dialog does not.
    const struct
    {
        int width;
        bool page;
    } steps[] = {{599, true}, {600, false}, {390, true}, {1280, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.width);
        window.resize(step.width, 844);
        ServersContainer::drainEvents();
        EXPECT_EQ(dialog->isFullScreen(), step.page);
        // One comparison serves both layouts: the page must cover the window exactly, and the
        // dialog must not.
        EXPECT_EQ(dialog->geometry() == window.rect(), step.page);
        EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("startProcessPageBar"))->isVisible(), step.page);
        EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("startProcessBottomBar"))->isVisible(),
                  step.page);
        EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("startProcessCloseIcon"))->isVisible(),
                  !step.page);
        EXPECT_EQ(dialog->findChild<QWidget*>(QStringLiteral("startProcessStart"))->isVisible(), !step.page);
        // startButton() stands for whichever Start button the current layout shows, so it must be
        // visible at each width.
        EXPECT_TRUE(dialog->startButton()->isVisible());
        const StartForm form = dialog->form();
        EXPECT_EQ(form.mode, StartMode::npmScript);
        EXPECT_FALSE(form.usePm2);
        EXPECT_EQ(form.workingDirectory, QStringLiteral("/srv/app"));
        // The name stays in the form although PM2 is off; leaving it out is the task of the call
        // selection, not of the form.
        EXPECT_EQ(form.processName, QStringLiteral("api"));
        EXPECT_EQ(form.logFile, QStringLiteral("app.log"));
        EXPECT_EQ(dialog->scriptNameField()->errorText(), QStringLiteral("Script name is required"));
        EXPECT_FALSE(result.has_value());
    }

    // What was typed before the switches is what the page's Start sends.
    window.resize(390, 844);
    ServersContainer::drainEvents();
    // Fills the field that blocked the earlier attempt, so this start passes validation and is the
    // first to send a command.
    type(dialog->scriptNameField(), QStringLiteral("dev"));
    press(dialog, QStringLiteral("startProcessPageStart"));
    ASSERT_EQ(commands().size(), 1);
    // The folder arrives in single quotes, as the command builder writes it for the shell.
    EXPECT_TRUE(commands().constFirst().contains(QStringLiteral("'/srv/app'")));
    EXPECT_TRUE(commands().constFirst().contains(QStringLiteral("app.log")));
    EXPECT_EQ(result, std::optional<bool>(true));
}

TEST_F(StartProcessDialogTest, OnACompactWindowItIsAPageWithItsOwnBars)
{
    // The layout is chosen from the window's width, so resizing first makes the form open as a
    // page and not switch to one.
    window.resize(390, 844);
    StartProcessDialog* dialog = open(false);
    ASSERT_TRUE(dialog->isFullScreen());
    EXPECT_EQ(dialog->geometry(), window.rect());
    auto* cancel = dialog->findChild<QVButton*>(QStringLiteral("startProcessPageCancel"));
    auto* start = dialog->findChild<QVButton*>(QStringLiteral("startProcessPageStart"));
    EXPECT_EQ(dialog->startButton(), start);
    EXPECT_EQ(start->height(), 48);
    EXPECT_EQ(cancel->height(), 48);
    // A third of the bar for Cancel, two thirds for Start.
    EXPECT_NEAR(double(start->width()) / cancel->width(), 2.0, 0.1);
    EXPECT_EQ(start->label(), QStringLiteral("Start Node.js Process"));

    // While the start runs the button spins, says so and takes no press;
    // the page's Cancel still answers false at once.
    env.engine->setManualCompletion(true);
    type(dialog->workingDirectoryField(), QStringLiteral("/srv/app"));
    press(dialog, QStringLiteral("startProcessPageStart"));
    EXPECT_TRUE(start->isLoading());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_EQ(start->label(), QStringLiteral("Starting..."));
    press(dialog, QStringLiteral("startProcessPageCancel"));
    EXPECT_EQ(result, std::optional<bool>(false));
    // The page follows the same rule as the dialog: a start that succeeds after Cancel does not
    // change the answer.
    env.engine->completeAll();
    ServersContainer::drainEvents();
    EXPECT_EQ(result, std::optional<bool>(false));

    // The page's close button answers false as well.
    env.engine->setManualCompletion(false);
    // The first page has been cancelled, so a new one is needed; open() also clears the old false,
    // which would otherwise satisfy the check below.
    open(false);
    press(window.findChild<StartProcessDialog*>(), QStringLiteral("startProcessPageClose"));
    EXPECT_EQ(result, std::optional<bool>(false));
}

// Alt+Left and the mouse's back button cancel the page as its close button
// does.
TEST_F(StartProcessDialogTest, OnThePageBackKeysCancel)
{
    using namespace quorvanth::testing;
    // Both gestures run through the same steps, with a new page for each because the first one
    // closes it.
    const std::function<void(QWidget*)> gestures[] = {pressAltLeft, clickMouseBack};
    for (const auto& gesture : gestures) {
        window.resize(390, 844);
        StartProcessDialog* dialog = open(false);
        ASSERT_TRUE(dialog->isFullScreen());
        // The gesture is sent to the line edit inside the field, where the focus is while a user
        // types. The page has to react although a child widget gets the event first.
        QWidget* field = dialog->workingDirectoryField()->findChild<QLineEdit*>();
        ASSERT_TRUE(field);
        field->setFocus();
        gesture(field);
        ServersContainer::drainEvents();
        EXPECT_EQ(result, std::optional<bool>(false));
    }
}
