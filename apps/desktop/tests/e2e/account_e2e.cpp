// The account client against the real account service (started by the
// account_service CTest fixture), through a proxy that records the wire.

#include "e2e/account_device.h"

#include "features/auth/services/api_exception.h"
#include "shared/services/crypto_primitives.h"

#include <QDir>
#include <QEventLoop>
#include <QTcpServer>

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

using namespace quorvanth;
using namespace quorvanth::testing;
using Json = nlohmann::ordered_json;

namespace {

// Json is the ordered variant here, so the names come back as they stood in the body and the
// endpoint table can compare their order too. An empty body, as a GET has, gives an empty list
// instead of a parse error.
std::vector<std::string> memberNames(const std::string& body)
{
    std::vector<std::string> names;
    if (body.empty())
        return names;
    const Json parsed = Json::parse(body);
    for (const auto& [key, value] : parsed.items())
        names.push_back(key);
    return names;
}

// 32 random bytes in base64. The endpoint table needs values that differ from each other, not ones
// derived from a password, so a fresh one also serves as a wrong hash.
QString randomHash()
{
    return QString::fromLatin1(crypto::randomBytes(32).toBase64());
}

// A base where nothing listens: every request fails to connect.
QString deadBase()
{
    // Listening without a port number makes the system pick a free one. It must be read before
    // close(), since serverPort() answers 0 once the server no longer listens.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("https://127.0.0.1:%1/api").arg(port);
}

// ---- the endpoint table ----------------------------------------------------

struct Step
{
    // Shown in failure traces, and also compared in the loop to choose a step's extra checks, so a
    // renamed row loses them without any failure.
    const char* name;
    // The closure stays in the table while its coroutine runs. It has to, because a coroutine
    // lambda's captures live in the closure and not in the coroutine's frame.
    std::function<QCoro::Task<void>()> call;
    const char* method;
    const char* path;
    std::vector<std::string> members; // the body's members in order
    // True when the request must carry both Authorization and X-Device-ID; when false, neither may
    // appear.
    bool authenticated;
    int status;             // the service's answer
    const char* error = ""; // the ApiException text, when the call fails
};

// Takes one account through the table from top to bottom. Later rows rest on what earlier ones
// left behind, such as tokens, the pushed record and the current hash, so rows cannot be reordered
// or run alone.
TEST(AccountEndpoints, EveryCallReachesTheRealServiceAsSentAndItsAnswersAreRead)
{
    RecordingProxy proxy;
    AccountDevice device(proxy.baseUrl());
    ApiService& api = *device.api;
    const QString email = AccountServiceEnv::freshEmail("table");
    const QString hash = randomHash();
    const QString recoveryHash = randomHash();
    const QString changedHash = randomHash();
    const QString uuid = QStringLiteral("srv-1");
    // Its uuid is the one the delete row names, and the fetch row compares the whole record with
    // what the service gives back.
    Json record = {{"uuid", "srv-1"},
                   {"name", "One"},
                   {"updated_at", "2026-01-01T00:00:00.000Z"},
                   {"encrypted_data", "blob"}};

    const std::vector<std::string> signIn = {"device_id", "device_name", "platform"};
    // Appends the device members that end the sign-in bodies: with({"email", "auth_hash"}) gives
    // email, auth_hash, device_id, device_name, platform. The parameter is a copy, so each row
    // gets its own list.
    auto with = [&](std::vector<std::string> first) {
        first.insert(first.end(), signIn.begin(), signIn.end());
        return first;
    };
    Json lastAnswer;
    ServersFetchResult fetched;
    bool boolAnswer = false;
    const std::vector<Step> steps = {
        {"register",
         [&]() -> QCoro::Task<void> {
             lastAnswer = co_await api.registerWithE2EE(hash, email, "wrapped-1", "salt", QString("Ann"));
         },
         "POST", "/api/auth/register-e2ee",
         with({"email", "auth_hash", "encrypted_symmetric_key", "key_salt", "name"}), false, 201},
        {"register again",
         [&]() -> QCoro::Task<void> {
             // No name is passed, yet the body is still expected to have the name member.
             co_await api.registerWithE2EE(hash, email, "wrapped-1", "salt", std::nullopt);
         },
         "POST", "/api/auth/register-e2ee",
         with({"email", "auth_hash", "encrypted_symmetric_key", "key_salt", "name"}), false, 409,
         "An account with this email already exists"},
        {"login", [&]() -> QCoro::Task<void> { lastAnswer = co_await api.loginWithE2EE(hash, email); },
         "POST", "/api/auth/login-e2ee", with({"email", "auth_hash"}), false, 200},
        {"me",
         [&]() -> QCoro::Task<void> { lastAnswer = co_await api.getCurrentUser(); },
         "GET",
         "/api/auth/me",
         {},
         true,
         200},
        {"setup recovery key",
         [&]() -> QCoro::Task<void> { co_await api.setupRecoveryKey(recoveryHash, "recovery-blob", hash); },
         "POST",
         "/api/auth/setup-recovery-key",
         {"recovery_key_hash", "recovery_encrypted_vault_key", "currentAuthHash"},
         true,
         200},
        {"recovery vault key",
         [&]() -> QCoro::Task<void> { lastAnswer = co_await api.getRecoveryVaultKey(email, recoveryHash); },
         "POST",
         "/api/auth/get-recovery-vault-key",
         {"email", "recovery_key_hash"},
         false,
         200},
        {"push",
         [&]() -> QCoro::Task<void> { co_await api.pushServers(std::vector<Json>(1, record)); },
         "POST",
         "/api/sync/servers",
         {"servers", "device_id"},
         true,
         200},
        {"fetch",
         [&]() -> QCoro::Task<void> { fetched = co_await api.fetchServers(); },
         "GET",
         "/api/sync/servers",
         {},
         true,
         200},
        {"delete",
         [&]() -> QCoro::Task<void> { boolAnswer = co_await api.deleteServer(uuid); },
         "POST",
         "/api/sync/delete",
         {"uuid", "device_id"},
         true,
         200},
        {"update keys",
         [&]() -> QCoro::Task<void> { co_await api.updateE2EEKeys(changedHash, "wrapped-2", hash); },
         "POST",
         "/api/auth/update-e2ee-keys",
         {"new_auth_hash", "new_encrypted_symmetric_key", "currentAuthHash"},
         true,
         200},
        {"forgot password",
         [&]() -> QCoro::Task<void> { co_await api.requestPasswordReset(email); },
         "POST",
         "/api/email/forgot-password",
         {"email"},
         false,
         200},
        {"reset-login unmarked",
         [&]() -> QCoro::Task<void> {
             // Nothing has marked this account for a reset, so the service refuses and the keys
             // from the update row stay in force.
             co_await api.resetLogin(email, kPassword, changedHash, "wrapped-3", "salt");
         },
         "POST", "/api/auth/reset-login",
         with({"email", "password", "auth_hash", "encrypted_symmetric_key", "key_salt"}), false, 409,
         "This account does not need a key reset"},
        {"recover",
         [&]() -> QCoro::Task<void> {
             // The update row had replaced the sign-in hash with changedHash; recovery is allowed
             // by the recovery hash and sets the first hash again.
             lastAnswer = co_await api.recoverWithKey(email, recoveryHash, hash, "wrapped-4", "salt");
         },
         "POST", "/api/auth/recover-with-key",
         with({"email", "recovery_key_hash", "new_auth_hash", "new_encrypted_sym_key", "key_salt"}), false,
         200},
        {"delete account, wrong password",
         [&]() -> QCoro::Task<void> {
             // The delete row left this true. The call below throws before its result is assigned,
             // so a value still false afterwards shows that no success was reported.
             boolAnswer = false;
             boolAnswer = co_await api.deleteAccount(randomHash());
         },
         "POST",
         "/api/profile/delete",
         {"password"},
         true,
         403,
         "Incorrect password"},
        {"logout",
         [&]() -> QCoro::Task<void> { co_await api.logout(); },
         "POST",
         "/api/auth/logout",
         {"refresh_token"},
         true,
         200},
        {"me, signed out",
         [&]() -> QCoro::Task<void> { co_await api.getCurrentUser(); },
         "GET",
         "/api/auth/me",
         {},
         false,
         401,
         "Invalid or expired access token"},
        {"login, wrong password",
         [&]() -> QCoro::Task<void> { co_await api.loginWithE2EE(randomHash(), email); }, "POST",
         "/api/auth/login-e2ee", with({"email", "auth_hash"}), false, 401, "Invalid email or password"},
    };

    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Leaves only this step's traffic in the record, which the single-request check below
        // relies on.
        proxy.clear();
        std::string error;
        int errorStatus = 0;
        try {
            // Only ApiException is caught: an exception of another type escapes the loop and fails
            // the test.
            runTask(step.call());
        } catch (const ApiException& e) {
            error = e.what();
            errorStatus = e.statusCode();
        }
        // An empty expected text means the call must succeed. The status inside the exception is
        // compared for failing steps alone, while the status on the wire is checked for both
        // kinds.
        EXPECT_EQ(error, step.error);
        if (*step.error) {
            EXPECT_EQ(errorStatus, step.status);
        }
        const auto seen = proxy.seen();
        // Exactly one request per call, so a silent retry or a token refresh behind a 401 would
        // show up as a second one.
        ASSERT_EQ(seen.size(), 1u);
        const auto& s = seen.front();
        EXPECT_EQ(s.method, step.method);
        EXPECT_EQ(s.path(), step.path);
        EXPECT_EQ(s.status, step.status) << s.answer;
        EXPECT_EQ(memberNames(s.body), step.members);
        // Expected on the GET requests too, although they have no body.
        EXPECT_EQ(s.header("content-type"), "application/json");
        EXPECT_EQ(s.header("x-app-version"), "1.2.3+4");
        EXPECT_EQ(s.headers.count("authorization") > 0, step.authenticated);
        EXPECT_EQ(s.headers.count("x-device-id") > 0, step.authenticated);
        if (step.authenticated) {
            // rfind with position 0 can match only at the start, which makes it a prefix test.
            EXPECT_EQ(s.header("authorization").rfind("Bearer ", 0), 0u);
        }
        if (!s.body.empty()) {
            const Json body = Json::parse(s.body);
            if (body.contains("platform")) {
                EXPECT_EQ(body["platform"], "linux");
                EXPECT_EQ(body["device_name"], "Linux");
            }
        }
        // What each caller reads from the answers.
        if (std::string(step.name) == "register" || std::string(step.name) == "login") {
            // Both rows see "wrapped-1", as the login row runs before the update row stores
            // another key.
            EXPECT_EQ(lastAnswer["user"]["email"], email.toStdString());
            EXPECT_EQ(lastAnswer["e2ee"]["encrypted_symmetric_key"], "wrapped-1");
            EXPECT_TRUE(api.accessToken().has_value());
        }
        if (std::string(step.name) == "me") {
            EXPECT_EQ(lastAnswer["email"], email.toStdString());
        }
        if (std::string(step.name) == "recovery vault key") {
            EXPECT_EQ(lastAnswer["data"]["recovery_encrypted_vault_key"], "recovery-blob");
        }
        if (std::string(step.name) == "fetch") {
            // Stops the test here if the list is empty, because the next check indexes it.
            ASSERT_EQ(fetched.servers.size(), 1u);
            // Stored and served back as pushed; the app reads answers without
            // keeping their member order.
            EXPECT_EQ(nlohmann::json::parse(fetched.servers[0].dump()), nlohmann::json::parse(record.dump()));
            EXPECT_TRUE(fetched.timestamp.has_value());
        }
        if (std::string(step.name) == "delete") {
            EXPECT_TRUE(boolAnswer);
        }
        if (std::string(step.name) == "delete account, wrong password") {
            EXPECT_FALSE(boolAnswer);
        }
        if (std::string(step.name) == "logout") {
            // With the token forgotten on the device, the next row goes out without an
            // Authorization header and meets the service's 401.
            EXPECT_FALSE(api.accessToken().has_value());
        }
    }
    // The reset e-mail went to the outbox, not to a mail server.
    EXPECT_FALSE(
        QDir(AccountServiceEnv::get().dataDir + "/outbox").entryList({"*.eml"}, QDir::Files).isEmpty());
}

