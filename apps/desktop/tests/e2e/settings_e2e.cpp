// The settings page's account actions on the app's router against the real
// account service (started by the account_service CTest fixture): sign-out
// and account deletion through the page's own buttons and dialogs.

#include "e2e/account_device.h"

#include "app/router/app_router_provider.h"
#include "app/screen_wrappers/settings_screen_wrapper.h"
#include "app/service_sign_out_notice.h"
#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/router/router.h"
#include "core/router/router_view.h"
#include "core/theme/qv_motion.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_text.h"

#include <QDeadlineTimer>
#include <QLineEdit>

using namespace quorvanth;
using namespace quorvanth::testing;

namespace {

// Works the settings page through its own buttons to sign out, delete the account and see a
// session end, with each device talking to the account service through a recording proxy. The
// fixture registers a new account with one server and opens the settings above the server list.
// Tests click, wait for a route or a message, then read what is left in the device's storage.
// Further AccountDevice objects play other devices of the same account and end its session from
// outside. The click helper's assertion returns from the helper alone, so a missing button is
// recorded as a failure and the caller goes on.
void tap(QVButton* button)
{
    ASSERT_NE(button, nullptr);
    button->click();
}

class SettingsE2E : public ::testing::Test
{
protected:
    // GoogleTest's fatal assertions can't be used in a constructor, hence EXPECT here. The account
    // has to exist before the server is added and the router goes to pages that need a signed-in
    // user.
    SettingsE2E()
    {
        AppLocalizations::setCurrent(appLocalizationsEn());
        // A process-wide switch, which is why the destructor turns it on again.
        QVMotion::setAnimationsEnabled(false);
        auto auth = device.auth();
        EXPECT_TRUE(runTask(auth->registerAccount(email, std::nullopt, kPassword)));
        runTask(device.servers()->addServer(testServer("1767000000001", "Web", "web.example.net"),
                                            std::nullopt, QString("pw-1")));
        router = device.container.read(appRouterProvider.ref());
        window.resize(1280, 800);
        view = new RouterView(router.get(), &window);
        view->setTransitionDuration(std::chrono::milliseconds(0));
        view->resize(1280, 800);
        window.show();
        new OverlayHost(&window);
        bars = new SnackBarHost(&window, device.timers.get());
        router->go("/servers");
        EXPECT_TRUE(reaches("/servers"));
        // Pushed on top of the server list, not put in its place.
        router->push("/settings");
        EXPECT_TRUE(reaches("/settings"));
    }
    ~SettingsE2E() override
    {
        // Deleted by hand while the router and the device still exist. A destroyed QObject leaves
        // its parent's child list, so the window doesn't delete it a second time.
        delete view;
        QVMotion::setAnimationsEnabled(true);
    }

    QString at() const { return router->currentLocation().toString(); }
    bool reaches(const QString& location)
    {
        const bool ok = waitFor([&] { return at() == location; });
        // processEvents alone does not carry out deleteLater() when no event loop is running, so
        // pages that were left would otherwise linger and still be found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ok;
    }
    // Looks the page up on each call instead of keeping a pointer. When another page is current it
    // records a failure and returns null.
    SettingsScreen* settings()
    {
        auto* wrapper = qobject_cast<SettingsScreenWrapper*>(view->currentPage());
        EXPECT_NE(wrapper, nullptr) << at().toStdString();
        return wrapper ? wrapper->screen() : nullptr;
    }
    // The open dialog holding a child of type C named `name`, once it is there.
    template <class C> C* inDialog(const QString& name = {})
    {
        C* found = nullptr;
        waitFor(
            [&] {
                // Closed dialogs go with the next deferred deletion.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                // Searches all the dialogs in the window, as more than one can be present. The
                // assignment inside the condition keeps the match for the return below.
                for (QVDialog* d : window.findChildren<QVDialog*>()) {
                    if ((found = d->findChild<C*>(name)))
                        return true;
                }
                return false;
            },
            5000);
        // Null after five seconds without a match; tap() and the callers' own assertions turn that
        // into a failure.
        return found;
    }
    // Goes through the row's button, the confirmation and the password field. It returns without
    // waiting for the outcome, so the caller has to wait for the route or message it expects.
    void deleteWith(const QString& password)
    {
        tap(settings()->deleteAccountRow()->deleteButton());
        tap(inDialog<QVButton>(QStringLiteral("confirmDeleteButton")));
        auto* edit = inDialog<QLineEdit>();
        ASSERT_NE(edit, nullptr);
        edit->setText(password);
        // Emitting the signal directly avoids depending on keyboard focus.
        Q_EMIT edit->returnPressed();
    }

