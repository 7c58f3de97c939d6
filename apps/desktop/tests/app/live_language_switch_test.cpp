// A change of language reaches every page and dialog already open: each one,
// wide and compact, shows none of the English texts that French words
// differently once the app speaks French, and shows a known caption in
// French. Pages that hold what the user typed keep it.

#include "features/nodejs/node_dialogs_env.h"

#include "app/wiring/node_js_wiring.h"
#include "features/console/views/ssh_console_dialog.h"
#include "features/nodejs/models/node_models.h"
#include "features/nodejs/services/node_commands.h"
#include "features/nodejs/views/node_js_dashboard.h"
#include "features/nodejs/widgets/log_viewer_dialog.h"
#include "features/nodejs/widgets/start_process_dialog.h"
#include "features/servers/views/add_server_screen.h"
#include "features/servers/views/trusted_servers_screen.h"
#include "features/transfers/views/transfers_screen.h"
#include "l10n/lookup_app_localizations.h"
#include "shared/widgets/qv_text_field.h"

#include "support/language_texts.h"

#include <QLineEdit>

#include <gtest/gtest.h>

#include <functional>

using namespace quorvanth;
using namespace quorvanth::testing;

namespace {

// Declared ahead because OpenPage's opener takes the fixture by reference, while the fixture's
// base needs PageCase, which holds an OpenPage.
class LiveLanguageSwitch;

using Caption = QString (AppLocalizations::*)() const;

// The caption is a pointer to a catalogue member, not a string, so the test can call the same
// entry on the English catalogue before the switch and on the French one after it.
struct OpenPage
{
    // Becomes part of the gtest case name, so it has to be unique among the pages and hold only
    // letters and digits.
    const char* name;
    // Builds and shows the page in the test's window; returns it.
    std::function<QWidget*(LiveLanguageSwitch&)> open;
    // A caption the page shows, to be found in French after the switch.
    Caption known;
};

// One page at one window width. The page entry is copied in, so a case doesn't point back into the
// table.
struct PageCase
{
    OpenPage page;
    int width;
};

// What the page builders below use is public here, because they are free functions and not members
// of the fixture.
class LiveLanguageSwitch : public NodeDialogsTest, public ::testing::WithParamInterface<PageCase>
{
public:
    using NodeDialogsTest::connectTo;
    using NodeDialogsTest::env;
    LiveLanguageSwitch()
    {
        // Replies are chosen by the exact command line. A command not listed still gets an ok
        // reply, with empty text.
        answer = [](const QString& line) {
            if (line == QLatin1String(nodeCommands::kNodeVersion))
                return ok(QStringLiteral("v20.11.0\n"));
            if (line == QLatin1String(nodeCommands::kPm2Version))
                return ok(QStringLiteral("5.3.1\n"));
            // The process list holds one online process, with the same pid, name and script path
            // that logViewer() fills in by hand.
            if (line == QLatin1String(nodeCommands::kPm2List))
                return ok(QStringLiteral(
                    "[{\"pid\":4242,\"name\":\"api\",\"pm_id\":0,\"monit\":{\"cpu\":1,\"memory\":1048576},"
                    "\"pm2_env\":{\"pm_exec_path\":\"/srv/api.js\",\"status\":\"online\","
                    "\"pm_uptime\":1767323000000,\"restart_time\":2}}]"));
            return ok(QString());
        };
    }
    // The current catalogue is shared by the whole program, so it is put back here and not at the
    // end of the test body, which a failed ASSERT leaves early.
    ~LiveLanguageSwitch() override { AppLocalizations::setCurrent(appLocalizationsEn()); }

