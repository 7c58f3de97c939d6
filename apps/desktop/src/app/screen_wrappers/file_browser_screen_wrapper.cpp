#include "app/screen_wrappers/file_browser_screen_wrapper.h"

#include "app/screen_wrappers/server_screen_support.h"
#include "core/di/app_providers.h"
#include "core/layout/circular_progress.h"
#include "core/layout/snack_bar_host.h"
#include "core/router/router.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "features/browser/controllers/browser_controller.h"
#include "features/browser/providers/browser_providers.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/browser/widgets/code_editor_dialog.h"
#include "features/browser/widgets/file_properties_dialog.h"
#include "features/browser/widgets/image_preview_dialog.h"
#include "features/browser/widgets/text_preview_dialog.h"
#include "features/console/views/ssh_console_dialog.h"
#include "features/servers/providers/servers_provider.h"
#include "features/settings/providers/settings_provider.h"
#include "features/transfers/widgets/transfers_panel.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_confirm_dialog.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_input_dialog.h"
#include "shared/widgets/qv_text.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFuture>
#include <QGuiApplication>
#include <QPromise>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoro/QCoroFuture>

namespace quorvanth {

namespace {

// What the controller is handed: the wrapper while it exists, and harmless
// answers once it is gone, since a running operation may outlive the view.
class GuardedUi final : public BrowserUi
{
public:
    explicit GuardedUi(FileBrowserScreenWrapper* wrapper) : m_wrapper(wrapper) {}