    // Declared before the device, whose initialiser needs the proxy's address, and so destroyed
    // after it.
    RecordingProxy proxy;
    AccountDevice device{proxy.baseUrl()};
    // A new address for each fixture object, so registration doesn't collide with accounts from
    // other tests or runs.
    QString email = AccountServiceEnv::freshEmail("settings");
    std::shared_ptr<Router> router;
    QWidget window;
    RouterView* view = nullptr;
    // Owned by the window. It uses the device's timers, and the window, declared later, is
    // destroyed before the device.
    SnackBarHost* bars = nullptr;
};

TEST_F(SettingsE2E, SignOutFromTheSettingsLeavesNothingOfTheAccount)
{
    ASSERT_TRUE(settings());
    tap(settings()->accountSection()->logoutButton());
    tap(inDialog<QVButton>(QStringLiteral("confirmLogoutButton")));
    ASSERT_TRUE(reaches("/login"));
    EXPECT_TRUE(
        waitFor([&] { return bars->currentMessage() == QStringLiteral("Logged out successfully"); }, 5000));

    auto auth = device.auth();
    EXPECT_EQ(auth->state(), AuthState::signedOut());
    EXPECT_TRUE(device.savedServers().isEmpty());
    EXPECT_EQ(device.password("1767000000001"), std::nullopt);
    // A change still queued here would outlive the account it belongs to.
    EXPECT_EQ(runTask(device.syncService()->getPendingOperationsCount()), 0);
    EXPECT_EQ(device.stored("access_token"), std::nullopt);
    EXPECT_EQ(device.stored("refresh_token"), std::nullopt);
    EXPECT_EQ(device.stored("quorvanth_symmetric_key"), std::nullopt);
}

// The wrong password comes first, to show that a refusal leaves the session, the server, its
// password and the stored key in place. The right one must then remove them.
TEST_F(SettingsE2E, DeletingTheAccountNeedsTheRightPassword)
{
    ASSERT_TRUE(settings());
    // The password dialog says what the password is for, above its field.
    tap(settings()->deleteAccountRow()->deleteButton());
    tap(inDialog<QVButton>(QStringLiteral("confirmDeleteButton")));
    auto* edit = inDialog<QLineEdit>();
    ASSERT_NE(edit, nullptr);
    QStringList texts;
    // Takes the last dialog in the window, so the texts are those of the password dialog and not
    // of the confirmation before it.
    for (QVText* text : edit->window()->findChildren<QVDialog*>().last()->findChildren<QVText*>())
        texts << text->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Enter your account password to confirm the deletion.")))
        << texts.join('|').toStdString();
    // count() compares whole strings, so the sentence above, which merely contains the word, is
    // not counted.
    EXPECT_EQ(texts.count(QStringLiteral("Password")), 1) << texts.join('|').toStdString();
    edit->setText(QStringLiteral("wrong password"));
    Q_EMIT edit->returnPressed();
    // A wrong password is named as such, not as a failure to try again.
    EXPECT_TRUE(waitFor([&] {
        return bars->currentMessage() ==
               QStringLiteral("The password is incorrect. Your account was not deleted.");
    })) << bars->currentMessage().toStdString();
    EXPECT_EQ(at(), "/settings");
    EXPECT_EQ(device.auth()->state().status, AuthStatus::authenticated);
    EXPECT_EQ(device.savedServers().size(), 1);
    EXPECT_EQ(device.password("1767000000001"), QString("pw-1"));
    EXPECT_TRUE(device.stored("quorvanth_encrypted_sym_key").has_value());

    // Removes the message of the failed attempt before the second one starts.
    bars->clear();
    deleteWith(kPassword);
    ASSERT_TRUE(reaches("/login"));
    EXPECT_EQ(device.auth()->state(), AuthState::signedOut());
    EXPECT_TRUE(device.savedServers().isEmpty());
    EXPECT_EQ(device.stored("quorvanth_encrypted_sym_key"), std::nullopt);
    EXPECT_EQ(device.stored("access_token"), std::nullopt);

    // The service no longer knows the address: it can be registered afresh.
    AccountDevice other(proxy.baseUrl());
    EXPECT_TRUE(runTask(other.auth()->registerAccount(email, std::nullopt, kPassword)))
        << other.auth()->state().error.value_or(QString()).toStdString();
}

// A device whose account was deleted on another one is signed out at its next
// start and told why; the device that deleted the account is not told so.
TEST_F(SettingsE2E, ADeviceSignedOutByTheAccountsDeletionElsewhereIsToldWhy)
{
    const QString told = QStringLiteral(
        "You have been signed out because the account service no longer accepts this device's sign-in: the "
        "account was deleted, signed out elsewhere, or the sign-in expired. Sign in again to sync your "
        "servers.");
    AccountDevice other(proxy.baseUrl());
    // Signs in while the account still exists, so this device holds a session that the deletion
    // can end.
    ASSERT_TRUE(runTask(other.auth()->login(email, kPassword)));
    tellWhenSignedOutByService(device.auth().get(), bars);

    ASSERT_TRUE(settings());
    deleteWith(kPassword);
    ASSERT_TRUE(reaches("/login"));
    // Tells a sign-out that the user asked for here from one that the service imposed.
    EXPECT_FALSE(device.auth()->wasSignedOutByService());
    EXPECT_NE(bars->currentMessage(), told);

    // The other device starts again: the service no longer knows its session.
    AccountDevice restarted(proxy.baseUrl(), &other);
    QWidget otherWindow;
    otherWindow.resize(800, 600);
    otherWindow.show();
    auto* otherBars = new SnackBarHost(&otherWindow, restarted.timers.get());
    tellWhenSignedOutByService(restarted.auth().get(), otherBars);
    // Checked without waiting: the refusal came while the device was starting, before the notice
    // was attached, and the reason still has to be shown.
    EXPECT_EQ(restarted.auth()->state(), AuthState::signedOut());
    EXPECT_TRUE(waitFor([&] { return otherBars->currentMessage() == told; }, 5000))
        << otherBars->currentMessage().toStdString();
    // Signing in again ends the explanation.
    AccountDevice fresh(proxy.baseUrl());
    // The address has no account after the deletion, so one is registered again for the login
    // below.
    ASSERT_TRUE(runTask(fresh.auth()->registerAccount(email, std::nullopt, kPassword)));
    ASSERT_TRUE(runTask(restarted.auth()->login(email, kPassword)));
    EXPECT_FALSE(restarted.auth()->wasSignedOutByService());
}

} // namespace

