/*
 * Builds the form for adding or editing a server and keeps its widgets in step with a few state
 * members. User actions change those members first and then call applyChoices(), applyBanner() or
 * applyLayout(), which rewrite the widgets from them and can be run any number of times. Once
 * validateForm() has passed, the values go to the caller's test and save callbacks as one
 * formData() snapshot. Picking a key and testing a login are coroutines that may outlive the form,
 * so they check a QPointer after each wait. A save is finished by the caller, which reports back
 * through showSaveProblem() or keepImportedKeys().
 */
#include "features/servers/views/add_server_screen.h"

#include "features/servers/views/server_form_validation.h"
#include "features/servers/widgets/account_promo_banner.h"
#include "features/servers/widgets/connection_test_banner.h"
#include "features/servers/widgets/protocol_picker.h"
#include "features/servers/widgets/tinted_box.h"
#include "features/servers/widgets/wrapped_text.h"

#include "core/layout/adaptive_context.h"
#include "core/layout/input_panel.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "features/servers/services/private_key_file.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/language_follower.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_card.h"
#include "shared/widgets/qv_icon.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_input_box.h"
#include "shared/widgets/qv_password_field.h"
#include "shared/widgets/qv_scroll_area.h"
#include "shared/widgets/qv_text.h"
#include "shared/widgets/qv_text_field.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <QCoro/QCoroFuture>