// ---- end to end ------------------------------------------------------------

// Every request and answer body of every proxy, for what must never travel.
struct WireLog
{
    // Borrowed pointers, so the proxies must outlive the log. It holds no requests itself: they
    // are fetched anew on each query, including those made after the log was built.
    std::vector<const RecordingProxy*> proxies;
    std::vector<RecordingProxy::Seen> all() const
    {
        // Sorted by proxy and then by arrival, so the order says nothing about time between two
        // proxies.
        std::vector<RecordingProxy::Seen> out;
        for (const auto* p : proxies)
            for (auto& s : p->seen())
                out.push_back(s);
        return out;
    }
    // The paths whose request bodies carry `text`.
    std::set<std::string> pathsCarrying(const QString& text) const
    {
        // Looks at request bodies and targets only, not at headers or answers. A hit in a query
        // string is reported under the path without its query.
        std::set<std::string> paths;
        for (const auto& s : all()) {
            if (s.body.find(text.toStdString()) != std::string::npos ||
                s.target.find(text.toStdString()) != std::string::npos)
                paths.insert(s.path());
        }
        return paths;
    }
    // The wider search: it adds the service's answers and the values of request headers, and stops
    // at the first hit.
    bool anywhere(const QString& text) const
    {
        for (const auto& s : all()) {
            for (const std::string* part : {&s.body, &s.answer, &s.target})
                if (part->find(text.toStdString()) != std::string::npos)
                    return true;
            for (const auto& [name, value] : s.headers)
                if (value.find(text.toStdString()) != std::string::npos)
                    return true;
        }
        return false;
    }
};