namespace {

// How another device ends this device's session.
struct EndedElsewhere
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::function<void(AuthNotifier& other)> end;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. Failures then show the name instead of raw bytes.
void PrintTo(const EndedElsewhere& e, std::ostream* os)
{
    *os << e.name;
}

class SessionEndedElsewhereE2E : public SettingsE2E, public ::testing::WithParamInterface<EndedElsewhere>
{
};

} // namespace

// The account's tokens stop working while the app runs: the next periodic
// sync in the background signs the device out and tells why, as a refused
// sign-in at start does.
TEST_P(SessionEndedElsewhereE2E, TheNextBackgroundSyncSignsOutAndTellsWhy)
{
    const QString told = QStringLiteral(
        "You have been signed out because the account service no longer accepts this device's sign-in: the "
        "account was deleted, signed out elsewhere, or the sign-in expired. Sign in again to sync your "
        "servers.");
    tellWhenSignedOutByService(device.auth().get(), bars);
    // On the servers list, which needs the account.
    router->go("/servers");
    ASSERT_TRUE(reaches("/servers"));
    AccountDevice other(proxy.baseUrl());
    ASSERT_TRUE(runTask(other.auth()->login(email, kPassword)));
    GetParam().end(*other.auth());
    // The session has ended at the service only; this device learns of it with its next request.
    EXPECT_EQ(device.auth()->state().status, AuthStatus::authenticated);

    // Drops the requests recorded so far, so that a 401 found below belongs to the sync that
    // follows.
    proxy.clear();
    // Moves the device's sync timers on by an hour instead of waiting for it, which brings the
    // periodic sync due.
    device.syncTimers->advance(std::chrono::minutes(60));
    ASSERT_TRUE(reaches("/login")) << at().toStdString();
    bool syncRefused = false;
    // One refused sync request among all those seen is enough. Without this check, a sign-out
    // caused by some other request would pass as well.
    for (const auto& seen : proxy.seen())
        syncRefused = syncRefused || (seen.path().starts_with("/api/sync/") && seen.status == 401);
    EXPECT_TRUE(syncRefused) << "the sign-out came from the sync";
    EXPECT_TRUE(device.auth()->wasSignedOutByService());
    EXPECT_TRUE(waitFor([&] { return bars->currentMessage() == told; }, 5000))
        << bars->currentMessage().toStdString();
    EXPECT_EQ(device.stored("access_token"), std::nullopt);
    EXPECT_EQ(device.stored("refresh_token"), std::nullopt);
}

// The last argument names each run after its case, as in
// Cases/SessionEndedElsewhereE2E.TheNextBackgroundSyncSignsOutAndTellsWhy/AccountDeleted.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionEndedElsewhereE2E,
    ::testing::Values(EndedElsewhere{"AccountDeleted",
                                     [](AuthNotifier& other) {
                                         EXPECT_TRUE(runTask(other.deleteAccount(kPassword)));
                                     }},
                      EndedElsewhere{"PasswordChanged",
                                     [](AuthNotifier& other) {
                                         // Here the account lives on and only the session ends,
                                         // yet the device must react just as it does to a
                                         // deletion.
                                         EXPECT_TRUE(runTask(other.changePassword(
                                             kPassword, QStringLiteral("a new long password"))));
                                     }}),
    [](const ::testing::TestParamInfo<EndedElsewhere>& info) { return std::string(info.param.name); });
