#pragma once

// One installation of the app against the real account service: its own
// secure store, boxes and provider container, talking to the service through
// a recording HTTPS proxy, so a test sees exactly what went over the wire.

#include "core/di/app_providers.h"
#include "core/storage/key_value_box_store.h"
#include "core/utils/clock.h"
#include "features/auth/providers/account_service_providers.h"
#include "features/auth/providers/auth_provider.h"
#include "features/auth/services/account_api_config.h"
#include "features/auth/services/account_sync_service.h"
#include "features/auth/services/api_service.h"
#include "features/servers/providers/servers_provider.h"
#include "features/servers/repositories/servers_box.h"
#include "features/servers/repositories/servers_repository.h"
#include "features/settings/providers/settings_provider.h"
#include "features/settings/repositories/settings_box.h"
#include "shared/services/encryption_service.h"
#include "shared/services/keychain_service.h"
#include "shared/services/secure_file_storage.h"
#include "shared/services/secure_keychain_service.h"
#include "support/fake_key_vault.h"
#include "support/https_test_server.h"
#include "support/run_task.h"

#include "fake_engine_api.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroFuture>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvanth::testing {

// The password every test account signs up with, and the one a change of
// password sets.
inline const QString kPassword = QStringLiteral("correct horse battery staple");
inline const QString kNewPassword = QStringLiteral("a brand new long password");

