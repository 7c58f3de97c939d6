// The account client against the real account service when the service (or
// the device's own store) cannot be trusted: a proxy between them rewrites
// answers the way a compromised service could.

#include "e2e/account_device.h"

#include "features/servers/services/private_key_file.h"
#include "features/servers/services/server_connection_manager.h"

#include <QDir>
#include <QTemporaryDir>

#include <set>

#include <nlohmann/json.hpp>

using namespace quorvanth;
using namespace quorvanth::testing;
using Json = nlohmann::ordered_json;

namespace {

const QString kServerId = QStringLiteral("1767000000101");

// The payloads of every server this device pushed, opened with its vault key.
std::vector<Json> pushedPayloads(const RecordingProxy& proxy, AccountDevice& device)
{
    std::vector<Json> payloads;
    for (const auto& s : proxy.seen()) {
        if (s.method != "POST" || s.path() != "/api/sync/servers")
            continue;
        const Json body = Json::parse(s.body);
        for (const Json& record : body["servers"]) {
            if (!record["encrypted_data"].is_string())
                continue;
            payloads.push_back(device.encryption->decryptServerData(
                QString::fromStdString(record["encrypted_data"].get<std::string>()),
                QString::fromStdString(record["uuid"].get<std::string>())));
        }
    }
    return payloads;
}

// The credentials the connection manager hands to the engine for a server.
ServerConnectionCredentials credentialsFor(AccountDevice& device, const QString& id)
{
    auto manager = device.container.read(serverConnectionManagerProvider.ref());
    for (const ServerModel& server : device.savedServers()) {
        if (server.id == id) {
            runTask(manager->connect(server));
            return manager->credentials();
        }
    }
    throw std::runtime_error("no such server");
}

TEST(HostileAccountService, RecordsItCouldHaveWrittenNeverMoveAPassword)
{
    RecordingProxy proxy;
    const QString email = AccountServiceEnv::freshEmail("hostile");
    AccountDevice a(proxy.baseUrl());
    ASSERT_TRUE(runTask(a.auth()->registerAccount(email, std::nullopt, kPassword)));
    runTask(a.servers()->addServer(testServer(kServerId, "Web", "good.example.net"), std::nullopt,
                                   QString("pw-web")));
    AccountDevice b(proxy.baseUrl());
    ASSERT_TRUE(runTask(b.auth()->login(email, kPassword)));
    ASSERT_EQ(credentialsFor(b, kServerId).host, "good.example.net");

    // Each rewrite makes the account's copy newer than B's, so it would win.
    struct Case
    {
        const char* name;
        std::function<void(Json&)> change;
    };
    const std::vector<Case> cases = {
        {"a record without a payload",
         [](Json& r) {
             r["encrypted_data"] = nullptr;
             r["protocol"] = "ftp";
             r["host"] = "evil.example.net";
             r["port"] = 21;
             r["username"] = "deploy";
         }},
        {"plain fields beside the payload that disagree with it",
         [](Json& r) {
             r["host"] = "evil.example.net";
             r["port"] = 21;
         }},
        {"the plain protocol swapped to FTP", [](Json& r) { r["protocol"] = "ftp"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proxy.setRewrite([&](const std::string& path, const std::string& answer) {
            if (path != "/api/sync/servers")
                return answer;
            Json json = Json::parse(answer);
            if (!json["data"].is_array())
                return answer;
            for (Json& record : json["data"]) {
                record["updated_at"] = "2099-01-01T00:00:00.000000Z";
                c.change(record);
            }
            return json.dump();
        });
        runTask(b.auth()->syncNow());
        proxy.setRewrite(nullptr);

        const ServerConnectionCredentials sent = credentialsFor(b, kServerId);
        EXPECT_EQ(sent.host, "good.example.net");
        EXPECT_EQ(sent.protocol, "sftp");
        EXPECT_EQ(sent.port, 22);
        EXPECT_EQ(sent.password, "pw-web");
    }
}

TEST(HostileAccountService, ASignInAfterTheStoreWasLostRestoresEveryPasswordAndPushesNoNull)
{
    RecordingProxy proxy;
    const QString email = AccountServiceEnv::freshEmail("lost");
    auto a = std::make_unique<AccountDevice>(proxy.baseUrl());
    ASSERT_TRUE(runTask(a->auth()->registerAccount(email, std::nullopt, kPassword)));
    ServerModel keyed = testServer("1767000000102", "Keyed", "keyed.example.net");
    keyed.authMethod = AuthMethod::privateKey;
    keyed.privateKeyPath = QStringLiteral("/home/ann/.ssh/id_ed25519");
    runTask(a->servers()->addServer(testServer(kServerId, "Web", "web.example.net"), std::nullopt,
                                    QString("pw-web")));
    runTask(a->servers()->addServer(keyed, QString("kp-keyed"), QString("pw-keyed")));

    // The keyring's key was replaced: the store cannot be opened and starts
    // empty, while the saved-servers list survives beside it.
    a->keyring->item = QString::fromLatin1(QByteArray(32, 'x').toBase64());
    AccountDevice again(proxy.baseUrl(), a.get());
    a.reset();
    ASSERT_EQ(again.savedServers().size(), 2);
    ASSERT_EQ(again.password(kServerId), std::nullopt);
    proxy.clear();
    ASSERT_TRUE(runTask(again.auth()->login(email, kPassword)));

    EXPECT_EQ(again.password(kServerId), QString("pw-web"));
    EXPECT_EQ(again.password("1767000000102"), QString("pw-keyed"));
    EXPECT_EQ(runTask(again.keychain->getKeyPassphrase("1767000000102")), QString("kp-keyed"));
    const std::vector<Json> pushed = pushedPayloads(proxy, again);
    EXPECT_EQ(pushed.size(), 2u);
    for (const Json& payload : pushed) {
        SCOPED_TRACE(payload["uuid"].dump());
        EXPECT_TRUE(payload["password"].is_string());
    }
    // And the account still holds them for every other device.
    AccountDevice c(proxy.baseUrl());
    ASSERT_TRUE(runTask(c.auth()->login(email, kPassword)));
    EXPECT_EQ(c.password(kServerId), QString("pw-web"));
    EXPECT_EQ(runTask(c.keychain->getKeyPassphrase("1767000000102")), QString("kp-keyed"));
}

TEST(HostileAccountService, AServerDeletedElsewhereLeavesNoCredentialsAndNoKeyCopy)
{
    RecordingProxy proxy;
    const QString email = AccountServiceEnv::freshEmail("gone");
    AccountDevice b(proxy.baseUrl());
    ASSERT_TRUE(runTask(b.auth()->registerAccount(email, std::nullopt, kPassword)));
    // B imported a key for the server: the copy lives in B's key folder.
    ASSERT_TRUE(QDir().mkpath(b.keyFolder()));
    const QString copy = b.keyFolder() + QStringLiteral("/imported-id_ed25519");
    {
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("-----BEGIN OPENSSH PRIVATE KEY-----\n");
    }
    ASSERT_TRUE(PrivateKeyFile::isImportedCopy(copy, b.keyFolder()));
    ServerModel keyed = testServer(kServerId, "Keyed", "keyed.example.net");
    keyed.authMethod = AuthMethod::privateKey;
    keyed.privateKeyPath = copy;
    runTask(b.servers()->addServer(keyed, QString("kp"), QString("pw")));
    ASSERT_EQ(credentialsFor(b, kServerId).keyPassphrase, QString("kp"));

    AccountDevice a(proxy.baseUrl());
    ASSERT_TRUE(runTask(a.auth()->login(email, kPassword)));
    ASSERT_EQ(a.savedServers().size(), 1);
    runTask(a.servers()->removeServer(kServerId));

    const SyncResult run = runTask(b.auth()->syncNow());
    ASSERT_TRUE(run.success) << run.error.value_or("").toStdString();
    EXPECT_TRUE(b.savedServers().isEmpty());
    EXPECT_EQ(b.password(kServerId), std::nullopt);
    EXPECT_EQ(runTask(b.keychain->getKeyPassphrase(kServerId)), std::nullopt);
    EXPECT_EQ(b.container.read(serverConnectionManagerProvider.ref())->state(), std::nullopt);
    EXPECT_FALSE(QFile::exists(copy));
}

// A credential store that takes no secrets; everything else goes through.
class RefusesToStore final : public KeychainService
{
public:
    explicit RefusesToStore(std::shared_ptr<KeychainService> inner) : m_inner(std::move(inner)) {}
    QCoro::Task<bool> storePassword(QString, QString) override { co_return false; }
    QCoro::Task<std::optional<QString>> getPassword(QString id) override { return m_inner->getPassword(id); }
    QCoro::Task<bool> storeKeyPassphrase(QString, QString) override { co_return false; }
    QCoro::Task<std::optional<QString>> getKeyPassphrase(QString id) override
    {
        return m_inner->getKeyPassphrase(id);
    }
    QCoro::Task<bool> deletePassword(QString id) override { return m_inner->deletePassword(id); }
    QCoro::Task<bool> deleteKeyPassphrase(QString id) override { return m_inner->deleteKeyPassphrase(id); }
    QCoro::Task<bool> storeSecrets(QList<Secret>) override { co_return false; }

private:
    std::shared_ptr<KeychainService> m_inner;
};

TEST(HostileAccountService, AStoreThatFailsInsideASyncFailsItAndADeleteThatCannotBeQueuedIsHeard)
{
    RecordingProxy proxy;
    const QString email = AccountServiceEnv::freshEmail("failing");
    AccountDevice a(proxy.baseUrl());
    ASSERT_TRUE(runTask(a.auth()->registerAccount(email, std::nullopt, kPassword)));
    runTask(a.servers()->addServer(testServer(kServerId, "Web", "web.example.net"), std::nullopt,
                                   QString("pw-web")));
    AccountDevice b(proxy.baseUrl());
    ASSERT_TRUE(runTask(b.auth()->login(email, kPassword)));
    ASSERT_TRUE(runTask(b.keychain->deletePassword(kServerId)));

    // The account's password has to be stored here, and cannot be.
    AccountSyncService::Dependencies deps;
    deps.api = b.api;
    deps.repository = b.container.read(serversRepositoryProvider.ref());
    deps.encryption = b.encryption;
    deps.keychain = std::make_shared<RefusesToStore>(b.keychain);
    deps.store = b.store.get();
    deps.clock = b.clock;
    deps.timers = b.timers;
    auto refusing = std::make_shared<AccountSyncService>(std::move(deps));
    const SyncResult run = runTask(refusing->syncServers());
    EXPECT_FALSE(run.success);
    EXPECT_TRUE(run.error.has_value());
    EXPECT_EQ(b.password(kServerId), std::nullopt);

    // Offline, a delete must be queued; when the queue cannot be saved (every
    // save of B's store fails from here on) the caller hears it, and nothing
    // half-kept remains.
    ASSERT_TRUE(QDir().mkpath(b.storeFile() + QStringLiteral(".tmp")));
    b.online = false;
    EXPECT_THROW(runTask(b.servers()->removeServer(kServerId)), SecureStorageError);
    EXPECT_EQ(runTask(b.syncService()->getPendingOperationsCount()), 0);
}

TEST(HostileAccountService, SignOutOfflineLeavesNoSecretOrTokenInTheStoreOrItsBackup)
{
    RecordingProxy proxy;
    AccountDevice a(proxy.baseUrl());
    ASSERT_TRUE(
        runTask(a.auth()->registerAccount(AccountServiceEnv::freshEmail("out"), std::nullopt, kPassword)));
    runTask(a.servers()->addServer(testServer(kServerId, "Web", "web.example.net"), std::nullopt,
                                   QString("pw-web")));
    ServerModel withKey = testServer("1767000000077", "Builds", "build.example.net");
    withKey.authMethod = AuthMethod::privateKey;
    withKey.privateKeyPath = QStringLiteral("/home/ann/.ssh/id_ed25519");
    runTask(a.servers()->addServer(withKey, QString("kp-builds"), std::nullopt));
    ASSERT_EQ(runTask(a.keychain->getKeyPassphrase(withKey.id)), QString("kp-builds"));
    // A saved record this version cannot read, whose password is stored.
    const std::optional<QString> box =
        a.boxes->box(QLatin1String(ServersBox::name)).getString(QLatin1String(ServersBox::listKey));
    ASSERT_TRUE(box.has_value());
    Json list = Json::parse(box->toStdString());
    list.push_back(Json{{"id", "unreadable"}, {"port", "not a number"}});
    a.boxes->box(QLatin1String(ServersBox::name))
        .putString(QLatin1String(ServersBox::listKey), QString::fromStdString(list.dump()));
    ASSERT_TRUE(runTask(a.keychain->storePassword("unreadable", "pw-unreadable")));

    proxy.setDown(true);
    runTask(a.auth()->logout());

    const QStringList gone = {"access_token",
                              "refresh_token",
                              "quorvanth_symmetric_key",
                              KeychainService::passwordKey(kServerId),
                              KeychainService::passwordKey("unreadable"),
                              KeychainService::keyPassphraseKey(withKey.id)};
    for (const QString& path : {a.storeFile(), a.storeFile() + QStringLiteral(".bak")}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(QFile::exists(path));
        QTemporaryDir probe;
        ASSERT_TRUE(QFile::copy(path, probe.filePath(SecureFileStorage::kFileName)));
        SecureFileStorage copy(probe.path(), a.keyring);
        for (const QString& key : gone)
            EXPECT_EQ(runTask(copy.read(key)), std::nullopt) << key.toStdString();
        EXPECT_TRUE(runTask(copy.read("quorvanth_encrypted_sym_key")).has_value()) << "the way back stays";
    }
}

TEST(AccountTokens, TheRotatedRefreshTokenIsKeptAcrossTwoRefreshesInARow)
{
    RecordingProxy proxy;
    AccountDevice a(proxy.baseUrl());
    ASSERT_TRUE(
        runTask(a.auth()->registerAccount(AccountServiceEnv::freshEmail("rotate"), std::nullopt, kPassword)));
    std::set<QString> refreshTokens{*a.stored("refresh_token")};
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        // An access token the service no longer takes forces a refresh.
        runTask(a.store->write("access_token", "expired"));
        runTask(a.api->loadTokens());
        proxy.clear();
        EXPECT_NO_THROW(runTask(a.api->getCurrentUser()));
        int refreshes = 0;
        for (const auto& s : proxy.seen())
            refreshes += s.path() == "/api/auth/refresh" && s.status == 200;
        EXPECT_EQ(refreshes, 1);
        const std::optional<QString> rotated = a.stored("refresh_token");
        ASSERT_TRUE(rotated.has_value());
        EXPECT_TRUE(refreshTokens.insert(*rotated).second) << "a spent refresh token was kept";
    }
    // A restart reads the last pair and the session still holds.
    AccountDevice restarted(proxy.baseUrl(), &a);
    runTask(restarted.api->loadTokens());
    EXPECT_NO_THROW(runTask(restarted.api->getCurrentUser()));
}

} // namespace

namespace {

// The named member of the body of the last request to a path.
std::string lastMember(const RecordingProxy& proxy, const std::string& path, const char* name)
{
    std::string value;
    for (const auto& s : proxy.seen()) {
        if (s.path() == path) {
            const Json body = Json::parse(s.body);
            value = body.contains(name) ? body[name].get<std::string>() : std::string();
        }
    }
    return value;
}

TEST(AccountKeys, ChangingTheKeysOrTheRecoveryKeyProvesTheCurrentPassword)
{
    RecordingProxy proxy;
    const QString email = AccountServiceEnv::freshEmail("prove");
    AccountDevice a(proxy.baseUrl());
    ASSERT_TRUE(runTask(a.auth()->registerAccount(email, std::nullopt, kPassword)));
    const std::string first = lastMember(proxy, "/api/auth/register-e2ee", "auth_hash");
    ASSERT_EQ(first.size(), 44u);

    ASSERT_TRUE(runTask(a.auth()->setupRecoveryKey()).has_value());
    EXPECT_EQ(lastMember(proxy, "/api/auth/setup-recovery-key", "currentAuthHash"), first);

    const QString changed = QStringLiteral("another long password");
    ASSERT_TRUE(runTask(a.auth()->changePassword(kPassword, changed)));
    EXPECT_EQ(lastMember(proxy, "/api/auth/update-e2ee-keys", "currentAuthHash"), first);
    const std::string second = lastMember(proxy, "/api/auth/update-e2ee-keys", "new_auth_hash");
    EXPECT_NE(second, first);
    ASSERT_TRUE(runTask(a.auth()->setupRecoveryKey()).has_value());
    EXPECT_EQ(lastMember(proxy, "/api/auth/setup-recovery-key", "currentAuthHash"), second);

    // A session restored at start-up never saw the password: nothing is sent.
    AccountDevice restarted(proxy.baseUrl(), &a);
    ASSERT_EQ(restarted.auth()->state().status, AuthStatus::authenticated);
    proxy.clear();
    EXPECT_EQ(runTask(restarted.auth()->setupRecoveryKey()), std::nullopt);
    for (const auto& s : proxy.seen())
        EXPECT_NE(s.path(), "/api/auth/setup-recovery-key");
}

} // namespace