// Gives the same fixed values on each call, so the test can compare what another device received
// with a freshly built copy instead of keeping the first one.
ServerModel keyServer()
{
    ServerModel s = testServer("1767000000002", "Builds", "build.example.net");
    s.authMethod = AuthMethod::privateKey;
    s.privateKeyPath = QStringLiteral("/home/ann/.ssh/id_ed25519");
    s.port = 2222;
    return s;
}

// Follows one account over five installations: A registers and saves, B signs in, C recovers with
// a new password, D is refused with the old one and E gets in with the new. They share no files or
// keyring, so whatever a later one holds must have come through the service.
TEST(AccountEndToEnd, ServersFollowTheAccountToAnotherDeviceAndThroughRecovery)
{
    RecordingProxy proxyA, proxyB, proxyC, proxyD;
    const QString email = AccountServiceEnv::freshEmail("ann");

    // A registers, saves two servers (pushed at once) and sets up a recovery key.
    AccountDevice a(proxyA.baseUrl());
    auto authA = a.auth();
    EXPECT_EQ(authA->state().status, AuthStatus::unauthenticated);
    ASSERT_TRUE(runTask(authA->registerAccount(email, QString("Ann"), kPassword)))
        << authA->state().error.value_or("").toStdString();
    EXPECT_EQ(authA->state().status, AuthStatus::authenticated);
    EXPECT_EQ(authA->state().email(), email);
    // The second argument is the key passphrase and the third the password. This server gets only
    // a password and the next only a passphrase, so B has to find each under its own kind.
    runTask(a.servers()->addServer(testServer("1767000000001", "Web", "web.example.net"), std::nullopt,
                                   QString("s3cret-one")));
    runTask(a.servers()->addServer(keyServer(), QString("kp-two"), std::nullopt));
    const std::optional<QString> recoveryKey = runTask(authA->setupRecoveryKey());
    // The key is dereferenced for C's recovery and in the wire checks below, so the test cannot go
    // on without it.
    ASSERT_TRUE(recoveryKey.has_value());

    // B signs in elsewhere (typed with blanks and capitals) and gets both
    // servers with their secrets.
    AccountDevice b(proxyB.baseUrl());
    auto authB = b.auth();
    // Succeeds only if the address is trimmed and its case ignored before it is used.
    ASSERT_TRUE(runTask(authB->login("  " + email.toUpper() + " ", kPassword)))
        << authB->state().error.value_or("").toStdString();
    EXPECT_EQ(authB->state().status, AuthStatus::authenticated);
    EXPECT_TRUE(authB->state().lastSyncAt.has_value());
    const QList<ServerModel> onB = b.savedServers();
    ASSERT_EQ(onB.size(), 2);
    // Web is expected first and the key server second, as A saved them; the second is compared as
    // a whole, including port 2222 and the key path.
    EXPECT_EQ(onB[0].host, "web.example.net");
    EXPECT_EQ(onB[1], keyServer());
    EXPECT_EQ(b.password("1767000000001"), QString("s3cret-one"));
    EXPECT_EQ(runTask(b.keychain->getKeyPassphrase("1767000000002")), QString("kp-two"));
    // The list the views watch was reloaded by the sync.
    EXPECT_EQ(b.servers()->state().requireValue().size(), 2);

    // C recovers with the key and a new password, and gets them too.
    AccountDevice c(proxyC.baseUrl());
    auto authC = c.auth();
    // The lower-case form must be accepted too, so the key is read without regard to case.
    ASSERT_TRUE(runTask(authC->recoverWithKey(email, kNewPassword, recoveryKey->toLower())))
        << authC->state().error.value_or("").toStdString();
    EXPECT_EQ(c.savedServers().size(), 2);
    EXPECT_EQ(c.password("1767000000001"), QString("s3cret-one"));

    // The old password is gone; the new one opens the vault anywhere.
    AccountDevice d(proxyD.baseUrl());
    auto authD = d.auth();
    // Recovery replaced the sign-in hash at the service, so the old password now fails like any
    // wrong one.
    EXPECT_FALSE(runTask(authD->login(email, kPassword)));
    EXPECT_EQ(authD->state().error, QString("Invalid email or password"));
    // E is a separate installation but shares D's proxy, so the four proxies in the log below
    // still cover all five devices.
    AccountDevice e(proxyD.baseUrl());
    ASSERT_TRUE(runTask(e.auth()->login(email, kNewPassword)));
    EXPECT_EQ(e.password("1767000000001"), QString("s3cret-one"));

    // On the wire: no password in the clear (there was no key reset), no
    // server secret, no recovery key, and never the key that wraps the vault
    // under the recovery key.
    WireLog wire{{&proxyA, &proxyB, &proxyC, &proxyD}};
    // Guards the checks that follow: with an empty log, each search for something that must be
    // absent would pass.
    EXPECT_GT(wire.all().size(), 10u);
    EXPECT_TRUE(wire.pathsCarrying(kPassword).empty());
    EXPECT_TRUE(wire.pathsCarrying(kNewPassword).empty());
    // The recovery key is looked for as displayed, without its hyphens, and in lower case, since a
    // leak could take any of these forms.
    for (const QString& secret :
         {QString("s3cret-one"), QString("kp-two"), *recoveryKey, QString(*recoveryKey).remove('-'),
          QString(*recoveryKey).remove('-').toLower()})
        EXPECT_FALSE(wire.anywhere(secret)) << secret.toStdString();
    // Without its hyphens the key is hex text. Two values are derived from the same bytes under
    // different labels, "recovery-wrap" and "recovery-id", so the service can know the second
    // without learning the first.
    const QByteArray keyBytes = QByteArray::fromHex(QString(*recoveryKey).remove('-').toLatin1());
    const QByteArray wrapKey = crypto::hkdfSha256(keyBytes, {}, "recovery-wrap", 32);
    // Raw key bytes could not be found in JSON text, so the usual text encodings are searched
    // instead.
    for (const QByteArray& form :
         {wrapKey.toBase64(), wrapKey.toHex(), wrapKey.toBase64(QByteArray::Base64UrlEncoding)})
        EXPECT_FALSE(wire.anywhere(QString::fromLatin1(form)));
    // The lookup hash is what the service sees instead.
    const QString lookup =
        QString::fromLatin1(crypto::hkdfSha256(keyBytes, {}, "recovery-id", 32).toBase64());
    // The sets must match exactly, so an extra path fails as well as a missing one. The hits also
    // show that the derivation here agrees with the client's.
    EXPECT_EQ(wire.pathsCarrying(lookup),
              (std::set<std::string>{"/api/auth/setup-recovery-key", "/api/auth/get-recovery-vault-key",
                                     "/api/auth/recover-with-key"}));
}

