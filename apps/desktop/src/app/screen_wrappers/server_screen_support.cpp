/*
 * Holds the steps the server screens share: converting between form and stored model, testing a
 * typed login, saving, deleting, and plain loading or text pages. A test runs from
 * serverFormConnectionTest through testServerFromForm and testServerConnection to runFormTest; a
 * save splits off its secrets with formSecrets and reports back on the form. Widgets and the
 * container can go while a coroutine is suspended, so storeServerForm and
 * deleteServerAfterConfirmation look at their QPointers again after waiting.
 */
#include "app/screen_wrappers/server_screen_support.h"

#include "core/di/app_providers.h"
#include "core/errors/exception_text.h"
#include "core/errors/failure_text.h"
#include "core/layout/circular_progress.h"
#include "core/platform/platform_directories.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "core/utils/clock.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/servers/services/connection_service.h"
#include "features/servers/services/private_key_file.h"
#include "features/servers/services/trusted_hosts_service.h"
#include "features/servers/widgets/trust_prompt_dialog.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_text.h"

#include <QFile>

#include <QVBoxLayout>

namespace quorvanth {

namespace {

QCoro::Task<void> storeIdentity(std::weak_ptr<TrustedHostsService> weak, TrustChallenge challenge)
{
    // The locked pointer keeps the service alive while the write is suspended. If it is already
    // gone this throws, so the caller cannot take the identity for stored.
    auto trusted = weak.lock();
    if (!trusted)
        throw std::logic_error("the app is shutting down");
    co_await trusted->trust(challenge.host, challenge.port, challenge.trustKind(), challenge.fingerprint,
                            challenge.label());
}

QCoro::Task<bool> askAboutIdentity(QPointer<QWidget> context, std::weak_ptr<TrustedHostsService> trusted,
                                   TrustChallenge challenge)
{
    // A view that has gone counts as a refusal: nobody can be asked, so the identity is not
    // accepted.
    if (!context)
        co_return false;
    // Named, not a temporary: see runWithTrustPrompt.
    TrustPromptDialog::Store store = [trusted](TrustChallenge c) {
        return storeIdentity(trusted, std::move(c));
    };
    co_return co_await TrustPromptDialog::show(context, std::move(challenge), std::move(store));
}

} // namespace

const Provider<TrustPromptFactory>
    trustPromptFactoryProvider("trustPromptFactoryProvider", [](ProviderContainer& c) {
        // Held weakly so that a prompt which outlives the container does not keep the service
        // alive; storeIdentity checks for that case when an identity is accepted.
        std::weak_ptr<TrustedHostsService> trusted = c.read(trustedHostsServiceProvider.ref());
        return std::make_shared<TrustPromptFactory>([trusted](QWidget* context) -> TrustPrompt {
            // The prompt may be called long after it was made, when a raw widget pointer could
            // dangle; the guard turns null instead.
            QPointer<QWidget> guard(context);
            return [guard, trusted](TrustChallenge challenge) {
                return askAboutIdentity(guard, trusted, std::move(challenge));
            };
        });
    });

const Provider<AddServerScreen::KeyFilePicker>
    keyFilePickerProvider("keyFilePickerProvider", [](ProviderContainer&) {
        return std::make_shared<AddServerScreen::KeyFilePicker>(AddServerScreen::qtFilePicker());
    });

Protocol toModelProtocol(AddServerScreen::Protocol protocol)
{
    switch (protocol) {
    case AddServerScreen::Protocol::ftps:
        return Protocol::ftps;
    case AddServerScreen::Protocol::ftp:
        return Protocol::ftp;
    // Auto detect has no counterpart in the stored model and becomes sftp. The way back therefore
    // loses it: a form saved with autoDetect opens for editing as sftp.
    case AddServerScreen::Protocol::autoDetect:
    case AddServerScreen::Protocol::sftp:
        return Protocol::sftp;
    }
    // Reached only by a value outside the enumerators; without a default label the compiler can
    // still warn when a new protocol is not handled.
    return Protocol::sftp;
}

AddServerScreen::Protocol toFormProtocol(Protocol protocol)
{
    switch (protocol) {
    case Protocol::ftps:
        return AddServerScreen::Protocol::ftps;
    case Protocol::ftp:
        return AddServerScreen::Protocol::ftp;
    case Protocol::sftp:
        return AddServerScreen::Protocol::sftp;
    }
    return AddServerScreen::Protocol::sftp;
}

AuthMethod toModelAuthMethod(AddServerScreen::AuthMethod method)
{
    return method == AddServerScreen::AuthMethod::sshKey ? AuthMethod::privateKey : AuthMethod::password;
}

AddServerScreen::AuthMethod toFormAuthMethod(AuthMethod method)
{
    // Any stored method other than password is shown as a key login, and applyForm then writes it
    // back as privateKey.
    return method == AuthMethod::password ? AddServerScreen::AuthMethod::password
                                          : AddServerScreen::AuthMethod::sshKey;
}

std::optional<QString> formKeyPath(const AddServerScreen::FormData& form)
{
    if (form.authMethod != AddServerScreen::AuthMethod::sshKey)
        return std::nullopt;
    // Surrounding spaces are dropped, so " /keys/a " is stored as "/keys/a", while a path of
    // spaces alone gives no path. A password login gives none either, even when the form still
    // holds a path.
    const QString path = form.keyPath.value_or(QString()).trimmed();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

FormSecrets formSecrets(const AddServerScreen::FormData& form)
{
    // The order follows FormSecrets, passphrase first and password second. Typing "abc" gives
    // {"abc", none} for a key login and {none, "abc"} for a password login, so one secret is not
    // stored as the other.
    if (form.authMethod == AddServerScreen::AuthMethod::sshKey)
        return {form.password, std::nullopt};
    return {std::nullopt, form.password};
}

ServerModel testServerFromForm(const Clock& clock, const AddServerScreen::FormData& form)
{
    // The key path is not set on this model; runFormTest takes it from the form instead.
    return ServerModel::create(clock, toModelAuthMethod(form.authMethod), form.host, QStringLiteral("test"),
                               form.port, toModelProtocol(form.protocol), form.username);
}

namespace {

// This is a plain function that hands on the service's task, not a coroutine, so its reference
// parameters are not kept in a coroutine frame. A missing password or key path is tested as an
// empty string, while a missing passphrase stays missing.
QCoro::Task<ConnectionTestResult> runFormTest(const std::shared_ptr<ConnectionService>& connections,
                                              const ServerModel& server,
                                              const AddServerScreen::FormData& form)
{
    if (form.authMethod == AddServerScreen::AuthMethod::sshKey)
        return connections->testConnectionWithKey(server, form.keyPath.value_or(QString()), form.password);
    return connections->testConnection(server, form.password.value_or(QString()));
}

} // namespace

QCoro::Task<std::optional<bool>> testServerConnection(QPointer<QObject> view, TrustPrompt prompt,
                                                      std::shared_ptr<ConnectionService> connections,
                                                      ServerModel server, AddServerScreen::FormData form)
{
    // A named std::function: a lambda converted at the call is destroyed twice.
    std::function<QCoro::Task<ConnectionTestResult>()> action = [connections, server, form] {
        // Everything is captured by value, so the action can be called more than once and each
        // call starts a new test with the same input.
        return runFormTest(connections, server, form);
    };
    const ConnectionTestResult answer =
        co_await runWithTrustPrompt<ConnectionTestResult>(view, prompt, std::move(action));
    if (!answer.success) {
        const AppLocalizations& texts = AppLocalizations::of(qobject_cast<QWidget*>(view.data()));
        const QString text = failureText(texts, answer.failure, answer.subject, answer.message);
        // The text is carried by the exception so that the form can show the reason. A failure
        // whose text is blank has nothing to show and returns false instead.
        if (!text.trimmed().isEmpty())
            throw ConnectionTestFailure(text);
    }
    co_return answer.success;
}

std::function<QCoro::Task<std::optional<bool>>(AddServerScreen::FormData)>
serverFormConnectionTest(QPointer<ProviderContainer> container, QPointer<QWidget> view)
{
    return [container, view](AddServerScreen::FormData form) -> QCoro::Task<std::optional<bool>> {
        // Checked on each call, because the function can outlive both. The lambda has no co_await,
        // so this exception leaves at the call itself and not through the returned task.
        if (!container || !view)
            throw std::logic_error("the form is gone");
        auto clock = container->read(clockProvider.ref());
        return testServerConnection(
            QPointer<QObject>(view.data()), (*container->read(trustPromptFactoryProvider.ref()))(view),
            container->read(connectionServiceProvider.ref()), testServerFromForm(*clock, form), form);
    };
}

QCoro::Task<ServerFormSave> storeServerForm(QPointer<AddServerScreen> screen,
                                            std::shared_ptr<ServersNotifier> servers, ServerModel server,
                                            AddServerScreen::FormData form, bool update)
{
    // The secrets go to the notifier separately and are not written into the server model.
    const FormSecrets secrets = formSecrets(form);
    ServerFormSave outcome = ServerFormSave::saved;
    std::optional<QString> problem;
    try {
        if (update)
            co_await servers->updateServer(server, secrets.keyPassphrase, secrets.password);
        else
            co_await servers->addServer(server, secrets.keyPassphrase, secrets.password);
    } catch (const SecretNotStoredError&) {
        // This handler has to stand before the catch-all: the server itself is stored here, and
        // reporting it as failed would be wrong. The imported keys are kept at once, because the
        // branch below that shows a problem does not keep them.
        outcome = ServerFormSave::savedWithoutSecrets;
        if (screen) {
            screen->keepImportedKeys(); // the server is stored, naming them
            problem = AppLocalizations::of(screen).addServer_secretNotStored();
        }
    } catch (...) {
        // Nothing was confirmed as stored, so keepImportedKeys is not called on this path.
        outcome = ServerFormSave::failed;
        if (screen)
            problem =
                AppLocalizations::of(screen).common_errorMessage(exceptionText(std::current_exception()));
    }
    // The form may have been closed during the wait; the caller still learns how the save ended.
    if (!screen)
        co_return outcome;
    if (problem)
        screen->showSaveProblem(*problem);
    else
        screen->keepImportedKeys();
    co_return outcome;
}

AddServerScreen::FormData formDataOf(const ServerModel& server)
{
    AddServerScreen::FormData data;
    data.name = server.name;
    data.host = server.host;
    data.port = server.port;
    data.protocol = toFormProtocol(server.protocol);
    data.username = server.username;
    data.authMethod = toFormAuthMethod(server.authMethod);
    data.keyPath = server.privateKeyPath;
    return data;
}

void applyForm(ServerModel& server, const AddServerScreen::FormData& form)
{
    server.name = form.name;
    server.host = form.host;
    server.port = form.port;
    server.protocol = toModelProtocol(form.protocol);
    server.username = form.username;
    server.authMethod = toModelAuthMethod(form.authMethod);
    // Changing a key login to a password login clears the stored path here, since formKeyPath
    // gives none for it.
    server.privateKeyPath = formKeyPath(form);
}

QWidget* centredProgressPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    // The indicator is made without a parent; adding it to the layout hands it to the page, which
    // then deletes it.
    layout->addWidget(new CircularProgress(32, 3), 0, Qt::AlignCenter);
    return page;
}

QWidget* centredTextPage(const QString& text, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QVText(text, QVTypography::bodyMedium(),
                             [](const QVColorsExtension& c) { return c.textSecondaryColor(); });
    label->setObjectName(QStringLiteral("centredText"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, 0, Qt::AlignCenter);
    return page;
}

QCoro::Task<bool> confirmServerDeletion(QWidget* context, QString serverName)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* cancel = new QVButton(l10n.common_cancel(), QVButtonVariant::ghost, QVButtonSize::medium);
    cancel->setObjectName(QStringLiteral("deleteCancel"));
    auto* remove = new QVButton(l10n.common_delete(), QVButtonVariant::danger, QVButtonSize::medium);
    remove->setObjectName(QStringLiteral("deleteConfirm"));
    QVDialog::Options options;
    options.title = l10n.dialog_deleteServer_title();
    options.message = l10n.dialog_deleteServer_messageWithWarning(serverName);
    options.actions = {cancel, remove};
    auto* dialog = new QVDialog(std::move(options), context);
    cancel->setOnPressed([dialog] { dialog->finish(false); });
    remove->setOnPressed([dialog] { dialog->finish(true); });
    // The context is a raw pointer and is not used after this wait, during which the page may go.
    const QVariant result = co_await QVDialog::open(context, dialog);
    // Closing the dialog without a button can leave an invalid result, which counts as no. Cancel
    // gives a valid false, and only Delete gives true.
    co_return result.isValid() && result.toBool();
}

QCoro::Task<void> deleteServerAfterConfirmation(QPointer<QWidget> context,
                                                QPointer<ProviderContainer> container, QString id,
                                                QString name, ConfirmServerDeletion confirm)
{
    if (!context || !container || !confirm)
        co_return;
    const bool confirmed = co_await confirm(context, name);
    // The container is checked again because it may have gone while the question was open. The
    // context is not, since removing the server needs no page: a confirmed deletion goes ahead
    // without it.
    if (!confirmed || !container)
        co_return;
    co_await container->read(serversProvider.ref())->removeServer(id);
}

} // namespace quorvanth