    // Shows a page filling the window.
    QWidget* shown(QWidget* page)
    {
        // Parenting gives the window ownership of the page, so callers don't delete it. Qt also
        // hides a widget when its parent changes, so show() has to come after this.
        page->setParent(&window);
        page->resize(window.size());
        page->show();
        ServersContainer::drainEvents();
        return page;
    }
    // The dialog opened by `task`, once it is on top.
    QWidget* dialogOf(QCoro::Task<void> task)
    {
        // A QCoro task starts running when it is called, so the dialog's show() has already been
        // reached here. The task is kept in the fixture and not awaited, because the test reads
        // the dialog while it is still open.
        m_dialog = std::move(task);
        ServersContainer::drainEvents();
        return host->topContent();
    }
    QCoro::Task<void> startForm()
    {
        co_await StartProcessDialog::show(&window, processActionsOf(env.container), true,
                                          QStringLiteral("1"));
    }
    QCoro::Task<void> console()
    {
        // The parameters live in the coroutine's frame, so they stay valid for as long as the
        // dialog is awaited.
        ConsoleParams p;
        p.server.host = QStringLiteral("files.example.com");
        p.server.port = 22;
        p.server.username = QStringLiteral("deploy");
        p.server.serverId = QStringLiteral("1");
        p.serverName = QStringLiteral("Files");
        p.initialDirectory = QStringLiteral("/srv");
        co_await SshConsoleDialog::show(&window, p, env.engine, nullptr, env.boxes.get());
    }
    QCoro::Task<void> logViewer()
    {
        ProcessInfo process;
        process.pid = 4242;
        process.name = QStringLiteral("node");
        process.pm2Name = QStringLiteral("api");
        process.script = QStringLiteral("/srv/api.js");
        co_await LogViewerDialog::show(&window, processLogsOf(env.container), process, QStringLiteral("1"));
    }

    // All four lists are empty, so the screen shows its empty-state title, the caption its entry
    // in kPages looks for.
    TransfersScreen::Source noTransfers()
    {
        TransfersScreen::Source s;
        const auto none = [] { return QList<TransferModel>(); };
        s.active = none;
        s.queued = none;
        s.paused = none;
        s.history = none;
        s.maxRetryAttempts = [] { return 3; };
        const auto ignore = [](const QString&) {};
        s.pause = s.resume = s.cancel = s.retry = s.removeFromHistory = ignore;
        s.cancelAll = s.clearHistory = [] {};
        return s;
    }

private:
    QCoro::Task<void> m_dialog;
};

QWidget* transfers(LiveLanguageSwitch& t)
{
    TransfersScreen::Params params;
    params.source = t.noTransfers();
    params.onBack = [] {};
    params.frames = std::make_shared<ManualClock>();
    return t.shown(new TransfersScreen(std::move(params)));
}

QWidget* trustedServers(LiveLanguageSwitch& t)
{
    TrustedServersScreen::Params params;
    // The lambda captures nothing, so the coroutine doesn't depend on the lambda object living
    // until it resumes.
    params.load = []() -> QCoro::Task<QList<TrustedHost>> {
        TrustedHost host;
        host.host = QStringLiteral("files.example.com");
        host.port = 22;
        host.fingerprint = QStringLiteral("SHA256:abc");
        co_return QList<TrustedHost>{host};
    };
    params.forget = [](TrustKind, QString, int) -> QCoro::Task<void> { co_return; };
    params.forgetAll = []() -> QCoro::Task<void> { co_return; };
    params.onBack = [] {};
    return t.shown(new TrustedServersScreen(std::move(params)));
}

QWidget* addServer(LiveLanguageSwitch& t)
{
    AddServerScreen::Params params;
    // A folder that should not exist keeps keys on the machine running the test out of the form.
    params.keyFolder = QStringLiteral("/nonexistent");
    auto* form = new AddServerScreen(std::move(params));
    t.shown(form);
    // What was typed stays through the switch.
    form->findChild<QVTextField*>(QStringLiteral("nameField"))->setText(QStringLiteral("Typed name"));
    return form;
}

QWidget* editServer(LiveLanguageSwitch& t)
{
    AddServerScreen::Params params;
    AddServerScreen::FormData initial;
    // The same text addServer() types, so the single name check at the end of the test serves both
    // forms.
    initial.name = QStringLiteral("Typed name");
    initial.host = QStringLiteral("files.example.com");
    initial.username = QStringLiteral("deploy");
    // The caption looked for on this page is the key passphrase, so the form starts with key
    // authentication.
    initial.authMethod = AddServerScreen::AuthMethod::sshKey;
    initial.keyPath = QStringLiteral("/nonexistent/id_ed25519");
    params.initial = initial;
    params.isLoggedIn = true;
    params.keyFolder = QStringLiteral("/nonexistent");
    return t.shown(new AddServerScreen(std::move(params)));
}

QWidget* nodeDashboard(LiveLanguageSwitch& t)
{
    t.connectTo(QStringLiteral("1"));
    const QString id = QStringLiteral("1");
    return t.shown(new NodeJsDashboard(nodeJsDashboardSources(t.env.container, id), id, {}));
}

QWidget* startDialog(LiveLanguageSwitch& t)
{
    // Connecting comes first: calling startForm() already runs it up to its first suspension.
    t.connectTo(QStringLiteral("1"));
    return t.dialogOf(t.startForm());
}

QWidget* logsDialog(LiveLanguageSwitch& t)
{
    t.connectTo(QStringLiteral("1"));
    return t.dialogOf(t.logViewer());
}

QWidget* consoleDialog(LiveLanguageSwitch& t)
{
    // There is no connectTo() here, as the console is given the engine and its own server
    // parameters.
    return t.dialogOf(t.console());
}

// A new entry needs a caption that is visible at both widths, and a page with at least one text
// that French words differently; otherwise the checks made before the switch fail.
const OpenPage kPages[] = {
    {"Transfers", transfers, &AppLocalizations::transfers_empty_title},
    {"TrustedServers", trustedServers, &AppLocalizations::trust_forgetAll},
    {"AddServer", addServer, &AppLocalizations::addServer_titleAdd},
    {"EditServer", editServer, &AppLocalizations::addServer_keyPassphrase},
    {"NodeDashboard", nodeDashboard, &AppLocalizations::nodejs_runningProcesses},
    {"StartProcessDialog", startDialog, &AppLocalizations::nodejs_startMode},
    {"LogViewerDialog", logsDialog, &AppLocalizations::nodejs_copyAll},
    {"SshConsole", consoleDialog, &AppLocalizations::ssh_enterCommand},
};

// gtest finds this by argument-dependent lookup, so it must stay in PageCase's namespace. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.page.name << " at " << c.width << " px";
}

