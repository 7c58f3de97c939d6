// Start-up and the desktop keyring: the splash says when the start waits on
// the keyring (whose password prompt may be up), and a start that could not
// open the secure store's key tells the user once why they are signed out.
#include "app/keyring_sign_out_notice.h"
#include "app/router/splash_screen.h"
#include "core/layout/snack_bar_host.h"
#include "core/utils/clock.h"
#include "l10n/app_localizations.h"
#include "shared/services/keyring_activity.h"
#include "shared/services/secure_file_storage.h"
#include "shared/services/watched_key_vault.h"
#include "support/fake_auth_notifier.h"
#include "support/fake_key_vault.h"
#include "support/log_capture.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QLabel>
#include <QPromise>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::FakeAuthNotifier;
using quorvanth::testing::FakeKeyVault;
using quorvanth::testing::LogCapture;
using quorvanth::testing::runTask;

namespace {

// A keyring whose first answer waits until the test gives it, as one does
// while its unlock prompt is up; once unlocked it answers at once.
class PromptingVault final : public KeyVault
{
public:
    QCoro::Task<std::optional<QString>> read() override
    {
        if (!m_unlocked) {
            m_answer = std::make_unique<QPromise<bool>>();
            m_answer->start();
            const QFuture<bool> answered = m_answer->future();
            m_unlocked = co_await answered;
            if (!m_unlocked)
                throw KeyVaultUnavailable("the unlock prompt was dismissed");
        }
        const std::optional<QString> copy = m_item;
        co_return copy;
    }
    QCoro::Task<void> write(QString value) override
    {
        m_item = value;
        co_return;
    }

    bool prompting() const { return m_answer != nullptr; }
    void answer(bool unlocked)
    {
        auto promise = std::move(m_answer);
        promise->addResult(unlocked);
        promise->finish();
    }

private:
    std::unique_ptr<QPromise<bool>> m_answer;
    bool m_unlocked = false;
    std::optional<QString> m_item;
};

class KeyringWaitTest : public ::testing::Test
{
protected:
    void SetUp() override { AppLocalizations::setCurrent(appLocalizationsEn()); }

    QTemporaryDir home;
    QString dir() const { return home.path() + QStringLiteral("/app"); }
};

} // namespace

TEST_F(KeyringWaitTest, TheSplashSaysWhileTheKeyringIsWaitedOn)
{
    const AppLocalizations& en = appLocalizationsEn();
    for (const bool unlocked : {true, false}) {
        SCOPED_TRACE(unlocked ? "unlocked" : "prompt cancelled");
        KeyringActivity activity;
        SplashScreen splash(activity);
        EXPECT_EQ(splash.statusText(), en.splash_loading());

        auto prompting = std::make_shared<PromptingVault>();
        LogCapture quiet;
        SecureFileStorage store(dir(), std::make_shared<WatchedKeyVault>(prompting, activity));
        auto read = store.read(QStringLiteral("access_token"));
        for (int turn = 0; turn < 10 && !prompting->prompting(); ++turn)
            QCoreApplication::processEvents(); // the store's queue reaches the keyring
        ASSERT_TRUE(prompting->prompting());
        EXPECT_TRUE(activity.isWaiting());
        EXPECT_EQ(splash.statusText(), en.splash_waitingForKeyring());

        prompting->answer(unlocked);
        EXPECT_NO_THROW(runTask(std::move(read)));
        EXPECT_FALSE(activity.isWaiting());
        EXPECT_EQ(splash.statusText(), en.splash_loading());
    }
}

// The store was written with the keyring's key; this start's keyring cannot
// give it. The sign-in then resolves as signed out, and the user is told why,
// once; not when the keyring works, nor for a store that never had its key there.
TEST_F(KeyringWaitTest, ASignOutForALockedKeyringIsExplainedOnce)
{
    FakeKeyVault keyring;
    const auto vault = std::shared_ptr<KeyVault>(&keyring, [](KeyVault*) {});
    {
        LogCapture quiet;
        SecureFileStorage store(dir(), vault);
        runTask(store.write(QStringLiteral("access_token"), QStringLiteral("token")));
    }
    struct Case
    {
        const char* name;
        bool keyringAvailable;
        bool signsIn;
        bool told;
    };
    const Case cases[] = {
        {"keyring locked, signed out", false, false, true},
        {"keyring locked, signed in anyway", false, true, false},
        {"keyring open, signed out", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyring.available = c.keyringAvailable;
        LogCapture quiet;
        SecureFileStorage store(dir(), vault);
        runTask(store.read(QStringLiteral("access_token")));
        EXPECT_EQ(store.keyWasUnavailable(), !c.keyringAvailable);

        QWidget window;
        ManualClock clock(0);
        SnackBarHost bars(&window, &clock);
        AuthState unknown = AuthState::signedOut();
        unknown.status = AuthStatus::unknown;
        FakeAuthNotifier auth(unknown);
        tellWhenKeyringSignedOut(&auth, &bars, [&store] { return store.keyWasUnavailable(); });
        EXPECT_FALSE(bars.isShowing()) << "nothing before the sign-in state is known";
        auth.setSignedIn(c.signsIn);
        EXPECT_EQ(bars.isShowing(), c.told);
        if (c.told) {
            EXPECT_EQ(bars.currentMessage(), appLocalizationsEn().app_signedOutKeyringUnavailable());
        }
        bars.clear();
        auth.setSignedIn(true);
        auth.setSignedIn(false); // signing out later is the user's own doing
        EXPECT_FALSE(bars.isShowing());
    }
    keyring.available = true;
}

// The waiting text is two lines in every language at the window's usual size;
// none of it may be cut off below the first line.
TEST_F(KeyringWaitTest, TheSplashShowsTheWholeWaitingText)
{
    const AppLocalizations* catalogues[] = {
        &appLocalizationsEn(), &appLocalizationsEs(), &appLocalizationsFr(), &appLocalizationsIt(),
        &appLocalizationsJa(), &appLocalizationsNl(), &appLocalizationsPt(), &appLocalizationsZh()};
    for (const AppLocalizations* catalogue : catalogues) {
        AppLocalizations::setCurrent(*catalogue);
        KeyringActivity activity;
        SplashScreen splash(activity);
        splash.resize(1280, 800);
        splash.show();
        QCoreApplication::processEvents();
        activity.begin();
        QCoreApplication::processEvents();
        const auto* status = splash.findChild<QLabel*>(QStringLiteral("splashStatus"));
        ASSERT_NE(status, nullptr);
        SCOPED_TRACE(status->text().toStdString());
        EXPECT_GE(status->height(), status->heightForWidth(status->width()));
        EXPECT_GE(status->width(), 200);
        activity.end();
    }
    AppLocalizations::setCurrent(appLocalizationsEn());
}