// Takes an account through a forced key reset: B's sign-in replaces the vault key, which leaves
// A's stored record unreadable until A signs in again and pushes its own copy under the new key.
TEST(AccountEndToEnd, AnAccountMarkedResetRequiredSignsInWithANewVaultKey)
{
    RecordingProxy proxyA, proxyB, proxyF;
    const QString email = AccountServiceEnv::freshEmail("reset");
    AccountDevice a(proxyA.baseUrl());
    auto authA = a.auth();
    ASSERT_TRUE(runTask(authA->registerAccount(email, std::nullopt, kPassword)));
    runTask(a.servers()->addServer(testServer("1767000000009", "Kept", "kept.example.net"), std::nullopt,
                                   QString("kept-pw")));

    // Runs the service's admin program and waits for it to end, so the mark is set before B sends
    // its first request.
    ASSERT_TRUE(AccountServiceEnv::get().markResetRequired(email));

    // B meets 409 E2EE_RESET_REQUIRED and takes the reset road: signed in
    // with a new vault key; A's records (under the old key) do not open.
    AccountDevice b(proxyB.baseUrl());
    auto authB = b.auth();
    ASSERT_TRUE(runTask(authB->login(email, kPassword))) << authB->state().error.value_or("").toStdString();
    EXPECT_EQ(authB->state().status, AuthStatus::authenticated);
    EXPECT_TRUE(b.savedServers().isEmpty());
    const auto seenB = proxyB.seen();
    // The size is asserted first because the next lines index two entries. More may follow, as a
    // sign-in also syncs.
    ASSERT_GE(seenB.size(), 2u);
    EXPECT_EQ(seenB[0].path(), "/api/auth/login-e2ee");
    EXPECT_EQ(seenB[0].status, 409);
    EXPECT_EQ(seenB[1].path(), "/api/auth/reset-login");
    EXPECT_EQ(seenB[1].status, 200);
    EXPECT_TRUE(b.encryption->isUnlocked());

    // The password itself travels in the reset-login body and nowhere else.
    WireLog wire{{&proxyA, &proxyB}};
    // Compared as a whole set: a second path carrying the password would fail, and so would a
    // reset-login body without it.
    EXPECT_EQ(wire.pathsCarrying(kPassword), (std::set<std::string>{"/api/auth/reset-login"}));

    // A signs in again (same user: its server stays), opens the new key and
    // pushes its server under it; a fresh device then gets it with its password.
    ASSERT_TRUE(runTask(authA->login(email, kPassword))) << authA->state().error.value_or("").toStdString();
    // A's server survives because the same user signs in again; a different user's sign-in would
    // have cleared the device.
    EXPECT_EQ(a.savedServers().size(), 1);
    AccountDevice f(proxyF.baseUrl());
    ASSERT_TRUE(runTask(f.auth()->login(email, kPassword)));
    // F starts empty, so this server can only have come from the account, where A has put it back
    // under the new key.
    ASSERT_EQ(f.savedServers().size(), 1);
    EXPECT_EQ(f.password("1767000000009"), QString("kept-pw"));
}

// ---- sign-in states ----------------------------------------------------------

class AuthStates : public ::testing::Test
{
protected:
    // A fixture member outlives the devices that a test creates as locals, so none of them is left
    // with a proxy that is already gone.
    RecordingProxy proxy;
    // googletest builds a new fixture object for each test, so each test gets an address of its
    // own.
    QString email = AccountServiceEnv::freshEmail("state");

    // A device signed up with one saved server.
    std::unique_ptr<AccountDevice> signedUp()
    {
        // Held by pointer, because the provider callbacks set up in the device's constructor
        // capture its address and the device must not move.
        auto device = std::make_unique<AccountDevice>(proxy.baseUrl());
        auto auth = device->auth();
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        // The device is returned even when signing up failed.
        EXPECT_TRUE(runTask(auth->registerAccount(email, std::nullopt, kPassword)));
        runTask(device->servers()->addServer(testServer("1767000000001", "Web", "web.example.net"),
                                             std::nullopt, QString("pw-1")));
        return device;
    }
};

// Each scope starts an installation on different stored content and reads the state after auth()
// has waited for the restore. The last three share one signed-up device, and the scope that ends
// its session must stay last.
TEST_F(AuthStates, StartUpEndsByWhatTheStoreAndTheServiceSay)
{
    {
        SCOPED_TRACE("nothing stored");
        AccountDevice fresh(proxy.baseUrl());
        EXPECT_EQ(fresh.auth()->state(), AuthState::signedOut());
    }
    {
        SCOPED_TRACE("tokens without a vault key");
        AccountDevice device(proxy.baseUrl());
        // Written straight to the store to get a state with tokens but no vault key. Start-up must
        // drop such tokens, so the device does not come up half signed in.
        runTask(device.store->write("access_token", "at"));
        runTask(device.store->write("refresh_token", "rt"));
        AccountDevice restarted(proxy.baseUrl(), &device);
        EXPECT_EQ(restarted.auth()->state().status, AuthStatus::unauthenticated);
        EXPECT_EQ(restarted.stored("access_token"), std::nullopt);
        EXPECT_EQ(restarted.stored("refresh_token"), std::nullopt);
    }
    auto device = signedUp();
    // Kept from before the restarts, so the next scope can show that a later sync has run.
    const auto firstSync = device->auth()->state().lastSyncAt;
    {
        SCOPED_TRACE("a saved session with the service up");
        AccountDevice restarted(proxy.baseUrl(), device.get());
        auto auth = restarted.auth();
        EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
        EXPECT_FALSE(auth->state().isOffline);
        EXPECT_EQ(auth->state().email(), email);
        ASSERT_TRUE(auth->state().user.has_value());
        EXPECT_TRUE(auth->state().user->contains("id")); // the service's own user object
        ASSERT_TRUE(auth->state().lastSyncAt.has_value());
        EXPECT_TRUE(firstSync->isBefore(*auth->state().lastSyncAt)); // the start-up sync ran
        EXPECT_TRUE(restarted.syncService()->isPeriodicSyncRunning());
    }
    {
        SCOPED_TRACE("a saved session with the service unreachable");
        AccountDevice restarted(deadBase(), device.get());
        auto auth = restarted.auth();
        EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
        // No answer from the service is not a refusal: the user stays signed in and is only marked
        // offline.
        EXPECT_TRUE(auth->state().isOffline);
        EXPECT_EQ(auth->state().email(), email); // the last e-mail stands in for the user
        EXPECT_FALSE(auth->state().isSyncing);
        EXPECT_TRUE(restarted.syncService()->isPeriodicSyncRunning()); // start-up sync skipped, timer on
    }
    {
        SCOPED_TRACE("a session the service ended");
        runTask(device->api->logout()); // ends the session and forgets its tokens
        AccountDevice restarted(proxy.baseUrl(), device.get());
        // Puts back tokens the service does not accept, so start-up finds a session in the store
        // and learns from the service that it is over.
        runTask(restarted.store->write("access_token", "ended"));
        runTask(restarted.store->write("refresh_token", "ended-too"));
        // Here the service does answer, and its refusal ends the session: the tokens are removed
        // and the vault is locked, unlike in the unreachable case above.
        EXPECT_EQ(restarted.auth()->state(), AuthState::signedOut());
        EXPECT_EQ(restarted.stored("access_token"), std::nullopt);
        EXPECT_FALSE(restarted.encryption->isUnlocked());
    }
}