namespace quorvanth {

namespace {

// `text` is a pointer to a catalogue method, not a string: it is called once for the first wording
// and handed to followLanguage() so that the wording can be fetched again when the language
// changes. caption() works the same way.
QVText* sectionTitle(const AppLocalizations& l10n, CatalogueText text)
{
    return followLanguage(new QVText((l10n.*text)(), QVTypography::titleSmall(),
                                     colorRole(&QVColorsExtension::textPrimaryColor)),
                          &QVText::setText, text);
}

QVText* caption(const AppLocalizations& l10n, CatalogueText text)
{
    return followLanguage(new QVText((l10n.*text)(), QVTypography::labelMedium(),
                                     colorRole(&QVColorsExtension::textSecondaryColor)),
                          &QVText::setText, text);
}

// The label and hint of a field, in the current language.
void followField(QVTextField* field, CatalogueText label, CatalogueText hint)
{
    followLanguage(field, &QVTextField::setLabel, label);
    // A null hint means the hint is not translated. The port field passes null because its hint is
    // the plain number 22.
    if (hint)
        followLanguage(field, &QVTextField::setHint, hint);
}

} // namespace

int AddServerScreen::defaultPort(Protocol protocol)
{
    // There is no default label, so a compiler that checks enum switches can point out a protocol
    // added later and left out here. The return after the switch covers values outside the enum.
    switch (protocol) {
    case Protocol::ftps:
        return 990;
    case Protocol::ftp:
        return 21;
    case Protocol::autoDetect:
    case Protocol::sftp:
        return 22;
    }
    return 22;
}

// The four validators forward to ServerFormValidation, so the rules live there and can be checked
// without building a form.
std::optional<QString> AddServerScreen::validateName(const AppLocalizations& l10n, const QString& text)
{
    return ServerFormValidation::validateName(l10n, text);
}

std::optional<QString> AddServerScreen::validateHost(const AppLocalizations& l10n, const QString& text)
{
    return ServerFormValidation::validateHost(l10n, text);
}

std::optional<QString> AddServerScreen::validatePort(const AppLocalizations& l10n, const QString& text)
{
    return ServerFormValidation::validatePort(l10n, text);
}

std::optional<QString> AddServerScreen::validateUsername(const AppLocalizations& l10n, const QString& text)
{
    return ServerFormValidation::validateUsername(l10n, text);
}

AddServerScreen::KeyFilePicker AddServerScreen::qtFilePicker()
{
    return ServerKeyFiles::qtFilePicker();
}

// m_keyFiles reads the folder from m_params, not from `params`, which has been moved from by then.
// This relies on m_params being declared before m_keyFiles in the class, as members are
// initialised in that order.
AddServerScreen::AddServerScreen(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)), m_keyFiles(m_params.keyFolder)
{
    // From here on pickKeyFile can be called without a test. The other callbacks stay optional and
    // are tested before each call, since calling an empty std::function throws.
    if (!m_params.pickKeyFile)
        m_params.pickKeyFile = qtFilePicker();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    setObjectName(QStringLiteral("addServerScreen"));
    setAutoFillBackground(true);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Top bar.
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("addServerTopBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 8, 16, 8);
    barRow->setSpacing(8);
    auto* close = new QVIconButton(
        QVIconId::close, [this] { cancel(); }, l10n.common_cancel());
    close->setObjectName(QStringLiteral("closeButton"));
    followLanguageTip(close, &AppLocalizations::common_cancel);
    barRow->addWidget(close);
    // The wording for add or edit mode is chosen once: isEditing() depends on m_params.initial,
    // which does not change after construction.
    m_title = new QVText(isEditing() ? l10n.addServer_titleEdit() : l10n.addServer_titleAdd(),
                         QVTypography::titleLarge(), colorRole(&QVColorsExtension::textPrimaryColor));
    m_title->setObjectName(QStringLiteral("title"));
    followLanguage(m_title, &QVText::setText,
                   isEditing() ? &AppLocalizations::addServer_titleEdit
                               : &AppLocalizations::addServer_titleAdd);
    // The save button exists twice, in the top and the bottom bar. saveText (for language changes)
    // and saveLabel (for the first wording) are shared by both, so the two must name the same
    // catalogue entry.
    const CatalogueText saveText =
        isEditing() ? &AppLocalizations::common_save : &AppLocalizations::servers_addServer;
    barRow->addWidget(m_title, 1);
    const QString saveLabel = isEditing() ? l10n.common_save() : l10n.servers_addServer();
    m_testTop = new QVButton(l10n.addServer_testConnection(), QVButtonVariant::secondary, QVButtonSize::small,
                             [this] { testConnection(); });
    m_testTop->setObjectName(QStringLiteral("testButton"));
    m_saveTop = new QVButton(saveLabel, QVButtonVariant::primary, QVButtonSize::small, [this] { save(); });
    m_saveTop->setObjectName(QStringLiteral("saveButton"));
    followLanguage(m_testTop, &QVButton::setLabel, &AppLocalizations::addServer_testConnection);
    followLanguage(m_saveTop, &QVButton::setLabel, saveText);
    barRow->addWidget(m_testTop);
    barRow->addWidget(m_saveTop);
    root->addWidget(bar);

    // The form, centred, at most 600 wide.
    auto* page = new QWidget;
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(24, 24, 24, 24);
    auto* form = new QWidget;
    form->setMaximumWidth(600);
    pageRow->addStretch();
    // The large stretch factor gives the form all the width until it reaches its maximum; the two
    // stretches then share what is left. A page 1000 wide has 952 between its margins: the form
    // takes 600 and about 176 stays free on each side.
    pageRow->addWidget(form, 100);
    pageRow->addStretch();
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // 1. Banners.
    auto* problem = new TintedBox;
    // A function, not a fixed colour: the error colour is looked up in the box's current theme
    // whenever the tint is asked for.
    problem->tint = [problem] { return QVColorsExtension::of(problem).errorColor(); };
    problem->setObjectName(QStringLiteral("saveProblem"));
    auto* problemRow = new QHBoxLayout(problem);
    problemRow->setContentsMargins(12, 12, 12, 12);
    problemRow->addWidget(new QVIcon(QVIconId::errorOutline, QVIconSize::small, QColor()), 0, Qt::AlignTop);
    m_saveProblemText =
        new QVText(QString(), QVTypography::bodyMedium(), colorRole(&QVColorsExtension::errorColor));
    wrappedText(m_saveProblemText);
    problemRow->addWidget(m_saveProblemText, 1);
    m_saveProblemBox = problem;
    m_saveProblemBox->hide();
    column->addWidget(m_saveProblemBox);

    m_banner = new ConnectionTestBanner;
    m_banner->hide();
    column->addWidget(m_banner);

    // 2. Basic information.
    column->addWidget(sectionTitle(l10n, &AppLocalizations::addServer_basicInfo));
    {
        QVTextField::Options o;
        o.label = l10n.addServer_serverName();
        o.hint = l10n.addServer_serverNameHint();
        o.prefixIcon = QVIconId::dns;
        // The validator looks the catalogue up on each check, so an error message appears in the
        // language in use at that moment, not the one the form was built in. The other validators
        // do the same.
        o.validator = [this](const QString& t) { return validateName(AppLocalizations::of(this), t); };
        m_name = new QVTextField(o);
        m_name->setObjectName(QStringLiteral("nameField"));
        followField(m_name, &AppLocalizations::addServer_serverName,
                    &AppLocalizations::addServer_serverNameHint);
        column->addWidget(m_name);
    }

    // 3. Protocol cards.
    column->addWidget(caption(l10n, &AppLocalizations::addServer_protocol));
    // The callback leads to the port field, the method cards and the key section, none of which
    // exist yet at this point. It must not run before the constructor is done.
    m_protocolPicker = new ProtocolPicker([this](Protocol protocol) { chooseProtocol(protocol); });
    column->addWidget(m_protocolPicker);

    // 4. Connection.
    column->addWidget(sectionTitle(l10n, &AppLocalizations::addServer_connection));
    auto* hostPort = new QWidget;
    // Kept as a member because applyLayout() turns this row into a column in compact windows. Side
    // by side, host and port share the width 3 to 1: of 412, 12 go to the spacing, 300 to the host
    // and 100 to the port.
    m_hostPortRow = new QBoxLayout(QBoxLayout::LeftToRight, hostPort);
    m_hostPortRow->setContentsMargins(0, 0, 0, 0);
    m_hostPortRow->setSpacing(12);
    {
        QVTextField::Options o;
        o.label = l10n.addServer_host();
        o.hint = l10n.addServer_hostHint();
        o.prefixIcon = QVIconId::lan;
        o.autocorrect = false;
        o.enableSuggestions = false;
        o.inputMethodHints = Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase;
        o.validator = [this](const QString& t) { return validateHost(AppLocalizations::of(this), t); };
        m_host = new QVTextField(o);
        m_host->setObjectName(QStringLiteral("hostField"));
        followField(m_host, &AppLocalizations::addServer_host, &AppLocalizations::addServer_hostHint);
        m_hostPortRow->addWidget(m_host, 3);
    }
    {
        QVTextField::Options o;
        o.label = l10n.addServer_port();
        o.hint = QStringLiteral("22");
        // This hint steers an on-screen keyboard; it is the validator set below that turns away
        // other characters from a real keyboard or the clipboard. That validator lets an empty
        // text through, which is left to validatePort().
        o.inputMethodHints = Qt::ImhDigitsOnly;
        o.validator = [this](const QString& t) { return validatePort(AppLocalizations::of(this), t); };
        m_port = new QVTextField(o);
        m_port->setObjectName(QStringLiteral("portField"));
        followField(m_port, &AppLocalizations::addServer_port, nullptr);
        m_port->lineEdit()->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_port));
        // As tall as the host field beside it, which carries an icon.
        if (auto* box = m_port->findChild<QVInputBox*>())
            box->setMinimumHeight(48);
        m_hostPortRow->addWidget(m_port, 1, Qt::AlignTop);
    }
    // Both fields are aligned to the top so that they start at the same height even when one of
    // them is taller than the other.
    m_hostPortRow->setAlignment(m_host, Qt::AlignTop);
    column->addWidget(hostPort);

    // 5. Authentication.
    column->addWidget(sectionTitle(l10n, &AppLocalizations::addServer_authentication));
    {
        QVTextField::Options o;
        o.label = l10n.addServer_username();
        o.hint = l10n.addServer_usernameHint();
        o.prefixIcon = QVIconId::person;
        o.autocorrect = false;
        o.enableSuggestions = false;
        o.inputMethodHints = Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
        o.validator = [this](const QString& t) { return validateUsername(AppLocalizations::of(this), t); };
        m_username = new QVTextField(o);
        m_username->setObjectName(QStringLiteral("usernameField"));
        followField(m_username, &AppLocalizations::addServer_username,
                    &AppLocalizations::addServer_usernameHint);
        column->addWidget(m_username);
    }

    // 6. Method cards (SFTP only).
    m_methodSection = new QWidget;
    auto* methodColumn = new QVBoxLayout(m_methodSection);
    methodColumn->setContentsMargins(0, 0, 0, 0);
    methodColumn->setSpacing(8);
    methodColumn->addWidget(caption(l10n, &AppLocalizations::addServer_authMethod));
    auto* methodRow = new QHBoxLayout;
    methodRow->setSpacing(8);
    // The order matters: applyChoices() addresses the cards by position, 0 for the password and 1
    // for the SSH key. A new method needs its own line there as well.
    const struct
    {
        AuthMethod method;
        QVIconId icon;
        CatalogueText label;
    } methods[] = {{AuthMethod::password, QVIconId::lockOutline, &AppLocalizations::auth_method_password},
                   {AuthMethod::sshKey, QVIconId::key, &AppLocalizations::auth_method_sshKey}};
    for (const auto& m : methods) {
        auto* inner = new QWidget;
        auto* innerRow = new QHBoxLayout(inner);
        innerRow->setContentsMargins(0, 0, 0, 0);
        innerRow->setSpacing(8);
        innerRow->addWidget(new QVIcon(m.icon, QVIconSize::small, QColor()));
        innerRow->addWidget(followLanguage(new QVText((l10n.*m.label)(), QVTypography::labelLarge(),
                                                      colorRole(&QVColorsExtension::textPrimaryColor)),
                                           &QVText::setText, m.label),
                            1);
        // Copied because `m` refers to an element of a local array that is gone once the
        // constructor returns, while the card's callback lives on.
        const AuthMethod method = m.method;
        auto* card = new QVCard(inner, QVCardVariant::outlined, QMargins(12, 12, 12, 12),
                                [this, method] { chooseAuthMethod(method); });
        card->setObjectName(QStringLiteral("methodCard_%1").arg(int(method)));
        methodRow->addWidget(card, 1);
        m_methodCards << card;
    }
    methodColumn->addLayout(methodRow);
    column->addWidget(m_methodSection);

    // 7. Key and password (one text, also the passphrase).
    m_keySection = new QWidget;
    auto* keyColumn = new QVBoxLayout(m_keySection);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    keyColumn->setSpacing(0);
    {
        // The key has two fields, of which applyLayout() shows one. This one, for wide windows,
        // holds the real path and can be typed in; formData() reads it in both layouts, even while
        // it is hidden.
        m_chooseKey = new QVIconButton(
            QVIconId::folderOpen, [this] { pickKeyFile(); }, l10n.addServer_chooseKeyFile(),
            QVButtonSize::small);
        m_chooseKey->setObjectName(QStringLiteral("chooseKeyButton"));
        followLanguageTip(m_chooseKey, &AppLocalizations::addServer_chooseKeyFile);
        QVTextField::Options o;
        o.label = l10n.addServer_privateKeyPath();
        o.hint = l10n.addServer_privateKeyHint();
        o.prefixIcon = QVIconId::key;
        o.suffix = m_chooseKey;
        o.autocorrect = false;
        o.enableSuggestions = false;
        m_keyPath = new QVTextField(o);
        m_keyPath->setObjectName(QStringLiteral("keyPathField"));
        followField(m_keyPath, &AppLocalizations::addServer_privateKeyPath,
                    &AppLocalizations::addServer_privateKeyHint);
        keyColumn->addWidget(m_keyPath);
    }
    {
        // The compact twin is read-only and shows just a display name that syncKeyLabel() derives
        // from the real path. Tapping anywhere in it opens the picker, as its button does.
        m_chooseKeyCompact = new QVIconButton(
            QVIconId::folderOpen, [this] { pickKeyFile(); }, l10n.addServer_chooseKeyFile(),
            QVButtonSize::small);
        QVTextField::Options o;
        o.label = l10n.addServer_privateKeyPath();
        o.hint = l10n.addServer_privateKeyHint();
        o.prefixIcon = QVIconId::key;
        o.suffix = m_chooseKeyCompact;
        o.readOnly = true;
        o.onTap = [this] { pickKeyFile(); };
        m_keyLabel = new QVTextField(o);
        m_keyLabel->setObjectName(QStringLiteral("keyLabelField"));
        followLanguageTip(m_chooseKeyCompact, &AppLocalizations::addServer_chooseKeyFile);
        followField(m_keyLabel, &AppLocalizations::addServer_privateKeyPath,
                    &AppLocalizations::addServer_privateKeyHint);
        keyColumn->addWidget(m_keyLabel);
    }
    column->addWidget(m_keySection);
    // No followField() here: the wording depends on the login method as well as the language, so
    // applyChoices() sets it, and the LanguageFollower at the end of the constructor calls that
    // again. The typed text stays when the method changes.
    m_password = new QVPasswordField(l10n.addServer_password(), l10n.addServer_passwordHint());
    m_password->setObjectName(QStringLiteral("passwordField"));
    column->addWidget(m_password);

    // 8. Account banner.
    m_accountBanner = new AccountPromoBanner(
        [this] {
            if (m_params.onSignIn)
                m_params.onSignIn();
        },
        [this] {
            if (m_params.onCreateAccount)
                m_params.onCreateAccount();
        });
    column->addSpacing(8);
    column->addWidget(m_accountBanner);
    column->addStretch();

    m_scroll = qvScrollArea(page, this);
    root->addWidget(m_scroll, 1);
    // The field being typed in stays in view when the form's room changes
    // (a window the shell shortens for its keyboard).
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        // The focus can be nowhere, in one of the bars or in another window, so the view moves
        // only for a widget inside the scrolled page. The 16 keeps some room above or below the
        // field.
        QWidget* focused = QApplication::focusWidget();
        if (focused && m_scroll->widget()->isAncestorOf(focused))
            m_scroll->ensureWidgetVisible(focused, 0, 16);
    });

    // Bottom bar of compact layouts.
    m_bottomBar = new QWidget;
    m_bottomBar->setObjectName(QStringLiteral("addServerBottomBar"));
    auto* bottom = new QVBoxLayout(m_bottomBar);
    bottom->setContentsMargins(16, 8, 16, 16);
    bottom->setSpacing(8);
    // These two buttons run the same actions as the pair in the top bar. applyLayout() shows one
    // pair at a time, but applyChoices() must update both, since a resize during a test or a save
    // can swap them.
    m_testBottom = new QVButton(l10n.addServer_testConnection(), QVButtonVariant::secondary,
                                QVButtonSize::large, [this] { testConnection(); });
    m_testBottom->setFullWidth(true);
    m_testBottom->setFixedHeight(48);
    m_saveBottom = new QVButton(saveLabel, QVButtonVariant::primary, QVButtonSize::large, [this] { save(); });
    m_saveBottom->setFullWidth(true);
    m_saveBottom->setFixedHeight(48);
    followLanguage(m_testBottom, &QVButton::setLabel, &AppLocalizations::addServer_testConnection);
    followLanguage(m_saveBottom, &QVButton::setLabel, saveText);
    bottom->addWidget(m_testBottom);
    bottom->addWidget(m_saveBottom);
    root->addWidget(m_bottomBar);

    // Start values.
    if (m_params.initial) {
        // The members are set directly, not through chooseProtocol(), which would replace the port
        // with the protocol's default: a server stored with SFTP on port 2222 would open with 22.
        const FormData& initial = *m_params.initial;
        m_name->setText(initial.name);
        m_host->setText(initial.host);
        m_port->setText(QString::number(initial.port));
        m_username->setText(initial.username);
        m_password->setText(initial.password.value_or(QString()));
        m_keyPath->setText(initial.keyPath.value_or(QString()));
        m_protocol = initial.protocol;
        m_authMethod = initial.authMethod;
    } else {
        // Matches defaultPort() for SFTP, the protocol m_protocol starts with in add mode.
        m_port->setText(QStringLiteral("22"));
    }
    // Connected after the start values are in place, so the label is filled once by the direct
    // call below. From then on it follows each change of the path, whether typed or set by
    // pickKeyFile().
    connect(m_keyPath->lineEdit(), &QLineEdit::textChanged, this, [this] { syncKeyLabel(); });
    syncKeyLabel();
    m_accountBanner->setVisible(!m_params.isLoggedIn);
    // The three refreshes touch nearly every widget, so they come after the last one is created
    // and after the start values have set the protocol and the method.
    applyChoices();
    applyBanner();
    applyLayout();
    connect(InputPanel::instance(), &InputPanel::changed, this, &AddServerScreen::applyLayout);
    // The password field's wording and the test banner follow the form's state.
    new LanguageFollower(this, [this] {
        applyChoices();
        applyBanner();
    });
}

