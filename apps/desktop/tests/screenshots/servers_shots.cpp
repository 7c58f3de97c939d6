// The server screens and dialogs with realistic data.

#include "screenshot_registry.h"

#include "core/layout/overlay_host.h"
#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "shared/models/trust_challenge.h"
#include "features/servers/views/add_server_screen.h"
#include "features/servers/views/servers_list_screen.h"
#include "features/servers/views/trusted_servers_screen.h"
#include "features/servers/widgets/trust_prompt_dialog.h"
#include "shared/widgets/qv_text_field.h"

#include <QDateTime>
#include <QPainter>
#include <QVBoxLayout>

using namespace quorvanth;
using namespace quorvanth::screenshots;

namespace {

// Fills the theme's background behind a screen that is shown without the program's window around
// it. The layout makes the screen a child, so deleting the backdrop deletes the screen too.
class ScreenBackdrop : public QWidget
{
public:
    explicit ScreenBackdrop(QWidget* child)
    {
        // A static switch that acts on the whole program, not just this widget; with animations
        // running, a grab could catch a half-finished state.
        QVMotion::setAnimationsEnabled(false);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QVColorsExtension::of(this).pick(QVColors::background));
    }
};

// Counts back from the current time, so an age shown in the list stays the same whenever the shots
// are made: minutesAgo(180) is 10800000 ms, or three hours, before now.
Timestamp minutesAgo(qint64 minutes)
{
    return Timestamp::fromMillisecondsSinceEpoch(QDateTime::currentMSecsSinceEpoch() - minutes * 60000);
}

// Covers the cases a row can show: connected, disconnected and failed, last use from two minutes
// to twelve days ago and, for "Legacy intranet", none at all. Only the failed server has an error
// text. The values are given by position, so they must follow the field order of ServerListItem.
QList<ServerListItem> fixtureServers()
{
    using S = QVConnectionState;
    return {
        {"1", "Production web", "web01.example.com", 22, "sftp", true, true, minutesAgo(2), S::connected, {}},
        {"2",
         "Staging",
         "staging.example.com",
         2222,
         "sftp",
         false,
         false,
         minutesAgo(180),
         S::disconnected,
         {}},
        {"3",
         "Backups (NAS)",
         "nas.home.arpa",
         990,
         "ftps",
         false,
         true,
         minutesAgo(60 * 24 * 3),
         S::disconnected,
         {}},
        {"4", "Shared hosting", "ftp.hosting-provider.net", 21, "ftps", false, false,
         minutesAgo(60 * 24 * 12), S::error,
         QStringLiteral("Connection refused (ftp.hosting-provider.net:21)")},
        {"5",
         "Legacy intranet",
         "files.intranet.local",
         21,
         "ftp",
         false,
         false,
         std::nullopt,
         S::disconnected,
         {}},
        {"6",
         "Build artifacts",
         "artifacts.example.org",
         21,
         "ftp",
         false,
         false,
         minutesAgo(45),
         S::disconnected,
         {}},
    };
}

// Gives the screen a handler for each action, though none of them does anything.
ServersListScreen* listScreen(QList<ServerListItem> servers)
{
    ServersListScreen::Params p;
    p.servers = std::move(servers);
    auto noop = [](const ServerListItem&) {};
    p.onConnect = noop;
    p.onEdit = noop;
    p.onDelete = noop;
    p.onAdd = [] {};
    p.onSettings = [] {};
    p.onTransfers = [] {};
    return new ServersListScreen(std::move(p));
}

// A connection test that passes at once, without touching the network.
QCoro::Task<std::optional<bool>> succeed(AddServerScreen::FormData)
{
    co_return true;
}