    QCoro::Task<bool> askTrust(TrustChallenge challenge) override
    {
        if (!m_wrapper)
            co_return false;
        co_return co_await m_wrapper->askTrust(std::move(challenge));
    }
    QCoro::Task<std::optional<OverwriteDecision>> askOverwrite(QString fileName) override
    {
        if (!m_wrapper)
            co_return std::nullopt;
        co_return co_await m_wrapper->askOverwrite(std::move(fileName));
    }
    QCoro::Task<QStringList> pickFiles() override
    {
        if (!m_wrapper)
            co_return QStringList();
        co_return co_await m_wrapper->pickFiles();
    }
    QCoro::Task<std::optional<QString>> pickFolder(QString title, std::optional<QString> startFolder) override
    {
        if (!m_wrapper)
            co_return std::nullopt;
        co_return co_await m_wrapper->pickFolder(std::move(title), std::move(startFolder));
    }
    QCoro::Task<std::optional<QString>> askNewFolderName() override
    {
        if (!m_wrapper)
            co_return std::nullopt;
        co_return co_await m_wrapper->askNewFolderName();
    }
    QCoro::Task<std::optional<QString>> askNewFileName() override
    {
        if (!m_wrapper)
            co_return std::nullopt;
        co_return co_await m_wrapper->askNewFileName();
    }
    QCoro::Task<bool> confirmDeleteServer(QString serverName) override
    {
        if (!m_wrapper)
            co_return false;
        co_return co_await m_wrapper->confirmDeleteServer(std::move(serverName));
    }
    QCoro::Task<void> showImagePreview(QString fileName, std::optional<qint64> fileSize,
                                       QByteArray imageBytes, std::function<void()> onDownload) override
    {
        if (m_wrapper)
            co_await m_wrapper->showImagePreview(std::move(fileName), fileSize, std::move(imageBytes),
                                                 std::move(onDownload));
    }
    QCoro::Task<void> showTextPreview(QString text, QString fileName, std::optional<qint64> fileSize,
                                      std::function<void()> onDownload, std::function<void()> onEdit) override
    {
        if (m_wrapper)
            co_await m_wrapper->showTextPreview(std::move(text), std::move(fileName), fileSize,
                                                std::move(onDownload), std::move(onEdit));
    }
    QCoro::Task<void> openEditor(QString fileName, QString initialContent, SaveCallback onSave) override
    {
        if (m_wrapper)
            co_await m_wrapper->openEditor(std::move(fileName), std::move(initialContent), std::move(onSave));
    }
    QCoro::Task<void> showProperties(FileItemModel entry, std::optional<int> itemCount,
                                     ChmodCallback onChmod) override
    {
        if (m_wrapper)
            co_await m_wrapper->showProperties(std::move(entry), itemCount, std::move(onChmod));
    }
    QCoro::Task<void> openSshConsole(SshConsoleRequest request) override
    {
        if (m_wrapper)
            co_await m_wrapper->openSshConsole(std::move(request));
    }
    void showMessage(BrowserMessage message) override
    {
        if (m_wrapper)
            m_wrapper->showMessage(std::move(message));
    }
    void hideMessage() override
    {
        if (m_wrapper)
            m_wrapper->hideMessage();
    }
    void copyToClipboard(QString text) override
    {
        if (m_wrapper)
            m_wrapper->copyToClipboard(std::move(text));
    }
    void go(QString location) override
    {
        if (m_wrapper)
            m_wrapper->go(std::move(location));
    }
    void push(QString location) override
    {
        if (m_wrapper)
            m_wrapper->push(std::move(location));
    }

private:
    QPointer<FileBrowserScreenWrapper> m_wrapper;
};

// A centred spinner with a line of text under it.
QWidget* connectingPage(const QString& text, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("browserConnecting"));
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* spinner = new CircularProgress(32, 3, page);
    spinner->setColor(QVColorsExtension::of(parent).accentColor());
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* label = new QVText(
        text, QVTypography::bodyMedium(), [](const QVColorsExtension& c) { return c.textSecondaryColor(); },
        page);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// The server's transfers at the bottom of the browser: the screen keeps it
// fed with rows and its expanded flag; its buttons go to the controller.
void mountTransfersPanel(FileBrowserScreen* screen, QPointer<BrowserController> ctl)
{
    QPointer<FileBrowserScreen> view(screen);
    TransfersPanel::Callbacks callbacks;
    callbacks.onToggleExpand = [view] {
        if (view)
            view->toggleTransfersPanel();
    };
    callbacks.onClearCompleted = [ctl] {
        if (ctl)
            ctl->clearCompleted();
    };
    callbacks.onTransferPause = [ctl](const QString& id) {
        if (ctl)
            ctl->transferPause(id);
    };
    callbacks.onTransferResume = [ctl](const QString& id) {
        if (ctl)
            ctl->transferResume(id);
    };
    callbacks.onTransferCancel = [ctl](const QString& id) {
        if (ctl)
            ctl->transferCancel(id);
    };
    auto* panel = new TransfersPanel(std::move(callbacks));
    panel->setObjectName(QStringLiteral("browserTransfersPanel"));
    screen->setTransfersPanel(panel, [](QWidget* widget, const QList<TransferItemData>& rows, bool expanded) {
        auto* transfers = static_cast<TransfersPanel*>(widget);
        transfers->setTransfers(rows);
        transfers->setExpanded(expanded);
    });
}

// Where a folder question starts when nothing was chosen before: the
// user's download folder when there is one, else the home folder.
QString defaultDownloadFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return !downloads.isEmpty() && QFileInfo(downloads).isDir() ? downloads : QDir::homePath();
}

// Opens a file dialog without blocking the window; answers the chosen
// paths, or none when it was cancelled or went away.
QFuture<QStringList> chosenPaths(QFileDialog* dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto promise = std::make_shared<QPromise<QStringList>>();
    promise->start();
    QFuture<QStringList> answer = promise->future();
    auto done = std::make_shared<bool>(false);
    auto finish = [promise, done](QStringList paths) {
        if (*done)
            return;
        *done = true;
        promise->addResult(std::move(paths));
        promise->finish();
    };
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [finish](const QStringList& paths) { finish(paths); });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [finish] { finish({}); });
    QObject::connect(dialog, &QObject::destroyed, [finish] { finish({}); });
    dialog->open();
    return answer;
}

} // namespace