ProtocolSegments* AddServerScreen::protocolSegments() const
{
    return m_protocolPicker->segments();
}

QString AddServerScreen::keyFolder() const
{
    return m_keyFiles.folder();
}

// Reads the fields as they are, without checking them; testConnection() and save() call it after
// validateForm(). The password is not trimmed, as spaces may belong to it. Password and key path
// are both filled in whatever the login method, so the receiver has to go by authMethod. An empty
// field gives an empty string, not an empty optional, which matters when comparing the result with
// the initial data.
AddServerScreen::FormData AddServerScreen::formData() const
{
    FormData data;
    data.name = m_name->text().trimmed();
    data.host = m_host->text().trimmed();
    bool ok = false;
    const int port = m_port->text().toInt(&ok, 10);
    // toInt() fails on an empty text and on numbers too large for an int; both give 22. A number
    // that fits is passed on as it is: the range is not checked here.
    data.port = ok ? port : 22;
    data.protocol = m_protocol;
    data.username = m_username->text().trimmed();
    data.authMethod = m_authMethod;
    data.password = m_password->text();
    data.keyPath = m_keyPath->text().trimmed();
    return data;
}

QString AddServerScreen::bannerText() const
{
    // isVisibleTo() asks whether the banner is hidden within the form, not whether it is on
    // screen, so the text is returned even while the form itself is not shown.
    return m_banner->isVisibleTo(const_cast<AddServerScreen*>(this)) ? m_banner->text() : QString();
}