// Pairs each page with both widths: the eight pages give 16 cases, starting with Transfers at
// 1280, Transfers at 390, then TrustedServers at 1280.
std::vector<PageCase> allCases()
{
    std::vector<PageCase> out;
    for (const OpenPage& page : kPages) {
        for (const int width : {1280, 390})
            out.push_back({page, width});
    }
    return out;
}

} // namespace

TEST_P(LiveLanguageSwitch, AnOpenPageFollowsASwitchToFrench)
{
    // Resized before the page is opened, since shown() copies the window's size: a 390 case gives
    // a page of 390 by 844.
    window.resize(GetParam().width, 844);
    QWidget* page = GetParam().page.open(*this);
    ASSERT_NE(page, nullptr);
    const QSet<QString> english = englishOnlyTexts();
    // Reads the page afresh on each call, so the same check serves before and after the switch.
    auto leftInEnglish = [&] {
        QStringList left;
        for (const QString& text : readableTexts(page)) {
            if (english.contains(text))
                left << text;
        }
        return left;
    };
    const AppLocalizations& fr = lookupAppLocalizations(QStringLiteral("fr"));
    const QString known = (appLocalizationsEn().*GetParam().page.known)();
    ASSERT_TRUE(readableTexts(page).contains(known)) << "the page shows " << known.toStdString();
    // Without an English text to begin with, the empty list expected after the switch would prove
    // nothing.
    ASSERT_FALSE(leftInEnglish().isEmpty());

    AppLocalizations::setCurrent(fr);
    ServersContainer::drainEvents();
    // Compared with an empty list instead of testing isEmpty(), so a failure prints the texts that
    // were left.
    EXPECT_EQ(leftInEnglish(), QStringList()) << "still in English after the switch";
    // A page that went blank would also have no English left, so the French caption has to be
    // there too.
    EXPECT_TRUE(readableTexts(page).contains((fr.*GetParam().page.known)()))
        << readableTexts(page).join(QLatin1Char('|')).toStdString();
    // Pages without a name field skip this check.
    if (auto* name = page->findChild<QVTextField*>(QStringLiteral("nameField"))) {
        EXPECT_EQ(name->text(), QStringLiteral("Typed name"));
    }
}

// The generated names read like Transfers_1280 or SshConsole_390, so one page at one width can be
// picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Pages, LiveLanguageSwitch, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                             return std::string(info.param.page.name) + "_" +
                                    std::to_string(info.param.width);
                         });