FileBrowserScreenWrapper::FileBrowserScreenWrapper(ProviderContainer* container, Router* router,
                                                   QString serverId, bool autoConnect, QWidget* parent)
    : QWidget(parent), m_container(container), m_router(router)
{
    setObjectName(QStringLiteral("fileBrowserScreenWrapper"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    try {
        m_servers = container->watch(serversProvider.ref());
        m_controller =
            makeBrowserController(*container, std::make_shared<GuardedUi>(this), serverId, autoConnect, this);
    } catch (const std::exception& e) {
        // A service that could not be made (its box is not open, say) leaves
        // the page with its error, never the router with an exception.
        showPage(centredTextPage(AppLocalizations::of(this).common_errorMessage(QString::fromUtf8(e.what())),
                                 this));
        m_pageKind = Page::failed;
        return;
    }
    connect(m_controller, &BrowserController::changed, this, &FileBrowserScreenWrapper::apply);
    connect(m_servers.get(), &NotifierBase::changed, this, [this] {
        retryAfterServerEdit();
        apply();
    });
    connect(container->read(settingsProvider.ref()).get(), &NotifierBase::changed, this,
            &FileBrowserScreenWrapper::apply);
    apply();
    // The controller starts once the first frame is up.
    QPointer<BrowserController> controller(m_controller);
    QTimer::singleShot(0, this, [controller] {
        if (controller)
            controller->start();
    });
}

FileBrowserScreenWrapper::~FileBrowserScreenWrapper()
{
    if (m_controller)
        m_controller->dispose();
}

void FileBrowserScreenWrapper::showPage(QWidget* page)
{
    if (page == m_page)
        return;
    delete m_page;
    m_page = page;
    layout()->addWidget(page);
}

void FileBrowserScreenWrapper::retryAfterServerEdit()
{
    if (!m_controller || !m_failedWith)
        return;
    const auto& servers = m_servers->state();
    if (!servers.hasValue())
        return;
    for (const ServerModel& server : servers.requireValue()) {
        if (server.id != m_failedWith->id)
            continue;
        if (server != *m_failedWith) {
            m_failedWith.reset();
            m_controller->initializeConnection();
        }
        return;
    }
}

void FileBrowserScreenWrapper::apply()
{
    if (!m_container || !m_controller)
        return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const auto& servers = m_servers->state();
    if (!servers.hasValue() && !servers.hasError()) {
        if (m_pageKind != Page::loading) {
            m_screen = nullptr;
            showPage(centredProgressPage(this));
            m_pageKind = Page::loading;
        }
        return;
    }
    if (servers.hasError()) {
        m_screen = nullptr;
        showPage(centredTextPage(l10n.common_errorMessage(servers.errorText()), this));
        m_pageKind = Page::failed;
        return;
    }
    BrowserController* c = m_controller;
    if (c->isConnecting()) {
        // The screen that follows starts afresh, as a new connection should.
        if (m_pageKind != Page::connecting) {
            m_screen = nullptr;
            showPage(connectingPage(l10n.router_connectingToServer(), this));
            m_pageKind = Page::connecting;
        }
        return;
    }

    if (!c->errorMessage())
        m_failedWith.reset();
    FileBrowserScreen::Params p;
    p.servers = c->serverItems();
    p.serverId = c->serverId();
    QPointer<BrowserController> ctl(c);
    auto act = [ctl](auto method) {
        return [ctl, method](auto&&... args) {
            if (ctl)
                (ctl->*method)(std::forward<decltype(args)>(args)...);
        };
    };
    p.onServerSelected = act(&BrowserController::serverSelected);
    p.onServerEdit = act(&BrowserController::serverEdit);
    p.onServerDelete = [ctl](const QString& id) {
        if (ctl)
            ctl->serverDelete(id);
    };
    p.onServerDisconnect = [ctl](const QString& id) {
        if (ctl)
            ctl->serverDisconnect(id);
    };
    p.onAddServer = act(&BrowserController::addServer);
    p.onOpenSettings = act(&BrowserController::openSettings);
    p.onTransferCancel = act(&BrowserController::transferCancel);
    p.onTransferPause = act(&BrowserController::transferPause);
    p.onTransferResume = act(&BrowserController::transferResume);
    p.onClearCompleted = act(&BrowserController::clearCompleted);
    auto connectNow = [ctl] {
        if (ctl)
            ctl->initializeConnection();
    };

    if (c->isConnected()) {
        auto settings = m_container->read(settingsProvider.ref())->state();
        p.currentPath = c->currentPath();
        p.files = listingRows(settings.showHiddenFiles);
        p.isLoading = c->isLoading();
        p.transfers = c->transfersDisplay();
        p.onNavigate = [ctl](const QString& path) {
            if (ctl)
                ctl->navigate(path);
        };
        auto entryAction = [ctl](QCoro::Task<void> (BrowserController::*method)(QVFileItemData)) {
            return [ctl, method](const QVFileItemData& entry) {
                if (ctl)
                    (ctl->*method)(entry);
            };
        };
        p.onFileOpen = entryAction(&BrowserController::fileDownload);
        p.onFileDownload = entryAction(&BrowserController::fileDownload);
        p.onFileDelete = entryAction(&BrowserController::fileDelete);
        p.onFileExtract = entryAction(&BrowserController::fileExtract);
        p.onFileEdit = entryAction(&BrowserController::fileEdit);
        p.onFilePreview = entryAction(&BrowserController::filePreview);
        p.onFileProperties = entryAction(&BrowserController::fileProperties);
        p.onFileRename = [ctl](const QVFileItemData& entry, const QString& name) {
            if (ctl)
                ctl->fileRename(entry, name);
        };
        p.canExtractArchives = c->canExtractArchives();
        p.onUpload = [ctl] {
            if (ctl)
                ctl->upload();
        };
        p.onFilesDropped = [ctl](const QStringList& paths) {
            if (ctl)
                ctl->filesDropped(paths);
        };
        p.onRefresh = [ctl] {
            if (ctl)
                ctl->refresh();
        };
        p.onNewFolder = [ctl] {
            if (ctl)
                ctl->newFolder();
        };
        p.onNewFile = [ctl] {
            if (ctl)
                ctl->newFile();
        };
        p.onOpenNodeJs = act(&BrowserController::openNodeJs);
        p.isNodeJsSupported = c->isNodeJsSupported();
        p.isSSHConsoleSupported = c->isSshConsoleSupported();
        p.onOpenSSHConsole = [ctl] {
            if (ctl)
                ctl->openSshConsole();
        };
        p.onFolderExpand = [ctl](const QString& path) {
            if (ctl)
                ctl->folderExpand(path);
        };
        p.confirmDelete = settings.confirmDelete;
    } else {
        // Not connected yet (welcome) or failed (error): nothing to browse.
        p.canExtractArchives = c->canExtractArchives();
        p.confirmDelete = true;
        if (c->errorMessage()) {
            p.connectionError = c->errorMessage();
            p.onRetry = connectNow;
            if (!m_failedWith && servers.hasValue()) {
                for (const ServerModel& server : servers.requireValue()) {
                    if (server.id == c->serverId())
                        m_failedWith = server;
                }
            }
        } else {
            p.notConnected = true;
            p.onRefresh = connectNow;
        }
    }

    if (m_screen) {
        m_screen->setParams(std::move(p));
        return;
    }
    m_screen = new FileBrowserScreen(std::move(p), this);
    mountTransfersPanel(m_screen, ctl);
    showPage(m_screen);
    m_pageKind = Page::screen;
}

const QList<QVFileItemData>& FileBrowserScreenWrapper::listingRows(bool showHidden)
{
    const QList<FileItemModel>& entries = m_controller->files();
    if (!m_rowsValid || !entries.isSharedWith(m_rowsOf) || showHidden != m_rowsShowHidden) {
        m_rows = m_controller->displayFiles();
        m_rowsOf = entries;
        m_rowsShowHidden = showHidden;
        m_rowsValid = true;
    }
    return m_rows;
}

// ---------------------------------------------------------------- BrowserUi

QCoro::Task<bool> FileBrowserScreenWrapper::askTrust(TrustChallenge challenge)
{
    if (!m_container)
        co_return false;
    const TrustPrompt prompt = (*m_container->read(trustPromptFactoryProvider.ref()))(this);
    co_return co_await prompt(std::move(challenge));
}

QCoro::Task<std::optional<OverwriteDecision>> FileBrowserScreenWrapper::askOverwrite(QString fileName)
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QVDialog::Options options;
    options.title = l10n.dialog_overwrite_title();
    options.message = l10n.dialog_overwrite_message(fileName);
    struct Choice
    {
        QString label;
        QVButtonVariant variant;
        OverwriteDecision decision;
    };
    const QList<Choice> choices{
        {l10n.common_cancel(), QVButtonVariant::ghost, OverwriteDecision::cancel},
        {l10n.dialog_overwrite_skip(), QVButtonVariant::secondary, OverwriteDecision::skip},
        {l10n.dialog_overwrite_keepBoth(), QVButtonVariant::secondary, OverwriteDecision::keepBoth},
        {l10n.dialog_overwrite_replaceAll(), QVButtonVariant::secondary, OverwriteDecision::replaceAll},
        {l10n.dialog_overwrite_replace(), QVButtonVariant::primary, OverwriteDecision::replace},
    };
    QList<QVButton*> buttons;
    for (const Choice& choice : choices)
        buttons << new QVButton(choice.label, choice.variant, QVButtonSize::medium);
    options.actions = QList<QWidget*>(buttons.cbegin(), buttons.cend());
    options.width = 600;
    auto* dialog = new QVDialog(std::move(options), this);
    dialog->setObjectName(QStringLiteral("overwriteDialog"));
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const int value = int(choices[i].decision);
        buttons[i]->setOnPressed([dialog, value] { dialog->finish(QVariant(value)); });
    }
    const QVariant answer = co_await QVDialog::open(this, dialog);
    if (!answer.isValid())
        co_return std::nullopt;
    co_return std::optional<OverwriteDecision>(OverwriteDecision(answer.toInt()));
}

