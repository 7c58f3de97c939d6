#pragma once

#include "core/di/provider_container.h"
#include "features/servers/models/server_model.h"
#include "features/servers/providers/servers_provider.h"
#include "shared/services/trust_gate.h"
#include "features/servers/views/add_server_screen.h"

#include <QCoro/QCoroTask>

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quorvanth {

class Clock;
class ConnectionService;

// Makes the trust prompt for views inside `context`'s window.
using TrustPromptFactory = std::function<TrustPrompt(QWidget* context)>;

// The trust dialog over the view's window, storing accepted identities
// through the trusted hosts service.
extern const Provider<TrustPromptFactory> trustPromptFactoryProvider;
// The key file picker of the server form: the Qt file dialog.
extern const Provider<AddServerScreen::KeyFilePicker> keyFilePickerProvider;

// Conversions between the form's choices and the stored model's.
Protocol toModelProtocol(AddServerScreen::Protocol protocol);
AddServerScreen::Protocol toFormProtocol(Protocol protocol);
AuthMethod toModelAuthMethod(AddServerScreen::AuthMethod method);
AddServerScreen::AuthMethod toFormAuthMethod(AuthMethod method);

// The key path to store: only for key logins, none when blank.
std::optional<QString> formKeyPath(const AddServerScreen::FormData& form);

// The secrets handed to the servers notifier for a form: the typed text is
// the passphrase of a key login and the password otherwise.
struct FormSecrets
{
    std::optional<QString> keyPassphrase;
    std::optional<QString> password;
};
FormSecrets formSecrets(const AddServerScreen::FormData& form);

// A never-saved server named "test" with the form's connection values.
ServerModel testServerFromForm(const Clock& clock, const AddServerScreen::FormData& form);

// Tests the form's login inside the trust prompt. An unsuccessful answer with
// a message that is not blank raises ConnectionTestFailure.
QCoro::Task<std::optional<bool>> testServerConnection(QPointer<QObject> view, TrustPrompt prompt,
                                                      std::shared_ptr<ConnectionService> connections,
                                                      ServerModel server, AddServerScreen::FormData form);

// The form's Test button for a wrapper: tests the typed login inside the
// trust prompt over `view`'s window; throws once the form has gone.
std::function<QCoro::Task<std::optional<bool>>(AddServerScreen::FormData)>
serverFormConnectionTest(QPointer<ProviderContainer> container, QPointer<QWidget> view);

// How storing a server form ended.
enum class ServerFormSave
{
    saved,
    // Stored, but its secrets could not be kept: the form stays to say so.
    savedWithoutSecrets,
    failed
};
// Stores `server` with the form's secrets, added or (`update`) updated. Once
// it is stored, even without its secrets, the keys the form imported are kept
// since the server names them; any failure is shown on the form.
QCoro::Task<ServerFormSave> storeServerForm(QPointer<AddServerScreen> screen,
                                            std::shared_ptr<ServersNotifier> servers, ServerModel server,
                                            AddServerScreen::FormData form, bool update);

// The form data of a saved server for editing; the password starts empty.
AddServerScreen::FormData formDataOf(const ServerModel& server);
// The other way: the form's connection values and key path onto `server`
// (its id and dates stay).
void applyForm(ServerModel& server, const AddServerScreen::FormData& form);

// A centred progress indicator or text, for the wrappers' loading and error pages.
QWidget* centredProgressPage(QWidget* parent);
QWidget* centredTextPage(const QString& text, QWidget* parent);

// Asks before a server is deleted; true deletes.
using ConfirmServerDeletion = std::function<QCoro::Task<bool>(QWidget* context, QString serverName)>;
// The kit dialog with Cancel and Delete; a tap outside deletes nothing.
QCoro::Task<bool> confirmServerDeletion(QWidget* context, QString serverName);
// Asks with `confirm`, then removes the server (disconnected first, its
// secrets with it) and the key copy the app imported for it, never a user's
// own key file.
QCoro::Task<void> deleteServerAfterConfirmation(QPointer<QWidget> context,
                                                QPointer<ProviderContainer> container, QString id,
                                                QString name, ConfirmServerDeletion confirm);

} // namespace quorvanth
