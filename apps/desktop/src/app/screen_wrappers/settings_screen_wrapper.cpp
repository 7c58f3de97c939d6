/*
 * Connects the settings page to the app: the constructor turns the options, the auth notifier and
 * the router into the callbacks of SettingsScreen and then follows account changes. Sign-out,
 * account deletion and the update check are coroutines that hold guarded pointers to the page and
 * the container, because either can go while they are suspended. Sign-out and deletion end alike,
 * by clearing the connection states, invalidating the server list and going to the login route.
 * The trusted-servers page shares a stacked layout with the settings and is created on demand.
 */
#include "app/screen_wrappers/settings_screen_wrapper.h"

#include "app/screen_wrappers/trusted_servers_screen_wrapper.h"
#include "core/di/app_providers.h"
#include "core/errors/exception_text.h"
#include "core/layout/snack_bar_host.h"
#include "core/platform/platform_info.h"
#include "core/router/app_routes.h"
#include "core/router/route_navigation.h"
#include "core/router/router.h"
#include "core/utils/clock.h"
#include "core/utils/log_categories.h"
#include "features/auth/models/sync_result.h"
#include "features/auth/providers/auth_provider.h"
#include "features/auth/services/api_exception.h"
#include "features/auth/utils/account_web_site.h"
#include "features/browser/providers/browser_providers.h"
#include "features/browser/services/folder_access.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/services/connection_service.h"
#include "features/settings/providers/settings_provider.h"
#include "features/settings/providers/update_check_provider.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/file_chooser.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"

#include <QCoro/QCoroFuture>

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QStackedLayout>