void AddServerScreen::setLoggedIn(bool loggedIn)
{
    m_params.isLoggedIn = loggedIn;
    m_accountBanner->setVisible(!loggedIn);
}

void AddServerScreen::showSaveProblem(const QString& message)
{
    // This is the one place that ends the saving state. save() ignores further calls while
    // m_saving is set, so a caller whose save failed has to come through here before the user can
    // try again.
    m_saving = false;
    m_saveProblem = message;
    m_saveProblemText->setText(message);
    m_saveProblemBox->show();
    applyChoices();
    // The message box is at the top of the form, which may be scrolled out of view when Save is
    // pressed.
    m_scroll->verticalScrollBar()->setValue(0);
}

void AddServerScreen::chooseProtocol(Protocol protocol)
{
    m_protocol = protocol;
    // The port is replaced even if the user typed one: with 2222 in the field, choosing FTPS gives
    // 990. To keep a special port, it has to be entered after the protocol.
    m_port->setText(QString::number(defaultPort(protocol)));
    // Plain FTP puts the method back to password, which also makes applyChoices() hide the key
    // section. Returning to SFTP does not bring the earlier key choice back, though the key path
    // is still in its field.
    if (protocol == Protocol::ftp)
        m_authMethod = AuthMethod::password;
    applyChoices();
}