// Without initial data the form is the one for a new server; with it, the form for editing one.
// Saving and cancelling do nothing, and the key picker returns no file, as if the user had closed
// it.
AddServerScreen* form(std::optional<AddServerScreen::FormData> initial, bool loggedIn)
{
    AddServerScreen::Params p;
    p.initial = std::move(initial);
    p.isLoggedIn = loggedIn;
    p.onSave = [](AddServerScreen::FormData) {};
    p.onCancel = [] {};
    p.onTestConnection = succeed;
    p.pickKeyFile = [](QWidget*, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    return new AddServerScreen(std::move(p));
}

// Both kinds of trust, two entries each. The last field holds the key type for a host key and the
// subject for a certificate; the last entry has none, to show a certificate without a subject. The
// clock is read once, so all four have the same time.
QCoro::Task<QList<TrustedHost>> trustedFixture()
{
    const Timestamp now = Timestamp::fromMillisecondsSinceEpoch(QDateTime::currentMSecsSinceEpoch());
    co_return QList<TrustedHost>{
        {"web01.example.com", 22, TrustKind::hostKey, "SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8",
         now, QStringLiteral("ssh-ed25519")},
        {"staging.example.com", 2222, TrustKind::hostKey,
         "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU", now, QStringLiteral("ecdsa-sha2-nistp256")},
        {"ftp.hosting-provider.net", 21, TrustKind::certificate,
         "SHA256:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", now,
         QStringLiteral("CN=*.hosting-provider.net")},
        {"nas.home.arpa", 990, TrustKind::certificate,
         "SHA256:2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae", now, std::nullopt},
    };
}

QCoro::Task<QList<TrustedHost>> nothingTrusted()
{
    co_return QList<TrustedHost>{};
}

QCoro::Task<void> nothing()
{
    co_return;
}

QWidget* trusted(bool empty)
{
    TrustedServersScreen::Params p;
    // Both are plain functions of the same type, so the choice can be made before either is turned
    // into the loader's type.
    p.load = empty ? nothingTrusted : trustedFixture;
    // Needs a lambda to drop the arguments, which nothing() doesn't take; forgetAll has none and
    // takes the function itself.
    p.forget = [](TrustKind, QString, int) { return nothing(); };
    p.forgetAll = nothing;
    p.onBack = [] {};
    return new ScreenBackdrop(new TrustedServersScreen(std::move(p)));
}

// Opens the trust dialog over a filled server list. The overlay host must be on the window before
// show() looks for a place to put the dialog. The store handler finishes without saving, so no
// trust decision outlives the shot.
QWidget* trustPrompt(const ShotContext& c, const TrustChallenge& challenge)
{
    auto* window = new ScreenBackdrop(listScreen(fixtureServers()));
    // The dialog takes its size class from the window it opens in.
    window->resize(c.size);
    new OverlayHost(window);
    TrustPromptDialog::Store store = [](TrustChallenge) { return nothing(); };
    TrustPromptDialog::show(window, challenge, std::move(store));
    return window;
}

} // namespace

QV_SCREENSHOT("servers_list", [](const ShotContext&) -> QWidget* {
    return new ScreenBackdrop(listScreen(fixtureServers()));
});
QV_SCREENSHOT("servers_list_empty",
              [](const ShotContext&) -> QWidget* { return new ScreenBackdrop(listScreen({})); });

QV_SCREENSHOT("add_server", [](const ShotContext&) -> QWidget* {
    auto* screen = form(std::nullopt, false);
    // Fields are found by object name and the result is used unchecked, so a field renamed in the
    // screen must be renamed here as well.
    screen->findChild<QVTextField*>(QStringLiteral("nameField"))->setText(QStringLiteral("Production web"));
    screen->findChild<QVTextField*>(QStringLiteral("hostField"))
        ->setText(QStringLiteral("web01.example.com"));
    return new ScreenBackdrop(screen);
});

QV_COMPACT_SCREENSHOT("add_server_compact", [](const ShotContext&) -> QWidget* {
    auto* screen = form(std::nullopt, false);
    screen->findChild<QVTextField*>(QStringLiteral("nameField"))->setText(QStringLiteral("Production web"));
    screen->findChild<QVTextField*>(QStringLiteral("hostField"))
        ->setText(QStringLiteral("web01.example.com"));
    screen->chooseProtocol(AddServerScreen::Protocol::ftps);
    return new ScreenBackdrop(screen);
});