TEST_F(AuthStates, FailedFlowsSayWhyAndAWrongCurrentPasswordSendsNothing)
{
    auto device = signedUp();
    auto auth = device->auth();

    // Drops the sign-up traffic, so the empty list below speaks of the password change alone.
    proxy.clear();
    EXPECT_FALSE(runTask(auth->changePassword("not the password", kNewPassword)));
    // The false result is the whole answer to a wrong current password: no error text is set and
    // the loading flag is off again.
    EXPECT_EQ(auth->state().error, std::nullopt);
    EXPECT_FALSE(auth->state().isLoading);
    // Nothing was sent, so the current password is checked on the device before the service is
    // asked.
    EXPECT_TRUE(proxy.seen().empty());

    EXPECT_TRUE(runTask(auth->changePassword(kPassword, kNewPassword)))
        << auth->state().error.value_or("").toStdString();
    EXPECT_EQ(auth->state().status, AuthStatus::authenticated);

    AccountDevice other(proxy.baseUrl());
    auto otherAuth = other.auth();
    EXPECT_FALSE(runTask(otherAuth->login(email, kPassword)));
    EXPECT_EQ(otherAuth->state().status, AuthStatus::unauthenticated);
    EXPECT_EQ(otherAuth->state().error, QString("Invalid email or password"));
    // A refused sign-in must leave nothing behind: no token in the store and no open vault.
    EXPECT_EQ(other.stored("access_token"), std::nullopt);
    EXPECT_FALSE(other.encryption->isUnlocked());
    otherAuth->clearError();
    EXPECT_EQ(otherAuth->state().error, std::nullopt);

    AccountDevice third(proxy.baseUrl());
    EXPECT_TRUE(runTask(third.auth()->login(email, kNewPassword)));
    // This password was saved before the change and still opens with the new one, so changing the
    // password does not cost the account its records.
    EXPECT_EQ(third.password("1767000000001"), QString("pw-1"));

    AccountDevice fourth(proxy.baseUrl());
    auto fourthAuth = fourth.auth();
    EXPECT_FALSE(runTask(fourthAuth->registerAccount(email, std::nullopt, kPassword)));
    EXPECT_EQ(fourthAuth->state().error, QString("An account with this email already exists"));
    // "1234" is not a valid recovery key. The error has the exception's name in front because it
    // arises in the encryption code and not in the service's answer.
    EXPECT_FALSE(runTask(fourthAuth->recoverWithKey(email, kNewPassword, "1234")));
    EXPECT_EQ(fourthAuth->state().error, QString("EncryptionException: Invalid recovery key"));
    EXPECT_FALSE(runTask(fourthAuth->login("ab@c.d", kPassword)));
    EXPECT_EQ(fourthAuth->state().error, QString("EncryptionException: E-mail address too short"));

    AccountDevice offline(deadBase());
    // Answers true even with nothing listening, so the result does not tell whether an e-mail was
    // sent.
    EXPECT_TRUE(runTask(offline.auth()->requestPasswordReset(email)));
}

TEST_F(AuthStates, SignOutClearsTheDeviceButKeepsTheWayBack)
{
    auto device = signedUp();
    auto auth = device->auth();
    // The sync service asks for this flag on each check, so it takes effect at once, although the
    // proxy is still up.
    device->online = false; // a change waits in the queue
    runTask(device->servers()->addServer(testServer("1767000000005", "Queued", "q.example.net")));
    EXPECT_EQ(runTask(device->syncService()->getPendingOperationsCount()), 1);

    // The device still counts as offline here. Signing out drops the waiting change, as the count
    // of 0 below shows.
    runTask(auth->logout());
    EXPECT_EQ(auth->state(), AuthState::signedOut());
    EXPECT_FALSE(isLoggedIn(device->container));
    EXPECT_TRUE(device->savedServers().isEmpty());
    EXPECT_TRUE(device->servers()->state().requireValue().isEmpty());
    EXPECT_EQ(device->password("1767000000001"), std::nullopt);
    EXPECT_EQ(runTask(device->syncService()->getPendingOperationsCount()), 0);
    EXPECT_FALSE(device->syncService()->isPeriodicSyncRunning());
    EXPECT_EQ(device->stored("access_token"), std::nullopt);
    // The e-mail address and the encrypted vault key stay for the next sign-in, while the plain
    // key must go, or the vault could be opened without the password.
    EXPECT_EQ(device->stored("last_user_email"), email);
    EXPECT_TRUE(device->stored("quorvanth_encrypted_sym_key").has_value());
    EXPECT_EQ(device->stored("quorvanth_symmetric_key"), std::nullopt); // locked

    // Signing in again brings the servers back from the account.
    device->online = true;
    EXPECT_TRUE(runTask(auth->login(email, kPassword)));
    // One server and not two: the change queued while offline was dropped at sign-out and never
    // reached the account.
    EXPECT_EQ(device->savedServers().size(), 1);
    EXPECT_EQ(device->password("1767000000001"), QString("pw-1"));
}

TEST_F(AuthStates, AnotherUsersSignInClearsTheDeviceTheSameUserMerges)
{
    // A server saved before the first sign-in joins the account.
    AccountDevice device(proxy.baseUrl());
    auto auth = device.auth();
    runTask(device.servers()->addServer(testServer("1767000000007", "Local", "local.example.net"),
                                        std::nullopt, QString("local-pw")));
    ASSERT_TRUE(runTask(auth->registerAccount(email, std::nullopt, kPassword)));
    // Registering on a device that nobody was signed in to before must not clear it.
    EXPECT_EQ(device.savedServers().size(), 1);

    const QString other = AccountServiceEnv::freshEmail("other");
    {
        // The second account is filled from a separate installation, so finding its server on the
        // first device proves that it was downloaded.
        AccountDevice elsewhere(proxy.baseUrl());
        ASSERT_TRUE(runTask(elsewhere.auth()->registerAccount(other, std::nullopt, kPassword)));
        runTask(elsewhere.servers()->addServer(testServer("1767000000008", "Theirs", "theirs.example.net")));
    }
    // There is no sign-out in between, so the sign-in itself has to notice the change of user and
    // clear the device.
    ASSERT_TRUE(runTask(auth->login(other, kPassword)));
    QStringList ids;
    for (const auto& s : device.savedServers())
        ids << s.id;
    EXPECT_EQ(ids, QStringList{"1767000000008"});
    // The first user's password must go together with the server entry, or it would stay in the
    // keychain for the next user.
    EXPECT_EQ(device.password("1767000000007"), std::nullopt);

    // The same user again keeps what is here and merges the account's list.
    runTask(device.servers()->addServer(testServer("1767000000010", "Mine too", "mine.example.net")));
    // The address in capitals is still the same user. Were case to count, this sign-in would clear
    // the device and lose the server just added.
    ASSERT_TRUE(runTask(auth->login(other.toUpper(), kPassword)));
    // The two are "Theirs", from the account, and "Mine too", added here.
    EXPECT_EQ(device.savedServers().size(), 2);
}