void AddServerScreen::chooseAuthMethod(AuthMethod method)
{
    m_authMethod = method;
    applyChoices();
}

// Writes the state members to the widgets and changes none of them, so each action sets its
// members first and calls this afterwards. Changing a member without the call leaves the old look
// on screen.
void AddServerScreen::applyChoices()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_protocolPicker->setSelected(m_protocol);
    m_methodCards[0]->setSelected(m_authMethod == AuthMethod::password);
    m_methodCards[1]->setSelected(m_authMethod == AuthMethod::sshKey);
    m_methodSection->setVisible(m_protocol == Protocol::sftp);
    const bool key = m_authMethod == AuthMethod::sshKey;
    m_keySection->setVisible(key);
    // One field serves both methods: with a key its text is the key's passphrase, otherwise the
    // account password.
    m_password->setLabel(key ? l10n.addServer_keyPassphrase() : l10n.addServer_password());
    m_password->setHint(key ? l10n.addServer_keyPassphraseHint() : l10n.addServer_passwordHint());
    m_chooseKey->setEnabled(!m_picking);
    m_chooseKeyCompact->setEnabled(!m_picking);
    m_testTop->setLoading(m_testing);
    m_saveTop->setLoading(m_saving);
    m_testBottom->setLoading(m_testing);
    m_saveBottom->setLoading(m_saving);
    // In the bottom pair each running action also locks the other button: Test during a save, Save
    // during a test.
    m_testBottom->setEnabled(!m_saving);
    m_saveBottom->setEnabled(!m_testing);
}

