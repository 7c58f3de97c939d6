#pragma once

#include "features/servers/views/server_key_files.h"

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLineEdit;
class QScrollArea;

namespace quorvanth {

class AccountPromoBanner;
class AppLocalizations;
class ConnectionTestBanner;
class ProtocolPicker;
class ProtocolSegments;
class QVButton;
class QVCard;
class QVIconButton;
class QVText;
class QVTextField;

// The one form for adding a server and for editing one. It knows nothing of
// providers: the route wrappers build the server from its values, test the
// login, save and navigate.
class AddServerScreen : public QWidget
{
    Q_OBJECT
public:
    // The form's own choices, apart from the stored model's.
    enum class Protocol
    {
        autoDetect,
        sftp,
        ftps,
        ftp
    };
    enum class AuthMethod
    {
        password,
        sshKey
    };
    enum class TestResult
    {
        detecting,
        success,
        failed
    };

    struct FormData
    {
        QString name;
        QString host;
        int port = 22;
        Protocol protocol = Protocol::sftp;
        QString username;
        AuthMethod authMethod = AuthMethod::password;
        std::optional<QString> password;
        std::optional<QString> keyPath;
        bool operator==(const FormData&) const = default;
    };

    // Picks one file (the dialog titled `title`); none when cancelled.
    using KeyFilePicker = ServerKeyFiles::Picker;

    struct Params
    {
        std::optional<FormData> initial; // none: add mode
        std::function<void(FormData)> onSave;
        std::function<void()> onCancel;
        // Answers the login test; none counts as failed; may throw.
        std::function<QCoro::Task<std::optional<bool>>(FormData)> onTestConnection;
        bool isLoggedIn = false;
        std::function<void()> onSignIn;
        std::function<void()> onCreateAccount;
        KeyFilePicker pickKeyFile;        // none: the Qt file dialog
        std::optional<QString> keyFolder; // none: the app's key folder
    };

    explicit AddServerScreen(Params params, QWidget* parent = nullptr);

    static int defaultPort(Protocol protocol);
    // Field checks; none when the text is fine.
    static std::optional<QString> validateName(const AppLocalizations& l10n, const QString& text);
    static std::optional<QString> validateHost(const AppLocalizations& l10n, const QString& text);
    static std::optional<QString> validatePort(const AppLocalizations& l10n, const QString& text);
    static std::optional<QString> validateUsername(const AppLocalizations& l10n, const QString& text);

    // The Qt file dialog, shown without a nested event loop.
    static KeyFilePicker qtFilePicker();

    FormData formData() const;
    Protocol protocol() const { return m_protocol; }
    AuthMethod authMethod() const { return m_authMethod; }
    bool isEditing() const { return m_params.initial.has_value(); }
    bool isSaving() const { return m_saving; }
    bool isTesting() const { return m_testing; }
    std::optional<TestResult> testResult() const { return m_testResult; }
    // The banner's text as shown; empty without a banner.
    QString bannerText() const;
    const QSet<QString>& sessionKeys() const { return m_keyFiles.imported(); }
    QString keyFolder() const;

    void setLoggedIn(bool loggedIn);
    // A save did not complete as asked: the form leaves its saving state and
    // shows `message` above the fields, so the user can retry.
    void showSaveProblem(const QString& message);
    // The server was stored with this form's key: the key files imported here
    // now belong to it and stay on disk when the form is cancelled.
    void keepImportedKeys();

    // The actions of the buttons, for the wrappers' tests.
    void chooseProtocol(Protocol protocol);
    void chooseAuthMethod(AuthMethod method);
    QCoro::Task<void> pickKeyFile();
    QCoro::Task<void> testConnection();
    void save();
    void cancel();

    // The compact window's protocol selector (segments and the chosen one's
    // description); hidden on wider windows, which show the four cards.
    ProtocolSegments* protocolSegments() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool validateForm();
    void applyLayout();
    void applyChoices();
    void applyBanner();
    void syncKeyLabel();

    Params m_params;
    Protocol m_protocol = Protocol::sftp;
    AuthMethod m_authMethod = AuthMethod::password;
    bool m_testing = false;
    bool m_saving = false;
    bool m_detecting = false;
    bool m_picking = false;
    bool m_compact = false;
    std::optional<TestResult> m_testResult;
    std::optional<QString> m_testMessage;
    std::optional<QString> m_saveProblem;
    ServerKeyFiles m_keyFiles;

    QVText* m_title = nullptr;
    QVButton* m_testTop = nullptr;
    QVButton* m_saveTop = nullptr;
    QWidget* m_bottomBar = nullptr;
    QVButton* m_testBottom = nullptr;
    QVButton* m_saveBottom = nullptr;
    QScrollArea* m_scroll = nullptr;
    ConnectionTestBanner* m_banner = nullptr;
    QWidget* m_saveProblemBox = nullptr;
    QVText* m_saveProblemText = nullptr;
    QVTextField* m_name = nullptr;
    QVTextField* m_host = nullptr;
    QVTextField* m_port = nullptr;
    QBoxLayout* m_hostPortRow = nullptr;
    QVTextField* m_username = nullptr;
    QWidget* m_methodSection = nullptr;
    ProtocolPicker* m_protocolPicker = nullptr;
    QList<QVCard*> m_methodCards;
    QVTextField* m_password = nullptr;
    QWidget* m_keySection = nullptr;
    QVTextField* m_keyPath = nullptr;
    QVTextField* m_keyLabel = nullptr;
    QVIconButton* m_chooseKey = nullptr;
    QVIconButton* m_chooseKeyCompact = nullptr;
    AccountPromoBanner* m_accountBanner = nullptr;
};

} // namespace quorvanth
