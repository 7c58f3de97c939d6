// The SSH console's full-screen page with its key toolbar (at its start and
// scrolled to its end), its saved commands in the sheet, and a snack bar.
#include "screenshot_registry.h"

#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/storage/key_value_box_store.h"
#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "core/utils/clock.h"
#include "features/console/services/console_session.h"
#include "features/console/services/saved_commands.h"
#include "features/console/views/ssh_console_dialog.h"

#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

using namespace quorvanth;
using namespace quorvanth::screenshots;

namespace {

// The window behind the console, with the two hosts the shots need: the overlay host in which the
// dialog opens and the snack bar host that shows its messages. Both must exist before
// openConsole() is called.
class ConsoleWindow : public QWidget
{
public:
    explicit ConsoleWindow(const ShotContext& c)
    {
        QVMotion::setAnimationsEnabled(false);
        resize(c.size);
        new OverlayHost(this);
        // Static, because the host keeps using a source that it does not own and every window
        // built here can share one.
        static SystemTimerSource timers;
        new SnackBarHost(this, &timers);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QVColorsExtension::of(this).pick(QVColors::background));
    }
};

// One store for all the console shots, made on first use. The folder is declared before the boxes,
// so at exit the boxes are destroyed first and their folder is still there while they close.
KeyValueBoxStore& store()
{
    static QTemporaryDir dir;
    static KeyValueBoxStore boxes(dir.path());
    return boxes;
}

// Saves three commands, opens the dialog on the window and fills its session with a short run of
// output. Returns null when the topmost overlay is not a console, so callers check before using
// the result.
SshConsoleDialog* openConsole(QWidget* window)
{
    // Saved before the dialog opens and under "web01", the same id as server.serverId below. If
    // the two ids differed, these commands would belong to another server.
    savedCommands::save(
        &store(), QStringLiteral("web01"),
        {{QStringLiteral("Disk usage"), QStringLiteral("df -h /var/www")},
         {QStringLiteral("Restart app"), QStringLiteral("sudo systemctl restart web-frontend")},
         {QStringLiteral("Tail errors"), QStringLiteral("tail -n 50 /var/log/nginx/error.log")}});
    ConsoleParams p;
    p.server.host = QStringLiteral("web01.example.com");
    p.server.port = 22;
    p.server.username = QStringLiteral("deploy");
    p.server.serverId = QStringLiteral("web01");
    p.serverName = QStringLiteral("Production web");
    p.initialDirectory = QStringLiteral("/var/www/example.com");
    // The two null arguments mean there is no live service behind the console, so its output is
    // written into the session by hand below.
    SshConsoleDialog::show(window, p, nullptr, nullptr, &store());
    auto* console = qobject_cast<SshConsoleDialog*>(OverlayHost::of(window)->topContent());
    if (!console)
        return nullptr;
    // Lines are added with their own type, so the picture holds commands, normal output and error
    // output together. The directory listing goes in as one call with line breaks inside.
    ConsoleSession* session = console->session();
    session->addOutput(QStringLiteral("$ ls -la"), ConsoleLineType::command);
    session->addOutput(QStringLiteral("total 24\n"
                                      "drwxr-xr-x  5 deploy www-data 4096 Mar  5 09:04 .\n"
                                      "drwxr-xr-x  3 root   root     4096 Jan 12 14:20 ..\n"
                                      "-rw-r--r--  1 deploy www-data  412 Mar  5 09:04 package.json\n"
                                      "drwxr-xr-x  2 deploy www-data 4096 Mar  5 09:04 public\n"
                                      "-rwxr-xr-x  1 deploy www-data 1830 Mar  1 17:45 server.js"),
                       ConsoleLineType::stdoutText);
    session->addOutput(QStringLiteral("$ npm run build"), ConsoleLineType::command);
    session->addOutput(QStringLiteral("npm WARN config production Use `--omit=dev` instead."),
                       ConsoleLineType::stderrText);
    // The text is put into the input and not submitted, so the page shows a command still being
    // typed.
    console->input()->setText(QStringLiteral("git pull --rebase"));
    return console;
}

} // namespace

// The console is not needed after it is filled, so the returned pointer is ignored. The window is
// what gets pictured.
QV_COMPACT_SCREENSHOT("ssh_console_page", [](const ShotContext& c) -> QWidget* {
    auto* window = new ConsoleWindow(c);
    openConsole(window);
    return window;
});

QV_COMPACT_SCREENSHOT("ssh_console_saved_sheet", [](const ShotContext& c) -> QWidget* {
    auto* window = new ConsoleWindow(c);
    if (SshConsoleDialog* console = openConsole(window))
        console->showSavedCommandsSheet();
    return window;
});

// A finger has flicked the key row to its end: Clear shows, the row's start
// is cut off.
QV_COMPACT_SCREENSHOT("ssh_console_page_keys_end", [](const ShotContext& c) -> QWidget* {
    auto* window = new ConsoleWindow(c);
    if (SshConsoleDialog* console = openConsole(window)) {
        // Once the window is shown and laid out, the row knows its length.
        QPointer<QScrollArea> keys = qobject_cast<QScrollArea*>(console->keyToolbar());
        // A scroll bar's maximum is the content's width less the visible width, so it is not known
        // before layout. For example, 600 pixels of keys in a 390-pixel view give 210. The timer
        // waits for the event loop, and the guarded pointer is null if the toolbar is not a scroll
        // area or has since been deleted.
        QTimer::singleShot(0, window, [keys] {
            if (keys)
                keys->horizontalScrollBar()->setValue(keys->horizontalScrollBar()->maximum());
        });
    }
    return window;
});

QV_COMPACT_SCREENSHOT("ssh_console_page_snack_bar", [](const ShotContext& c) -> QWidget* {
    auto* window = new ConsoleWindow(c);
    // copyOutput() is called for the message it brings up, which appears in the host that
    // ConsoleWindow created. The output added by openConsole() gives it something to copy.
    if (SshConsoleDialog* console = openConsole(window))
        console->copyOutput();
    return window;
});