TEST_F(AuthStates, DeletingTheAccountNeedsThePasswordAndThenSignsOut)
{
    auto device = signedUp();
    auto auth = device->auth();
    // The one refusal the user can mend is told apart from other failures.
    EXPECT_THROW(runTask(auth->deleteAccount("wrong password")), IncorrectPasswordException);
    // The refused attempt must change nothing: still signed in, with the server in place.
    EXPECT_EQ(auth->state().status, AuthStatus::authenticated);
    EXPECT_EQ(device->savedServers().size(), 1);

    EXPECT_TRUE(runTask(auth->deleteAccount(kPassword)));
    EXPECT_EQ(auth->state(), AuthState::signedOut());
    EXPECT_TRUE(device->savedServers().isEmpty());
    // Deletion goes further than signing out, which keeps the encrypted vault key: with the
    // account gone there is nothing left for it to open.
    EXPECT_EQ(device->stored("quorvanth_encrypted_sym_key"), std::nullopt);
    AccountDevice other(proxy.baseUrl());
    EXPECT_FALSE(runTask(other.auth()->login(email, kPassword)));
}

TEST_F(AuthStates, ADeletedAccountIsReportedDeletedEvenWhenTheLocalCleanUpFails)
{
    auto device = signedUp();
    // A second notifier over the same device, whose local clean-up fails.
    AuthNotifier::Dependencies deps;
    // Uses the device's own API client, sync and encryption, so this notifier restores the saved
    // session from the same store and comes up signed in.
    deps.api = device->api;
    deps.sync = device->syncService();
    deps.encryption = device->encryption;
    deps.clearLocalServers = []() -> QCoro::Task<void> {
        throw std::runtime_error("the servers box cannot be written");
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of arriving through the awaited task.
        co_return;
    };
    deps.reloadServers = [] {};
    deps.disconnectCurrent = []() -> QCoro::Task<void> {
        throw std::runtime_error("the engine is gone");
        co_return;
    };
    deps.autoSyncOnStartup = [] { return false; };
    deps.syncIntervalMinutes = [] { return 5; };
    AuthNotifier auth(std::move(deps));
    // The state is settled only when the start-up restore has ended; deleting earlier would run
    // against a session not yet restored.
    runTask([](QFuture<void> f) -> QCoro::Task<void> { co_await f; }(auth.initialized()));
    ASSERT_EQ(auth.state().status, AuthStatus::authenticated);

    // True although both clean-up callbacks throw. The account is already gone at the service, and
    // answering false would tell the user that it still exists.
    EXPECT_TRUE(runTask(auth.deleteAccount(kPassword)));
    EXPECT_EQ(auth.state(), AuthState::signedOut());
    AccountDevice other(proxy.baseUrl());
    EXPECT_FALSE(runTask(other.auth()->login(email, kPassword)));
}

TEST_F(AuthStates, ARestoredSessionSetsUpARecoveryKeyWithThePasswordAskedForAgain)
{
    auto first = signedUp();
    // Right after signing up the notifier can still prove the password, which the restarted one
    // below cannot.
    ASSERT_TRUE(first->auth()->knowsSessionPassword());
    // A restart: the session comes back from the store, its sign-in proof does not.
    AccountDevice restarted(proxy.baseUrl(), first.get());
    auto auth = restarted.auth();
    ASSERT_EQ(auth->state().status, AuthStatus::authenticated);
    EXPECT_FALSE(auth->knowsSessionPassword());
    // Without that proof no key is made; the empty answer is the caller's cue to ask for the
    // password.
    EXPECT_EQ(runTask(auth->setupRecoveryKey()), std::nullopt);

    proxy.clear();
    EXPECT_EQ(runTask(auth->setupRecoveryKeyWithPassword("wrong password")), std::nullopt);
    const std::optional<QString> key = runTask(auth->setupRecoveryKeyWithPassword(kPassword));
    ASSERT_TRUE(key.has_value());
    EXPECT_FALSE(auth->knowsSessionPassword()) << "the proof is not kept";
    // The record was cleared after signing up, so it holds just the two set-up attempts, the
    // refused one and the one that worked.
    for (const RecordingProxy::Seen& seen : proxy.seen())
        EXPECT_EQ(seen.body.find(kPassword.toStdString()), std::string::npos) << "the password is never sent";

    // The key works: it recovers the account with a new password.
    AccountDevice elsewhere(proxy.baseUrl());
    // This installation shares neither files nor keyring with the first, so the recovery key alone
    // has to open the account.
    EXPECT_TRUE(runTask(elsewhere.auth()->recoverWithKey(email, "a new long password", *key)))
        << elsewhere.auth()->state().error.value_or(QString()).toStdString();
}

// ---- the sync's own rules -----------------------------------------------------

// The device's credential store, except that one server's secrets cannot be read.
class UnreadableFor final : public KeychainService
{
public:
    // Wraps the given service and passes each call on, except that readPassword throws for the one
    // id.
    UnreadableFor(std::shared_ptr<KeychainService> inner, QString id)
        : m_inner(std::move(inner)), m_id(std::move(id))
    {
    }
    QCoro::Task<bool> storePassword(QString id, QString v) override { return m_inner->storePassword(id, v); }
    // Still answers for the chosen id: only the read form fails, so the failure reaches code that
    // uses readPassword and no other.
    QCoro::Task<std::optional<QString>> getPassword(QString id) override { return m_inner->getPassword(id); }
    QCoro::Task<bool> storeKeyPassphrase(QString id, QString v) override
    {
        return m_inner->storeKeyPassphrase(id, v);
    }
    QCoro::Task<std::optional<QString>> getKeyPassphrase(QString id) override
    {
        return m_inner->getKeyPassphrase(id);
    }
    QCoro::Task<bool> deletePassword(QString id) override { return m_inner->deletePassword(id); }
    QCoro::Task<bool> deleteKeyPassphrase(QString id) override { return m_inner->deleteKeyPassphrase(id); }
    QCoro::Task<std::optional<QString>> readPassword(QString id) override
    {
        // Throws instead of answering nullopt, so a store that cannot be read is not mistaken for
        // a server without a password.
        if (id == m_id)
            throw SecureStorageError("the store cannot be read");
        return m_inner->readPassword(id);
    }
    QCoro::Task<std::optional<QString>> readKeyPassphrase(QString id) override
    {
        return m_inner->readKeyPassphrase(id);
    }

private:
    std::shared_ptr<KeychainService> m_inner;
    QString m_id;
};

// Gathers the ids from all pushes recorded since the proxy was last cleared, in the order sent. A
// server pushed twice is listed twice.
std::vector<std::string> pushedIds(const RecordingProxy& proxy)
{
    std::vector<std::string> ids;
    for (const auto& s : proxy.seen()) {
        if (s.method == "POST" && s.path() == "/api/sync/servers") {
            const Json body = Json::parse(s.body);
            for (const Json& record : body["servers"])
                ids.push_back(record["uuid"]);
        }
    }
    return ids;
}

