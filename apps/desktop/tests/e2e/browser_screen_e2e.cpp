// The browser screen through its route's wrapper, over the real engine, the
// real transfer queue and the local sshd: the trust question, the listing of
// the home folder, and a file dropped from the desktop that uploads and shows
// up in the listing.

#include "app/router/app_router_provider.h"
#include "app/screen_wrappers/file_browser_screen_wrapper.h"
#include "core/di/app_providers.h"
#include "core/layout/overlay_host.h"
#include "core/platform/app_notifications.h"
#include "core/platform/transfer_keep_alive.h"
#include "core/router/router.h"
#include "core/storage/key_value_box_store.h"
#include "e2e/real_engine_support.h"
#include "features/auth/providers/auth_provider.h"
#include "features/browser/controllers/browser_controller.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/browser/widgets/qv_file_list.h"
#include "features/servers/models/server_model.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/repositories/servers_box.h"
#include "features/servers/services/connection_service.h"
#include "features/servers/services/trusted_hosts_service.h"
#include "features/transfers/repositories/transfers_box.h"
#include "l10n/app_localizations.h"
#include "shared/services/in_memory_keychain_service.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_dialog.h"
#include "support/run_task.h"

#include "bridge_generated/engine_lib.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::readRunningServersEnv;
using quorvanth::testing::runTask;
using quorvanth::testing::SilentNotifications;
using quorvanth::testing::useRealEngine;
using quorvanth::testing::waitUntil;

namespace {

class SignedIn : public AuthNotifier
{
public:
    SignedIn() : AuthNotifier(AuthState::signedOut().copyWith().status(AuthStatus::authenticated).build()) {}
};

QStringList shownNames(FileBrowserScreen* screen)
{
    QStringList names;
    if (screen) {
        for (const QVFileItemData& f : screen->fileList()->files())
            names << f.name;
    }
    return names;
}

class BrowserScreenE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLocalizations::setCurrent(appLocalizationsEn());
        env = readRunningServersEnv();
        boxes = std::make_shared<KeyValueBoxStore>(dir.filePath("boxes"));
        for (const char* box : {ServersBox::name, "settings", TransfersBox::name})
            boxes->openBox(QLatin1String(box));
        useRealEngine(container, boxes, keychain);
        container.overrideWithValue<AuthNotifier>(authProvider, std::make_shared<SignedIn>());
        container.overrideWithValue(appNotificationsProvider, std::make_shared<AppNotifications>(
                                                                  std::make_shared<SilentNotifications>()));
        container.overrideWithValue<TransferKeepAlive>(transferKeepAliveProvider,
                                                       std::make_shared<NoTransferKeepAlive>());
        runTask(container.read(trustedHostsServiceProvider.ref())->forgetAll());
        router = container.read(appRouterProvider.ref());
        window.resize(1280, 800);
        window.show();
        new OverlayHost(&window);
    }
    void TearDown() override
    {
        delete wrapper;
        runTask(container.read(connectionServiceProvider.ref())->disconnectCurrent());
        bridge::EngineLib::setLogHandler({});
        if (!uploadedRemote.isEmpty())
            QFile::remove(uploadedRemote);
    }

    ServerModel saveServer()
    {
        ServerModel s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.name = QStringLiteral("Local sshd");
        s.protocol = Protocol::sftp;
        s.host = QStringLiteral("127.0.0.1");
        s.port = env.at("SSH_PORT").toInt();
        s.username = env.at("USER_PASSWORD");
        auto servers = container.read(serversProvider.ref());
        runTask(servers->future());
        // Named arguments: GCC 12 destroys temporaries passed to a coroutine twice.
        std::optional<QString> passphrase;
        std::optional<QString> password = env.at("PASSWORD");
        runTask(servers->addServer(s, std::move(passphrase), std::move(password)));
        return s;
    }
    QVDialog* topDialog() const
    {
        auto* host = OverlayHost::of(&window);
        return host ? qobject_cast<QVDialog*>(host->topContent()) : nullptr;
    }

    std::map<QString, QString> env;
    QTemporaryDir dir;
    std::shared_ptr<KeyValueBoxStore> boxes;
    std::shared_ptr<InMemoryKeychainService> keychain = std::make_shared<InMemoryKeychainService>();
    ProviderContainer container;
    std::shared_ptr<Router> router;
    QWidget window;
    FileBrowserScreenWrapper* wrapper = nullptr;
    QString uploadedRemote;
};

} // namespace

TEST_F(BrowserScreenE2E, TrustListThenADroppedFileUploadsAndIsListed)
{
    const ServerModel server = saveServer();
    wrapper = new FileBrowserScreenWrapper(&container, router.get(), server.id, true, &window);
    wrapper->resize(window.size());
    wrapper->show();

    // First contact: the real trust dialog; accepting it connects.
    ASSERT_TRUE(waitUntil([&] { return topDialog() != nullptr; }));
    auto* accept = topDialog()->findChild<QVButton*>(QStringLiteral("trustAccept"));
    ASSERT_NE(accept, nullptr);
    accept->click();

    // The home folder is listed, with a marker file put there beforehand.
    const QString home = env.at("HOME_PASSWORD");
    ASSERT_TRUE(waitUntil([&] {
        return wrapper->screen() && wrapper->controller()->isConnected() &&
               !wrapper->controller()->isLoading() && wrapper->screen()->params().currentPath == home;
    })) << wrapper->controller()->errorMessage().value_or(QString()).toStdString();
    FileBrowserScreen* screen = wrapper->screen();
    EXPECT_EQ(screen->contentPage()->objectName(), QStringLiteral("browserListing"));

    // A file dropped from the desktop goes through the queue to the server.
    QTemporaryDir local;
    const QString name =
        QStringLiteral("dropped-%1.txt").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    const QByteArray content = "dropped from the desktop\n";
    {
        QFile f(local.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    uploadedRemote = home + QLatin1Char('/') + name;
    EXPECT_FALSE(shownNames(screen).contains(name));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(local.filePath(name))});
    const QPoint at = screen->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(screen, &enter);
    EXPECT_TRUE(screen->dropOverlay()->isVisible());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(screen, &drop);
    EXPECT_FALSE(screen->dropOverlay()->isVisible());

    // The completed upload reloads the listing, which now holds the file.
    ASSERT_TRUE(waitUntil([&] { return shownNames(wrapper->screen()).contains(name); }))
        << shownNames(wrapper->screen()).join(", ").toStdString();
    EXPECT_EQ(wrapper->screen(), screen) << "the same screen throughout";
    QFile uploaded(uploadedRemote);
    ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(uploaded.readAll(), content);
    ASSERT_FALSE(wrapper->controller()->serverTransfers().isEmpty());
    EXPECT_EQ(wrapper->controller()->serverTransfers().last().fileName, name);
}