QCoro::Task<QStringList> FileBrowserScreenWrapper::pickFiles()
{
    auto* dialog = new QFileDialog(window());
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // Not the process's working directory, which means nothing to a user.
    dialog->setDirectory(QDir::homePath());
    QFuture<QStringList> answer = chosenPaths(dialog);
    co_return co_await answer;
}

QCoro::Task<std::optional<QString>> FileBrowserScreenWrapper::pickFolder(QString title,
                                                                         std::optional<QString> startFolder)
{
    auto* dialog = new QFileDialog(window(), title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setDirectory(startFolder ? *startFolder : defaultDownloadFolder());
    QFuture<QStringList> answer = chosenPaths(dialog);
    const QStringList chosen = co_await answer;
    if (chosen.isEmpty() || chosen.constFirst().isEmpty())
        co_return std::nullopt;
    co_return chosen.constFirst();
}

QCoro::Task<std::optional<QString>> FileBrowserScreenWrapper::askNewFolderName()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QVInputDialog::Options options;
    options.title = l10n.folder_newFolder();
    options.label = l10n.folder_folderName();
    options.hint = l10n.folder_folderNameHint();
    options.confirmLabel = l10n.common_create();
    options.validator = newNameValidator(l10n.folder_nameRequired(), l10n.folder_nameInvalidChars());
    co_return co_await QVInputDialog::show(this, std::move(options));
}