void AddServerScreen::applyBanner()
{
    m_banner->showState(m_detecting, m_testResult, m_testMessage);
}

void AddServerScreen::syncKeyLabel()
{
    const QString label = PrivateKeyFile::displayName(m_keyPath->text());
    // Setting an equal text again would needlessly move the cursor. The copy goes one way, from
    // path to label; the shortened name must not get back into m_keyPath, where formData() would
    // take it for the path.
    if (m_keyLabel->text() != label)
        m_keyLabel->setText(label);
}

QCoro::Task<void> AddServerScreen::pickKeyFile()
{
    // The folder buttons are disabled while a dialog is open, but a tap on the compact field also
    // leads here, so the flag itself has to keep a second dialog from opening.
    if (m_picking)
        co_return;
    m_picking = true;
    applyChoices();
    // The form can be destroyed while the dialog is open, and the coroutine then still resumes.
    // After the wait no member may be used before `self` has been tested.
    QPointer<AddServerScreen> self(this);
    std::optional<QString> failure;
    try {
        const std::optional<QString> picked =
            co_await m_params.pickKeyFile(this, AppLocalizations::of(this).addServer_chooseKeyFile());
        if (self && picked && !picked->isEmpty()) {
            // The field receives the path returned by the import, not the one the user picked. If
            // the import throws, the assignment is skipped and the earlier path stays.
            const QString copy = m_keyFiles.importReplacing(*picked, m_keyPath->text().trimmed());
            m_keyPath->setText(copy);
        }
    } catch (const KeyImportError& e) {
        if (self)
            failure = ServerKeyFiles::problemText(AppLocalizations::of(self), e.problem());
    } catch (...) {
        // Nothing may leave this coroutine as an exception: the buttons drop the returned task, so
        // no one would receive it. Failures are collected in `failure` and shown below in one
        // place.
        if (self)
            failure = AppLocalizations::of(self).addServer_keyImportFailed();
    }
    if (!self)
        co_return;
    if (failure) {
        // In compact windows this field is hidden, so there the snack bar is what tells the user.
        // A form without a SnackBarHost around it has just the field's error text.
        m_keyPath->setErrorText(failure);
        if (SnackBarHost* bars = SnackBarHost::of(this)) {
            SnackBar bar;
            bar.message = *failure;
            bar.duration = std::chrono::milliseconds(3000);
            bars->showSnackBar(std::move(bar));
        }
    } else {
        // Also reached when the dialog was cancelled, so an error left from an earlier attempt
        // goes away then too.
        m_keyPath->setErrorText(std::nullopt);
    }
    m_picking = false;
    applyChoices();
}