// Runs the event loop until `done` holds or `ms` pass; answers `done`.
template <class Done> bool waitFor(Done done, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// Where the fixture started the service (QV_ACCOUNT_ENV names its env file).
struct AccountServiceEnv
{
    QString url;
    QString caFile;
    QString dataDir;
    QString service;

    static const AccountServiceEnv& get()
    {
        static const AccountServiceEnv env = [] {
            AccountServiceEnv e;
            QFile file(qEnvironmentVariable("QV_ACCOUNT_ENV"));
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("no account service: QV_ACCOUNT_ENV is not readable");
            for (const QByteArray& line : file.readAll().split('\n')) {
                const int eq = line.indexOf('=');
                if (eq < 0)
                    continue;
                const QByteArray key = line.left(eq);
                const QString value = QString::fromUtf8(line.mid(eq + 1));
                if (key == "QV_ACCOUNT_API_URL")
                    e.url = value;
                else if (key == "QV_ACCOUNT_CA_FILE")
                    e.caFile = value;
                else if (key == "QV_ACCOUNT_DATA_DIR")
                    e.dataDir = value;
                else if (key == "QV_ACCOUNT_SERVICE")
                    e.service = value;
            }
            return e;
        }();
        return env;
    }

    // The admin sub-command: the account's next sign-in must reset its keys.
    bool markResetRequired(const QString& email) const
    {
        QProcess admin;
        admin.start(service, {"mark-reset-required", email, "--data-dir", dataDir});
        return admin.waitForFinished(30000) && admin.exitStatus() == QProcess::NormalExit &&
               admin.exitCode() == 0;
    }

    // A new address per test, so tests share the service without meeting.
    static QString freshEmail(const char* who)
    {
        return QStringLiteral("%1-%2@example.com")
            .arg(QLatin1String(who), QUuid::createUuid().toString(QUuid::Id128).left(12));
    }
};

// Forwards every request to the service and records it as it came in.
class RecordingProxy
{
public:
    struct Seen
    {
        std::string method;
        std::string target;
        std::multimap<std::string, std::string> headers; // names in lower case
        std::string body;
        int status = 0;
        std::string answer;
        std::string header(const std::string& name) const
        {
            const auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
        std::string path() const { return target.substr(0, target.find('?')); }
    };

    RecordingProxy()
        : m_server(std::make_unique<httplib::SSLServer>(
              TestCertificate::server().certFile.toLocal8Bit().constData(),
              TestCertificate::server().keyFile.toLocal8Bit().constData()))
    {
        const QUrl upstream(AccountServiceEnv::get().url);
        m_upstreamHost = upstream.host().toStdString();
        m_upstreamPort = upstream.port();
        auto forward = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
        // The proxy must wait as long as the app and the service do (an
        // answer may take the service a minute on a loaded machine, a full
        // account's listing several seconds); the library's 5 s would turn a
        // slow answer the app still accepts into a failure of the proxy's own.
        m_server->set_read_timeout(kPatience);
        m_server->set_write_timeout(kPatience);
        m_server->Get(".*", forward);
        m_server->Post(".*", forward);
        m_port = m_server->bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            throw std::runtime_error("the recording proxy found no free port");
        m_thread = std::thread([this] {
            m_server->listen_after_bind();
            m_listenEnded = true;
        });
    }
    ~RecordingProxy() { stopListening(*m_server, m_listenEnded, m_thread); }

    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1/api").arg(m_port); }
    std::vector<Seen> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }
    // While down, the proxy answers 503 without asking the service.
    void setDown(bool down) { m_down = down; }
    // A hostile service: rewrites the service's answer to a path before the
    // client sees it (the recorded answer stays the service's own).
    using Rewrite = std::function<std::string(const std::string& path, const std::string& answer)>;
    void setRewrite(Rewrite rewrite)
    {
        std::lock_guard lock(m_mutex);
        m_rewrite = std::move(rewrite);
    }

private:
    void handle(const httplib::Request& req, httplib::Response& res)
    {
        if (m_down) {
            res.status = 503;
            return;
        }
        Seen seen{req.method, req.target, {}, req.body, 0, {}};
        for (const auto& [name, value] : req.headers) {
            std::string lower = name;
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            seen.headers.emplace(lower, value);
        }
        httplib::SSLClient client(m_upstreamHost, m_upstreamPort);
        client.set_ca_cert_path(AccountServiceEnv::get().caFile.toLocal8Bit().constData());
        client.enable_server_certificate_verification(true);
        client.set_read_timeout(kPatience);
        client.set_write_timeout(kPatience);
        httplib::Headers headers;
        for (const auto& [name, value] : req.headers) {
            if (name == "Authorization" || name == "X-Device-ID" || name == "X-App-Version")
                headers.emplace(name, value);
        }
        httplib::Result result = req.method == "GET"
                                     ? client.Get(req.target, headers)
                                     : client.Post(req.target, headers, req.body, "application/json");
        Rewrite rewrite;
        {
            std::lock_guard lock(m_mutex);
            rewrite = m_rewrite;
        }
        if (result) {
            res.status = result->status;
            res.set_content(rewrite ? rewrite(seen.path(), result->body) : result->body, "application/json");
            seen.status = result->status;
            seen.answer = result->body;
        } else {
            res.status = 502;
        }
        std::lock_guard lock(m_mutex);
        m_seen.push_back(std::move(seen));
    }

    static constexpr std::time_t kPatience = 60; // seconds

    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    std::atomic<bool> m_listenEnded = false;
    std::string m_upstreamHost;
    int m_upstreamPort = 0;
    int m_port = 0;
    std::atomic<bool> m_down = false;
    mutable std::mutex m_mutex;
    Rewrite m_rewrite;
    std::vector<Seen> m_seen;
};

// One installation: fresh directories, its own secure store (fake keyring),
// the real services wired as the app wires them.
struct AccountDevice
{
    // `sameInstall`: a restart of that device's installation (its files and
    // keyring), which must not be used any more.
    explicit AccountDevice(const QString& apiBase, const AccountDevice* sameInstall = nullptr)
        : dir(sameInstall ? sameInstall->dir : std::make_shared<QTemporaryDir>()),
          keyring(sameInstall ? sameInstall->keyring : std::make_shared<FakeKeyVault>())
    {
        const QString caFile = TestCertificate::server().certFile;
        boxes->openBox(QLatin1String(ServersBox::name));
        boxes->openBox(QLatin1String(SettingsBox::name));
        container.overrideWithValue(boxStoreProvider, boxes);
        container.overrideWithValue<bridge::EngineLibApi>(engineApiProvider, engine);
        container.overrideWithValue<Clock>(clockProvider, clock);
        container.overrideWithValue<TimerSource>(timerSourceProvider, timers);
        container.overrideWithValue<KeychainService>(keychainServiceProvider, keychain);
        container.overrideWithValue(keyFolderProvider, std::make_shared<QString>(keyFolder()));
        container.overrideWithValue(encryptionServiceProvider, encryption);
        ApiService::Options options;
        options.appVersion = QStringLiteral("1.2.3+4");
        api = std::make_shared<ApiService>(AccountApiConfig::make(apiBase, caFile), *store, clock, timers,
                                           options);
        container.overrideWithValue(apiServiceProvider, api);
        container.overrideWith<SyncService>(syncServiceProvider, [this](ProviderContainer& c) {
            AccountSyncService::Dependencies deps;
            deps.api = api;
            deps.repository = c.read(serversRepositoryProvider.ref());
            deps.encryption = encryption;
            deps.keychain = keychain;
            deps.store = store.get();
            deps.clock = clock;
            deps.timers = syncTimers;
            deps.isOnline = [this]() -> QCoro::Task<bool> { co_return online; };
            deps.removeLocally = localServerRemoval(c);
            sync = std::make_shared<AccountSyncService>(std::move(deps));
            return std::static_pointer_cast<SyncService>(sync);
        });
    }

    // The sign-in notifier, once its start-up restore has ended.
    std::shared_ptr<AuthNotifier> auth()
    {
        auto notifier = container.read(authProvider.ref());
        runTask([](QFuture<void> f) -> QCoro::Task<void> { co_await f; }(notifier->initialized()));
        return notifier;
    }
    std::shared_ptr<ServersNotifier> servers() { return container.read(serversProvider.ref()); }
    QList<ServerModel> savedServers()
    {
        return runTask(container.read(serversRepositoryProvider.ref())->getAllServers());
    }
    std::optional<QString> password(const QString& id) { return runTask(keychain->getPassword(id)); }
    std::optional<QString> stored(const char* key) { return runTask(store->read(QString::fromLatin1(key))); }
    QString keyFolder() const { return dir->filePath("ssh_keys"); }
    QString storeFile() const { return dir->filePath("support/") + SecureFileStorage::kFileName; }
    std::shared_ptr<AccountSyncService> syncService()
    {
        container.read(syncServiceProvider.ref());
        return sync;
    }

    std::shared_ptr<QTemporaryDir> dir;
    std::shared_ptr<FakeKeyVault> keyring;
    std::unique_ptr<SecureFileStorage> store =
        std::make_unique<SecureFileStorage>(dir->filePath("support"), keyring);
    std::shared_ptr<KeyValueBoxStore> boxes = std::make_shared<KeyValueBoxStore>(dir->filePath("boxes"));
    std::shared_ptr<bridge::FakeEngineApi> engine = std::make_shared<bridge::FakeEngineApi>();
    std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
    std::shared_ptr<SystemTimerSource> timers = std::make_shared<SystemTimerSource>();
    // The periodic sync's timer, driven by hand.
    std::shared_ptr<ManualClock> syncTimers = std::make_shared<ManualClock>();
    std::shared_ptr<SecureKeychainService> keychain = std::make_shared<SecureKeychainService>(*store);
    std::shared_ptr<EncryptionService> encryption = std::make_shared<EncryptionService>(*store);
    std::shared_ptr<ApiService> api;
    std::shared_ptr<AccountSyncService> sync;
    bool online = true;
    ProviderContainer container;
};

inline ServerModel testServer(const QString& id, const QString& name, const QString& host)
{
    ServerModel s;
    s.id = id;
    s.name = name;
    s.host = host;
    s.port = 22;
    s.username = QStringLiteral("deploy");
    s.createdAt = Timestamp::fromMillisecondsSinceEpoch(1'767'000'000'000, true);
    s.updatedAt = s.createdAt;
    return s;
}

} // namespace quorvanth::testing