QCoro::Task<std::optional<QString>> FileBrowserScreenWrapper::askNewFileName()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QVInputDialog::Options options;
    options.title = l10n.browser_newFile();
    options.label = l10n.browser_fileName();
    options.hint = l10n.browser_fileNameHint();
    options.confirmLabel = l10n.common_create();
    options.validator = newNameValidator(l10n.validation_nameRequired(), l10n.validation_nameInvalidChars());
    co_return co_await QVInputDialog::show(this, std::move(options));
}

QCoro::Task<bool> FileBrowserScreenWrapper::confirmDeleteServer(QString serverName)
{
    co_return co_await confirmServerDeletion(this, std::move(serverName));
}

QCoro::Task<void> FileBrowserScreenWrapper::showImagePreview(QString fileName, std::optional<qint64> fileSize,
                                                             QByteArray imageBytes,
                                                             std::function<void()> onDownload)
{
    co_await showImagePreviewDialog(this, std::move(fileName), fileSize, std::move(imageBytes),
                                    std::move(onDownload));
}

QCoro::Task<void> FileBrowserScreenWrapper::showTextPreview(QString text, QString fileName,
                                                            std::optional<qint64> fileSize,
                                                            std::function<void()> onDownload,
                                                            std::function<void()> onEdit)
{
    co_await showTextPreviewDialog(this, std::move(text), std::move(fileName), fileSize,
                                   std::move(onDownload), std::move(onEdit));
}