bool AddServerScreen::validateForm()
{
    bool ok = true;
    for (QVTextField* field : {m_name, m_host, m_port, m_username})
        ok = field->validate() && ok;
    return ok;
}

QCoro::Task<void> AddServerScreen::testConnection()
{
    if (m_testing || !validateForm())
        co_return;
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    // The state is set and the old result cleared before the wait, so the buttons show progress
    // and the banner does not keep the previous outcome during the new test.
    m_testing = true;
    m_testResult.reset();
    m_testMessage.reset();
    const bool detect = m_protocol == Protocol::autoDetect;
    m_detecting = detect;
    applyChoices();
    applyBanner();
    // As in pickKeyFile(), the form may be gone when the answer arrives, so each path after the
    // wait tests `self` before touching a member.
    QPointer<AddServerScreen> self(this);
    try {
        if (detect) {
            m_detecting = false;
            m_testResult = TestResult::failed;
            m_testMessage = AppLocalizations::of(this).addServer_noProtocolDetected();
        } else {
            std::optional<bool> answer;
            // formData() is taken before the wait, so edits made meanwhile do not affect the
            // running test. Without a callback `answer` stays empty and counts as a failure.
            if (m_params.onTestConnection)
                answer = co_await m_params.onTestConnection(formData());
            if (!self)
                co_return;
            m_testResult = answer.value_or(false) ? TestResult::success : TestResult::failed;
        }
    } catch (const std::exception& e) {
        if (!self)
            co_return;
        m_testResult = TestResult::failed;
        // The exception's text is shown to the user as it is, read as UTF-8, so a callback should
        // throw wording fit for the banner. Anything not derived from std::exception is reported
        // as failed without a message.
        m_testMessage = QString::fromUtf8(e.what());
        m_detecting = false;
    } catch (...) {
        if (!self)
            co_return;
        m_testResult = TestResult::failed;
        m_detecting = false;
    }
    m_testing = false;
    applyChoices();
    applyBanner();
    // m_compact is read after the wait, so a window resized during the test is judged by its
    // present layout. Compact windows have the Test button in the bottom bar, where the user may
    // be far from the banner at the top.
    if (m_compact)
        m_scroll->verticalScrollBar()->setValue(0);
}