// Both devices start with the same servers and passwords. The later updatedAt then decides which
// copy survives a sync, and the password must follow that copy in both directions.
TEST(AccountSync, SecretsFollowTheVersionKeptAndAnUnreadableSecretIsNeverSent)
{
    RecordingProxy proxy;
    const QString email = AccountServiceEnv::freshEmail("sync");
    AccountDevice a(proxy.baseUrl());
    ASSERT_TRUE(runTask(a.auth()->registerAccount(email, std::nullopt, kPassword)));
    ServerModel web = testServer("1767000000001", "Web", "web.example.net");
    runTask(a.servers()->addServer(web, std::nullopt, QString("old-pw")));
    runTask(a.servers()->addServer(testServer("1767000000002", "Db", "db.example.net"), std::nullopt,
                                   QString("db-pw")));

    AccountDevice b(proxy.baseUrl());
    ASSERT_TRUE(runTask(b.auth()->login(email, kPassword)));
    ASSERT_EQ(b.password("1767000000001"), QString("old-pw"));

    // B's copy changed here without reaching the account (saved straight to
    // the repository, nothing queued): it is newer than the account's, so the
    // account's older password must not overwrite it.
    ServerModel changed = b.savedServers()[0];
    // One minute past the stored time makes B's copy the newer one; the flag keeps the new time in
    // UTC, as a local one would be unequal even at the same moment.
    changed.updatedAt =
        Timestamp::fromMillisecondsSinceEpoch(changed.updatedAt->millisecondsSinceEpoch() + 60000, true);
    ASSERT_TRUE(runTask(b.keychain->storePassword(changed.id, "new-pw")));
    runTask(b.container.read(serversRepositoryProvider.ref())->saveServer(changed));
    const SyncResult run = runTask(b.auth()->syncNow());
    EXPECT_TRUE(run.success) << run.error.value_or("").toStdString();
    EXPECT_EQ(b.password("1767000000001"), QString("new-pw"));
    EXPECT_EQ(b.auth()->state().pendingOperations, 0);

    // A's older copy loses to the account's newer one, secrets included.
    EXPECT_TRUE(runTask(a.auth()->syncNow()).success);
    // "new-pw" was saved only on B, so its arrival here shows that B's sync also pushed the newer
    // copy to the account.
    EXPECT_EQ(a.password("1767000000001"), QString("new-pw"));

    // A store that cannot be read fails the run before anything is pushed,
    // so the account keeps its password.
    AccountSyncService::Dependencies deps;
    // Built on A's own API client, repository and encryption, with only the keychain wrapped to
    // fail for the second server.
    deps.api = a.api;
    deps.repository = a.container.read(serversRepositoryProvider.ref());
    deps.encryption = a.encryption;
    deps.keychain = std::make_shared<UnreadableFor>(a.keychain, "1767000000002");
    deps.store = a.store.get();
    deps.clock = a.clock;
    deps.timers = a.timers;
    auto failing = std::make_shared<AccountSyncService>(std::move(deps));
    // Clears the earlier pushes, so the empty list below covers the failing run alone.
    proxy.clear();
    EXPECT_FALSE(runTask(failing->syncServers()).success);
    // Not even Web is sent, although its password can be read: one unreadable secret stops the
    // whole push.
    EXPECT_TRUE(pushedIds(proxy).empty());
    // Index 1 is "Db", the server whose password cannot be read. Pushing it alone must fail too,
    // and must not leave a queue entry to be sent later without its secret.
    EXPECT_FALSE(runTask(failing->pushServer(a.savedServers()[1])));
    EXPECT_EQ(runTask(failing->getPendingOperationsCount()), 0); // nothing queued either
    AccountDevice c(proxy.baseUrl());
    ASSERT_TRUE(runTask(c.auth()->login(email, kPassword)));
    // A new device still gets the password, so the failed runs did not overwrite the account's
    // record with one lacking it.
    EXPECT_EQ(c.password("1767000000002"), QString("db-pw"));
}

// An account filled to exactly its byte quota is fetched as a little more
// than the quota (the commas and the envelope around the records); a second
// device still reads it whole and syncs.
TEST(AccountSync, AnAccountFullToItsQuotaSyncsOnASecondDevice)
{
    constexpr std::size_t kQuotaBytes = 16 * 1024 * 1024; // the service's default quota
    RecordingProxy proxy;
    const QString email = AccountServiceEnv::freshEmail("full");
    AccountDevice a(proxy.baseUrl());
    ASSERT_TRUE(runTask(a.auth()->registerAccount(email, std::nullopt, kPassword)));
    runTask(a.servers()->addServer(testServer("1767000000001", "Web", "web.example.net"), std::nullopt,
                                   QString("s3cret")));

    // The account keeps each record as the compact text of what was pushed.
    std::size_t used = 0;
    // Measured with the same compact dump as the fillers, so the sum can be held against the quota
    // byte for byte.
    for (const Json& record : runTask(a.api->fetchServers()).servers)
        used += record.dump().size();
    ASSERT_GT(used, 0u);
    // Makes a record whose compact text is `bytes` long. The frame is the record with empty notes,
    // and each 'n' adds one byte as it needs no escaping: filler(-1, 40) has a frame of 31 bytes
    // and nine letters. A request smaller than the frame gives the bare frame.
    const auto filler = [](int index, std::size_t bytes) {
        Json record{{"uuid", "filler-" + std::to_string(index)}, {"notes", ""}};
        const std::size_t frame = record.dump().size();
        record["notes"] = std::string(bytes > frame ? bytes - frame : 0, 'n');
        return record;
    };
    // Sixteen records of 1,000,000 bytes take 16,000,000 of the 16,777,216, and min() cuts the
    // last one to what is left.
    for (int index = 0; used < kQuotaBytes; ++index) {
        const Json record = filler(index, std::min<std::size_t>(1000 * 1000, kQuotaBytes - used));
        ASSERT_TRUE(runTask(a.api->pushServers({record})).errors().empty());
        used += record.dump().size();
    }
    // A last gap smaller than a record's frame would overshoot, so the exact fill is asserted
    // before anything rests on it.
    ASSERT_EQ(used, kQuotaBytes);
    // Full: one more byte is refused.
    EXPECT_EQ(
        [&] {
            // Turns the outcome into a number to compare: the status of the refusal, or 200 when
            // the push went through, which then shows up against the expected 413.
            try {
                runTask(a.api->pushServers({filler(-1, 40)}));
            } catch (const ApiException& e) {
                return e.statusCode();
            }
            return 200;
        }(),
        413);

    AccountDevice b(proxy.baseUrl());
    auto authB = b.auth();
    ASSERT_TRUE(runTask(authB->login(email, kPassword))) << authB->state().error.value_or("").toStdString();
    const SyncResult run = runTask(authB->syncNow());
    EXPECT_TRUE(run.success) << run.error.value_or("").toStdString();
    // The fillers carry no encrypted_data and do not become saved servers, so Web is the only one.
    ASSERT_EQ(b.savedServers().size(), 1);
    EXPECT_EQ(b.password("1767000000001"), QString("s3cret"));
    const auto seen = proxy.seen();
    // Searched from the end, because the proxy also recorded A's fetch from before the account was
    // filled; the last one belongs to B.
    const auto fetch = std::find_if(seen.rbegin(), seen.rend(), [](const RecordingProxy::Seen& s) {
        return s.method == "GET" && s.path() == "/api/sync/servers";
    });
    ASSERT_NE(fetch, seen.rend());
    EXPECT_GT(fetch->answer.size(), kQuotaBytes);
}