QCoro::Task<void> FileBrowserScreenWrapper::openEditor(QString fileName, QString initialContent,
                                                       SaveCallback onSave)
{
    co_await showCodeEditorDialog(this, std::move(fileName), std::move(initialContent), std::move(onSave));
}

QCoro::Task<void> FileBrowserScreenWrapper::showProperties(FileItemModel entry, std::optional<int> itemCount,
                                                           ChmodCallback onChmod)
{
    co_await showFilePropertiesDialog(this, std::move(entry), itemCount, std::move(onChmod));
}

QCoro::Task<void> FileBrowserScreenWrapper::openSshConsole(SshConsoleRequest request)
{
    if (!m_container)
        co_return;
    ConsoleParams params{request.host,     request.port,       request.username,
                         request.password, request.keyPath,    request.keyPassphrase,
                         request.serverId, request.serverName, request.initialDirectory};
    const TrustPrompt prompt = (*m_container->read(trustPromptFactoryProvider.ref()))(this);
    const auto boxes = m_container->read(boxStoreProvider.ref());
    co_await SshConsoleDialog::show(this, std::move(params), m_container->read(engineApiProvider.ref()),
                                    prompt, boxes.get());
}

void FileBrowserScreenWrapper::showMessage(BrowserMessage message)
{
    SnackBarHost* host = SnackBarHost::of(this);
    if (!host)
        return;
    SnackBar bar;
    bar.message = message.text;
    bar.duration = std::chrono::milliseconds(message.durationMs);
    if (message.kind == BrowserMessage::Kind::failure)
        bar.background = QVColorsExtension::of(this).errorColor();
    // A loading message stands until hideMessage(): queued behind another
    // bar, hideMessage() would hide that one and leave it standing.
    if (message.kind == BrowserMessage::Kind::loading)
        host->showSnackBarNow(std::move(bar));
    else
        host->showSnackBar(std::move(bar));
}

void FileBrowserScreenWrapper::hideMessage()
{
    if (SnackBarHost* host = SnackBarHost::of(this))
        host->hideCurrent();
}

void FileBrowserScreenWrapper::copyToClipboard(QString text)
{
    QGuiApplication::clipboard()->setText(text);
}

void FileBrowserScreenWrapper::go(QString location)
{
    if (m_router)
        m_router->go(location);
}

void FileBrowserScreenWrapper::push(QString location)
{
    if (m_router)
        m_router->push(location);
}

} // namespace quorvanth