namespace quorvanth {

namespace {

// With now set the bar goes through showSnackBarNow() instead of showSnackBar(). Without a host
// the message is dropped.
void showBar(QWidget* from, const QString& text, std::chrono::milliseconds duration, bool now = false)
{
    SnackBarHost* bars = SnackBarHost::of(from);
    if (!bars)
        return;
    SnackBar bar{text, duration, {}, {}, {}};
    if (now)
        bars->showSnackBarNow(std::move(bar));
    else
        bars->showSnackBar(std::move(bar));
}

// Only the authenticated status counts as signed in. The view is a copy of the state, so it has to
// be built again after each change.
AccountView accountOf(const AuthState& state)
{
    AccountView view;
    view.isLoggedIn = state.status == AuthStatus::authenticated;
    view.email = state.email();
    view.isSyncing = state.isSyncing;
    view.lastSyncAt = state.lastSyncAt;
    view.pendingOperations = state.pendingOperations;
    return view;
}

// The platform's folder dialog, opened without a nested event loop.
QCoro::Task<std::optional<QString>> pickFolderWithDialog(QPointer<QWidget> context, QString title,
                                                         std::optional<QString> start)
{
    // If the page has already gone, the dialog opens without a parent.
    auto* dialog = new QFileDialog(context ? context->window() : nullptr, title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // Without a start folder the dialog begins in the home directory.
    dialog->setDirectory(start.value_or(QDir::homePath()));
    const QStringList chosen = co_await chooseFiles(dialog);
    // An empty selection and an empty first path both mean that no folder was picked.
    if (chosen.isEmpty() || chosen.constFirst().isEmpty())
        co_return std::nullopt;
    co_return chosen.constFirst();
}

} // namespace

QCoro::Task<bool> confirmSignOut(QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* cancel = new QVButton(l10n.common_cancel(), QVButtonVariant::ghost, QVButtonSize::medium);
    auto* confirm =
        new QVButton(l10n.settings_account_logout(), QVButtonVariant::primary, QVButtonSize::medium);
    confirm->setObjectName(QStringLiteral("confirmLogoutButton"));
    QVDialog::Options options;
    options.title = l10n.auth_logout_confirmTitle();
    options.message = l10n.auth_logout_confirmMessage();
    options.actions = {cancel, confirm};
    auto* dialog = new QVDialog(std::move(options), context);
    cancel->setOnPressed([dialog] { dialog->finish(false); });
    confirm->setOnPressed([dialog] { dialog->finish(true); });
    const QVariant answer = co_await QVDialog::open(context, dialog);
    // Only the confirm button yields true. Cancel finishes with false, and an answer without a
    // value counts as no as well.
    co_return answer.isValid() && answer.toBool();
}

SettingsScreenWrapper::Options SettingsScreenWrapper::appOptions(ProviderContainer& container)
{
    Options options;
    options.hasInAppUpdater = PlatformInfo::hasInAppUpdater();
    // The version the update check sends and the update dialog shows.
    options.appVersion = PlatformInfo::appVersion();
    // The hook is read only where the platform has an in-app updater. Elsewhere it stays empty,
    // and the constructor then leaves the page's update action unset.
    if (options.hasInAppUpdater)
        options.checkForUpdates = *container.read(updateCheckHookProvider.ref());
    return options;
}

SettingsScreenWrapper::SettingsScreenWrapper(ProviderContainer& container, Router* router, Options options,
                                             QWidget* parent)
    : QWidget(parent), m_container(&container), m_router(router), m_options(std::move(options))
{
    setObjectName(QStringLiteral("settingsScreenWrapper"));
    // The defaults are filled in first, because the parameters below copy openUrl and logout()
    // calls confirmLogout without testing it.
    if (!m_options.openUrl)
        m_options.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (!m_options.confirmLogout)
        m_options.confirmLogout = confirmSignOut;

    // The callbacks stored in the screen hold the notifier weakly and the container and router
    // through QPointer, so they keep none of them alive and do nothing, or return a fallback, once
    // these are gone.
    auto auth = container.read(authProvider.ref());
    std::weak_ptr<AuthNotifier> weakAuth = auth;
    QPointer<ProviderContainer> c = m_container;
    QPointer<Router> r = m_router;

    SettingsScreen::Params params;
    params.settings = container.read(settingsProvider.ref());
    params.account = accountOf(auth->state());
    params.appVersion = m_options.appVersion;
    params.hasInAppUpdater = m_options.hasInAppUpdater;
    params.onBack = [r] {
        if (r)
            popOr(*r, QStringLiteral("/"));
    };
    if (m_options.checkForUpdates)
        params.onCheckForUpdates = [this] { checkForUpdates(); };
    params.onLogout = [this] { logout(); };
    // Makes one callback per location: push("/change-password") returns a function that pushes
    // that route, so back can return to the settings.
    auto push = [r](QString location) {
        return [r, location] {
            if (r)
                r->push(location);
        };
    };
    params.onSignIn = push(kLoginPath);
    params.onChangePassword = push(QStringLiteral("/change-password"));
    params.onSetupRecoveryKey = push(QStringLiteral("/recovery-key-setup"));
    params.onDeleteAccount = [this](QString password) { return deleteAccount(std::move(password)); };
    // If the notifier has gone, the answer is derived from a default SyncResult instead of a real
    // sync.
    params.syncNow = [weakAuth]() -> QCoro::Task<std::optional<AppError>> {
        auto a = weakAuth.lock();
        if (!a)
            co_return syncFailureOf(SyncResult{});
        const SyncResult result = co_await a->syncNow();
        co_return syncFailureOf(result);
    };
    params.pickFolder = m_options.pickFolder;
    // A picker from the options wins; otherwise the platform dialog is used, with the page guarded
    // in case it goes first.
    if (!params.pickFolder) {
        params.pickFolder = [page = QPointer<QWidget>(this)](QString title, std::optional<QString> start) {
            return pickFolderWithDialog(page, std::move(title), std::move(start));
        };
    }
    params.rememberFolder = [c](const QString& path) {
        if (c)
            c->read(folderAccessProvider.ref())->remember(path);
    };
    params.onOpenTrustedServers = [this] { openTrustedServers(); };
    params.openUrl = m_options.openUrl;
    params.termsUrl = accountWebPageUrl(QStringLiteral("/terms"));
    params.privacyUrl = accountWebPageUrl(QStringLiteral("/privacy"));
    // Reads the app's clock provider, and gives 0 once the container is gone.
    params.nowMicros = [c]() -> qint64 { return c ? c->read(clockProvider.ref())->nowMicros() : 0; };
    params.confirmDeletion = m_options.confirmDeletion;
    params.askDeletionPassword = m_options.askDeletionPassword;

    m_stack = new QStackedLayout(this);
    m_screen = new SettingsScreen(std::move(params), this);
    m_stack->addWidget(m_screen);
    setFocusProxy(m_screen);
    // Comes last because the connection uses m_screen as its context object.
    followAccount();
}

SettingsScreenWrapper::~SettingsScreenWrapper() = default;

void SettingsScreenWrapper::followAccount()
{
    auto auth = m_container->read(authProvider.ref());
    std::weak_ptr<AuthNotifier> weak = auth;
    // The connection ends with the screen. The notifier is captured weakly because a strong
    // pointer inside its own connection would keep it alive.
    connect(auth.get(), &NotifierBase::changed, m_screen, [this, weak] {
        if (auto a = weak.lock())
            m_screen->setAccount(accountOf(a->state()));
    });
}

void SettingsScreenWrapper::openTrustedServers()
{
    // A second request while the page exists is ignored, so there is at most one such page.
    if (m_trusted || !m_container)
        return;
    // A page of its own over the settings, not a router location: back
    // returns to the settings as they were.
    QPointer<SettingsScreenWrapper> self(this);
    m_trusted = new TrustedServersScreenWrapper(m_container, [self] {
        if (!self || !self->m_trusted)
            return;
        // The callback is started from within the page it closes, so deletion waits for the event
        // loop while the settings are shown at once.
        self->m_trusted->deleteLater();
        self->m_stack->setCurrentWidget(self->m_screen);
    });
    m_stack->addWidget(m_trusted);
    m_stack->setCurrentWidget(m_trusted);
}

// Order matters: confirm, disconnect, sign out, clear the local state, then navigate. From the
// confirmation on only the container is required, so a sign-out goes on when the page has closed.
QCoro::Task<void> SettingsScreenWrapper::logout()
{
    QPointer<SettingsScreenWrapper> self(this);
    QPointer<ProviderContainer> container = m_container;
    // Copied into the coroutine so that the callable outlives the page's options while the dialog
    // is open.
    auto confirm = m_options.confirmLogout;
    const bool confirmed = co_await confirm(this);
    if (!confirmed || !container)
        co_return;
    auto connections = container->read(connectionServiceProvider.ref());
    auto auth = container->read(authProvider.ref());
    co_await connections->disconnectCurrent();
    co_await auth->logout();
    // The container may have gone during the two awaits, so it is tested again before use.
    if (!container)
        co_return;
    container->read(serverConnectionStatesProvider.ref())->clearAll();
    container->invalidate(serversProvider.ref());
    if (!self || !m_router)
        co_return;
    // Going to the login route can destroy this page, so the router, the text and the bar host are
    // fetched beforehand and no member is touched afterwards.
    QPointer<Router> router = m_router;
    const QString loggedOut = AppLocalizations::of(this).settings_loggedOutSuccess();
    // The bar belongs to the window, which outlives this page.
    SnackBarHost* bars = SnackBarHost::of(this);
    router->go(kLoginPath);
    if (bars)
        bars->showSnackBar(SnackBar{loggedOut, std::chrono::seconds(4), {}, {}, {}});
}

// Without a container, or when the service does not delete the account, the result is refused and
// nothing local is cleared here.
QCoro::Task<AccountDeletion> SettingsScreenWrapper::deleteAccount(QString password)
{
    QPointer<SettingsScreenWrapper> self(this);
    QPointer<ProviderContainer> container = m_container;
    if (!container)
        co_return AccountDeletion::refused;
    auto auth = container->read(authProvider.ref());
    // The notifier computes the proof, asks the service, and only once the
    // service has deleted the account clears what this device kept of it.
    bool deleted = false;
    bool wrongPassword = false;
    // Only a wrong password becomes a result of its own; other exceptions pass on to the awaiting
    // caller.
    try {
        deleted = co_await auth->deleteAccount(std::move(password));
    } catch (const IncorrectPasswordException&) {
        wrongPassword = true;
    }
    if (wrongPassword)
        co_return AccountDeletion::wrongPassword;
    if (!deleted)
        co_return AccountDeletion::refused;
    // The account is already deleted at this point, so the result is deleted even if the container
    // or the page has gone and the cleanup or navigation is skipped.
    if (container) {
        container->read(serverConnectionStatesProvider.ref())->clearAll();
        container->invalidate(serversProvider.ref());
    }
    if (self && m_router)
        m_router->go(kLoginPath);
    co_return AccountDeletion::deleted;
}

QCoro::Task<void> SettingsScreenWrapper::checkForUpdates()
{
    if (!m_options.checkForUpdates)
        co_return;
    QPointer<SettingsScreenWrapper> self(this);
    showBar(this, AppLocalizations::of(this).settings_checkingForUpdates(), std::chrono::seconds(10), true);
    // The hook is copied because the page, and m_options with it, may be destroyed during the
    // check.
    auto check = m_options.checkForUpdates;
    UpdateCheckOutcome outcome;
    try {
        outcome = co_await check();
    } catch (...) {
        // A thrown error becomes a failed outcome, so the switch below handles both kinds of
        // failure alike.
        outcome = UpdateCheckOutcome::failed(exceptionText(std::current_exception()));
    }
    if (!self)
        co_return;
    // The "checking" bar was given ten seconds; it is taken down now so that the result can show.
    if (SnackBarHost* bars = SnackBarHost::of(this))
        bars->hideCurrent();
    const AppLocalizations& texts = AppLocalizations::of(this);
    switch (outcome.kind) {
    case UpdateCheckOutcome::Kind::updateAvailable:
        // An outcome that brings its own presentation is shown with it, otherwise a bar names the
        // version. Nothing after the await touches the page, so it needs no further check.
        if (outcome.present) {
            auto present = outcome.present;
            co_await present(this);
        } else {
            showBar(this, texts.updater_versionAvailable(outcome.version), std::chrono::seconds(3));
        }
        break;
    case UpdateCheckOutcome::Kind::failed:
        qCWarning(qvSettings).noquote() << "update check failed:" << outcome.error;
        showBar(this, texts.settings_updateCheckFailed(), std::chrono::seconds(3));
        break;
    case UpdateCheckOutcome::Kind::upToDate:
        showBar(this, texts.settings_latestVersion(), std::chrono::seconds(3));
        break;
    }
}

} // namespace quorvanth