TEST(AccountSync, TheQueueKeepsTheLatestChangePerServerAndEmptiesWhenSent)
{
    RecordingProxy proxy;
    const QString email = AccountServiceEnv::freshEmail("queue");
    AccountDevice a(proxy.baseUrl());
    ASSERT_TRUE(runTask(a.auth()->registerAccount(email, std::nullopt, kPassword)));
    auto sync = a.syncService();

    a.online = false;
    ServerModel s = testServer("1767000000003", "First", "one.example.net");
    // Three offline changes to one server follow: an add, an update and a removal. Each must
    // replace the waiting entry, so the queue never holds more than one.
    runTask(a.servers()->addServer(s));
    s.name = "Second";
    runTask(a.servers()->updateServer(s));
    auto queue = runTask(sync->pendingOperations());
    ASSERT_EQ(queue.size(), 1);
    EXPECT_EQ(queue[0].type, SyncOperationType::push);
    ASSERT_TRUE(queue[0].serverData.has_value());
    // The name shows that the update's data replaced the add's and was not just ignored as a
    // duplicate.
    EXPECT_EQ((*queue[0].serverData)["name"], "Second");

    runTask(a.servers()->removeServer(s.id));
    queue = runTask(sync->pendingOperations());
    ASSERT_EQ(queue.size(), 1);
    // The removal takes the place of the waiting push; keeping both would upload a server that is
    // already gone.
    EXPECT_EQ(queue[0].type, SyncOperationType::deleteServer);
    // The queue outlives a restart of the app.
    AccountDevice restarted(proxy.baseUrl(), &a);
    // The restarted device has the same directory and keyring but new objects, so the entry must
    // have been read back from storage.
    EXPECT_EQ(runTask(restarted.syncService()->getPendingOperationsCount()), 1);

    // Offline runs are refused and change nothing; online, the queue goes first.
    const SyncResult refused = runTask(sync->syncServers());
    EXPECT_EQ(refused.errorCode, SyncErrorCode::offline);
    EXPECT_TRUE(refused.isOffline);
    a.online = true;
    // Cleared so that entry 0 below is the first request of this run.
    proxy.clear();
    EXPECT_TRUE(runTask(sync->syncServers()).success);
    ASSERT_FALSE(proxy.seen().empty());
    // The removal is sent although the account never had this server, as the push it replaced
    // never left the device. It goes ahead of the fetch, so the listing already reflects it.
    EXPECT_EQ(proxy.seen()[0].path(), "/api/sync/delete");
    EXPECT_EQ(runTask(sync->getPendingOperationsCount()), 0);
}

TEST(AccountSync, RunsAreRefusedWithoutASessionOrKeyAndOneAtATime)
{
    RecordingProxy proxy;
    AccountDevice a(proxy.baseUrl());
    // Waits for the start-up restore to end, so the refusal below is due to the missing session
    // and not to a restore still under way.
    a.auth();
    auto sync = a.syncService();
    EXPECT_EQ(runTask(sync->syncServers()).errorCode, SyncErrorCode::notLoggedIn);
    const QString email = AccountServiceEnv::freshEmail("refuse");
    ASSERT_TRUE(runTask(a.auth()->registerAccount(email, std::nullopt, kPassword)));
    // Locking drops the vault key but keeps the session, so the refusal now has a different code.
    // Signing in again below opens the vault.
    runTask(a.encryption->lock());
    EXPECT_EQ(runTask(sync->syncServers()).errorCode, SyncErrorCode::vaultLocked);
    EXPECT_FALSE(runTask(sync->pushServer(testServer("1", "x", "x"))));
    ASSERT_TRUE(runTask(a.auth()->login(email, kPassword)));

    // A second run while one is under way is refused, not interleaved.
    auto first = sync->syncServers();
    // A QCoro task starts running when it is called and goes on until it first has to wait, so the
    // run is already under way before anyone awaits it.
    EXPECT_TRUE(sync->isRunning());
    EXPECT_EQ(runTask(sync->syncServers()).errorCode, SyncErrorCode::alreadyRunning);
    // A task can only be moved, not copied. Finishing the first run here shows that the refused
    // one did not disturb it.
    EXPECT_TRUE(runTask(std::move(first)).success);
    EXPECT_FALSE(sync->isRunning());
}

TEST(AccountSync, ThePeriodicSyncRunsOnTheInjectedClockUntilStopped)
{
    RecordingProxy proxy;
    AccountDevice a(proxy.baseUrl());
    ASSERT_TRUE(
        runTask(a.auth()->registerAccount(AccountServiceEnv::freshEmail("timer"), std::nullopt, kPassword)));
    // One ManualClock gives both the time and the timers, so the two cannot drift apart; the count
    // is in microseconds.
    auto clock = std::make_shared<ManualClock>(1'767'000'000'000'000);
    AccountSyncService::Dependencies deps;
    deps.api = a.api;
    deps.repository = a.container.read(serversRepositoryProvider.ref());
    deps.encryption = a.encryption;
    deps.keychain = a.keychain;
    deps.store = a.store.get();
    deps.clock = clock;
    deps.timers = clock;
    auto sync = std::make_shared<AccountSyncService>(std::move(deps));
    // A run fetches the list once, so counting these requests counts the runs. The comparison adds
    // 1 for a match and 0 otherwise.
    auto fetches = [&] {
        int n = 0;
        for (const auto& s : proxy.seen())
            n += s.method == "GET" && s.path() == "/api/sync/servers";
        return n;
    };
    // Advancing the clock only starts a run; its network traffic takes real time. The event loop
    // must turn until the run ends, or the count would be read too early.
    auto waitForRun = [&] {
        QEventLoop loop;
        while (sync->isRunning())
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    };
    // An interval of 0 means no periodic sync, so no timer may be started.
    sync->startPeriodicSync(0);
    EXPECT_FALSE(sync->isPeriodicSyncRunning());
    sync->startPeriodicSync(5);
    // Drops the requests made while registering, so the count starts at zero.
    proxy.clear();
    clock->advance(std::chrono::minutes(4));
    EXPECT_EQ(fetches(), 0);
    // Four minutes plus one reaches the interval of five exactly, which is when the first run
    // falls due.
    clock->advance(std::chrono::minutes(1));
    waitForRun();
    EXPECT_EQ(fetches(), 1);
    clock->advance(std::chrono::minutes(5));
    waitForRun();
    EXPECT_EQ(fetches(), 2);
    sync->stopPeriodicSync();
    // Ten minutes would have been time for two more runs, so an unchanged count shows that
    // stopping cancelled the timer.
    clock->advance(std::chrono::minutes(10));
    EXPECT_FALSE(sync->isRunning());
    EXPECT_EQ(fetches(), 2);
}

} // namespace