QV_SCREENSHOT("add_server_invalid", [](const ShotContext&) -> QWidget* {
    auto* screen = form(std::nullopt, true);
    screen->chooseProtocol(AddServerScreen::Protocol::ftps);
    screen->findChild<QVTextField*>(QStringLiteral("hostField"))->setText(QStringLiteral(" ftp.example.org"));
    screen->findChild<QVTextField*>(QStringLiteral("portField"))->setText(QString());
    // Comes last, so that the form is submitted with the leading space in the host and the empty
    // port already in place.
    screen->save();
    return new ScreenBackdrop(screen);
});

QV_SCREENSHOT("edit_server_key", [](const ShotContext&) -> QWidget* {
    // The values go by position in FormData. The two string literals of the key path are joined
    // into one long path, which tests how the form fits it.
    auto* screen = form(
        AddServerScreen::FormData{"Staging", "staging.example.com", 2222, AddServerScreen::Protocol::sftp,
                                  "deploy", AddServerScreen::AuthMethod::sshKey, std::nullopt,
                                  QStringLiteral("/home/ana/.local/share/quorvanth/ssh_keys/"
                                                 "0b5e9f3c-1d2a-4c7e-9f00-0123456789ab-id_ed25519")},
        true);
    // Runs the handler from form(), which succeeds without waiting, so the result can show by the
    // time of the grab.
    screen->testConnection();
    return new ScreenBackdrop(screen);
});

QV_SCREENSHOT("trust_prompt_unknown_host", [](const ShotContext& shot) -> QWidget* {
    // No expected fingerprint is set: a host seen for the first time has nothing to compare with.
    TrustChallenge c;
    c.kind = TrustChallengeKind::unknownHostKey;
    c.host = QStringLiteral("web01.example.com");
    c.port = 22;
    c.fingerprint = QStringLiteral("SHA256:nThbg6kXUpJWGl7E1IGOCspRomTxdCARLviKw6E5SY8");
    c.keyType = QStringLiteral("ssh-ed25519");
    return trustPrompt(shot, c);
});

QV_SCREENSHOT("trust_prompt_changed_host", [](const ShotContext& shot) -> QWidget* {
    TrustChallenge c;
    c.kind = TrustChallengeKind::changedHostKey;
    c.host = QStringLiteral("staging.example.com");
    c.port = 2222;
    c.fingerprint = QStringLiteral("SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s");
    // The fingerprint trusted so far, the same as the staging entry in trustedFixture(); the new
    // one above differs from it, which is what makes this a changed key.
    c.expected = QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
    c.keyType = QStringLiteral("ssh-ed25519");
    return trustPrompt(shot, c);
});

QV_SCREENSHOT("trust_prompt_untrusted_certificate", [](const ShotContext& shot) -> QWidget* {
    TrustChallenge c;
    c.kind = TrustChallengeKind::untrustedCertificate;
    c.host = QStringLiteral("ftp.hosting-provider.net");
    c.port = 21;
    c.fingerprint = QStringLiteral("SHA256:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    // Subject and issuer are equal, as they are in a self-signed certificate, so the fields agree
    // with the reason given below. A certificate has no key type here.
    c.subject = QStringLiteral("CN=*.hosting-provider.net");
    c.issuer = QStringLiteral("CN=*.hosting-provider.net");
    c.reason = QStringLiteral("self-signed certificate");
    return trustPrompt(shot, c);
});

QV_SCREENSHOT("trusted_servers", [](const ShotContext&) -> QWidget* { return trusted(false); });
QV_SCREENSHOT("trusted_servers_empty", [](const ShotContext&) -> QWidget* { return trusted(true); });