// Hands the values over and returns with m_saving still set; the outcome comes later from the
// caller. Pressing Save again before that does nothing.
void AddServerScreen::save()
{
    if (m_saving || !validateForm())
        return;
    m_saving = true;
    m_saveProblem.reset();
    m_saveProblemBox->hide();
    // Imported keys stay this form's until the server naming them is stored
    // (keepImportedKeys): a save that fails and is then cancelled removes them.
    applyChoices();
    // Comes last because the callback may report a problem at once or close the form. If m_saving
    // were set after it, an immediate showSaveProblem() would be undone and the form would stay in
    // its saving state.
    if (m_params.onSave)
        m_params.onSave(formData());
}

void AddServerScreen::keepImportedKeys()
{
    m_keyFiles.keep();
}

void AddServerScreen::cancel()
{
    // Keys are discarded before the callback, which may close and destroy the form. After
    // keepImportedKeys() the stored server's key is no longer affected by this.
    m_keyFiles.discard();
    if (m_params.onCancel)
        m_params.onCancel();
}

void AddServerScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

// Runs at construction, on each resize and when the on-screen keyboard appears or goes, so it sets
// each property for both layouts instead of assuming the previous one. For example, the page
// margins go to 16 in a compact window and back to 24 when it widens.
void AddServerScreen::applyLayout()
{
    const bool compact = AdaptiveContext::isCompact(*this);
    m_compact = compact;
    m_testTop->setVisible(!compact);
    m_saveTop->setVisible(!compact);
    // An on-screen keyboard takes the bar's place while it shows.
    m_bottomBar->setVisible(compact && !InputPanel::instance()->isShown());
    m_hostPortRow->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    m_protocolPicker->setCompact(compact);
    // Swaps the two key fields without losing anything, as the label mirrors the path. Both stay
    // out of sight while applyChoices() hides the section around them.
    m_keyPath->setVisible(!compact);
    m_keyLabel->setVisible(compact);
    if (auto* page = m_scroll->widget())
        page->layout()->setContentsMargins(compact ? 16 : 24, compact ? 16 : 24, compact ? 16 : 24,
                                           compact ? 16 : 24);
}

} // namespace quorvanth
