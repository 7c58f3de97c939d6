#pragma once

#include "features/settings/models/update_check.h"
#include "features/settings/views/settings_screen.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace quorvanth {

class ProviderContainer;
class Router;

// "/settings": the settings page bound to the sign-in state and to the
// account actions (sign-out, deletion, the update check on request), with
// the trusted-servers page pushed over it. Every asynchronous step checks
// that the page still exists before it navigates or shows a snack bar; the
// work itself goes on when the page has gone.
class SettingsScreenWrapper : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        // The update check on request; none leaves "Check Now" without action.
        UpdateCheckHook checkForUpdates;
        bool hasInAppUpdater = true;
        QString appVersion;
        // The platform's folder picker by default.
        SettingsScreen::FolderPicker pickFolder;
        // The desktop's URL handler by default.
        std::function<void(const QUrl&)> openUrl;
        // The sign-out confirmation; the kit's dialog by default.
        std::function<QCoro::Task<bool>(QWidget* context)> confirmLogout;
        std::function<QCoro::Task<bool>(QWidget*, std::optional<QString>)> confirmDeletion;
        std::function<QCoro::Task<std::optional<QString>>(QWidget*)> askDeletionPassword;
    };
    // The options of the running app: the build's version, the platform's
    // updater flag and the hook of `updateCheckHookProvider`.
    static Options appOptions(ProviderContainer& container);

    SettingsScreenWrapper(ProviderContainer& container, Router* router, Options options,
                          QWidget* parent = nullptr);
    ~SettingsScreenWrapper() override;

    SettingsScreen* screen() const { return m_screen; }
    // The trusted-servers page while it is open, else null.
    QWidget* trustedServersPage() const { return m_trusted; }

    QCoro::Task<void> logout();
    QCoro::Task<AccountDeletion> deleteAccount(QString password);
    QCoro::Task<void> checkForUpdates();
    void openTrustedServers();

private:
    void followAccount();

    QPointer<ProviderContainer> m_container;
    QPointer<Router> m_router;
    Options m_options;
    QStackedLayout* m_stack;
    SettingsScreen* m_screen;
    QPointer<QWidget> m_trusted;
};

// The sign-out confirmation of the settings page.
QCoro::Task<bool> confirmSignOut(QWidget* context);

} // namespace quorvanth
