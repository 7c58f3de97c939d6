// The sign-in side of the API: registration, sign-in (with the key-reset and
// recovery-key roads), tokens, the user, key updates and account deletion.
#include "iso_time.h"
#include "service_context.h"
#include "service_log.h"

#include <string>

namespace quorvanth::account {
namespace {

constexpr std::size_t kAuthHashBytes = 32;
constexpr std::size_t kRecoveryKeyHashBytes = 32;
constexpr std::size_t kMaxWrappedKeyBytes = 4096;
constexpr std::size_t kMaxKeySaltBytes = 1024;
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxDeviceFieldBytes = 200;
constexpr std::size_t kMaxTokenBytes = 256;
constexpr std::size_t kMaxPasswordBytes = 4096;

const char* const kBadCredentials = "Invalid email or password";
const char* const kBadRecoveryKey = "Invalid email or recovery key";
const char* const kIncorrectPassword = "Incorrect password";
const char* const kCurrentAuthHash = "currentAuthHash";

DeviceInfo readDevice(const Json& body)
{
    return DeviceInfo{optionalString(body, "device_id", kMaxDeviceFieldBytes),
                      optionalString(body, "device_name", kMaxDeviceFieldBytes),
                      optionalString(body, "platform", kMaxDeviceFieldBytes)};
}

Json userJson(const UserRecord& user)
{
    Json json = Json::object();
    json["id"] = user.publicId;
    json["email"] = user.email;
    json["name"] = user.name ? Json(*user.name) : Json(nullptr);
    json["created_at"] = formatIsoTime(user.createdAt);
    json["has_recovery_key"] = user.recoveryKeyDigest.has_value();
    return json;
}

// What every successful sign-in answers: the tokens, the user, and the
// wrapped vault key the device opens with the password.
Json sessionData(const ServiceContext& context, const UserRecord& user, const IssuedTokens& tokens)
{
    Json data = Json::object();
    data["access_token"] = tokens.accessToken;
    data["refresh_token"] = tokens.refreshToken;
    data["token_type"] = "Bearer";
    data["expires_in"] = context.config.tokens.accessSeconds;
    data["user"] = userJson(user);
    Json e2ee = Json::object();
    e2ee["encrypted_symmetric_key"] = user.encryptedSymmetricKey;
    e2ee["key_salt"] = user.keySalt;
    e2ee["has_recovery_key"] = user.recoveryKeyDigest.has_value();
    data["e2ee"] = e2ee;
    return data;
}

Json tokenData(const ServiceContext& context, const IssuedTokens& tokens)
{
    Json data = Json::object();
    data["access_token"] = tokens.accessToken;
    data["refresh_token"] = tokens.refreshToken;
    data["token_type"] = "Bearer";
    data["expires_in"] = context.config.tokens.accessSeconds;
    return data;
}

std::string signInKey(const std::string& email)
{
    return "sign-in:" + email;
}

std::string recoveryKey(const std::string& email)
{
    return "recovery:" + email;
}

// Checks the authentication hash of the account behind the e-mail, with the
// back-off of that e-mail; an unknown address costs the same time and counts
// the same as a wrong password.
UserRecord verifyCredentials(ServiceContext& context, const httplib::Request& request,
                             const std::string& email, const Bytes& authHash)
{
    const std::string key = signInKey(email);
    context.beginProof(key, request);
    std::optional<UserRecord> user = context.store.userByEmail(email);
    bool valid = false;
    if (user) {
        valid = context.verifier.verify(authHash, user->verifier);
    } else {
        context.verifier.spendEquivalentWork(authHash);
    }
    if (!valid)
        throw ApiError(401, kBadCredentials);
    context.proofAccepted(key, request);
    if (!context.verifier.isCurrent(user->verifier)) {
        // Made with older parameters: made again with the current ones while
        // the secret is at hand. The sign-in does not depend on it.
        try {
            const StoredVerifier fresh = context.verifier.create(authHash);
            if (context.store.replaceVerifier(user->id, user->verifier, fresh))
                user->verifier = fresh;
        } catch (const std::exception& error) {
            logLine(LogLevel::error, std::string("a verifier was not renewed: ") + error.what());
        }
    }
    return *user;
}

// Checks a recovery key hash against the one stored for the e-mail. It is a
// high-entropy value, so a plain digest suffices; the back-off still stops
// anyone walking through addresses.
UserRecord verifyRecoveryKey(ServiceContext& context, const httplib::Request& request,
                             const std::string& email, const Bytes& recoveryKeyHash)
{
    const std::string key = recoveryKey(email);
    context.beginProof(key, request);
    std::optional<UserRecord> user = context.store.userByEmail(email);
    const Bytes digest = sha256(
        std::string_view(reinterpret_cast<const char*>(recoveryKeyHash.data()), recoveryKeyHash.size()));
    if (!user || !user->recoveryKeyDigest || !user->recoveryEncryptedVaultKey ||
        !constantTimeEquals(digest, *user->recoveryKeyDigest))
        throw ApiError(401, kBadRecoveryKey);
    return *user;
}

// What changes how the account is opened (its password, its recovery key)
// needs the password as well as the session: a stolen access token alone
// must not let anyone take the account over. A wrong or missing proof counts
// against the account's sign-in back-off like a wrong password. 403, not
// 401: 401 tells the client its token is bad and sends it refreshing.
void requireCurrentPassword(ServiceContext& context, const httplib::Request& request, const Json& body,
                            const UserRecord& user)
{
    const std::string key = signInKey(user.email);
    context.beginProof(key, request);
    std::optional<Bytes> proof;
    const auto it = body.find(kCurrentAuthHash);
    if (it != body.end() && it->is_string() && it->get_ref<const std::string&>().size() <= 64)
        proof = base64Decode(it->get_ref<const std::string&>());
    if (!proof || proof->size() != kAuthHashBytes || !context.verifier.verify(*proof, user.verifier))
        throw ApiError(403, kIncorrectPassword);
    context.proofAccepted(key, request);
}

UserRecord reloadUser(ServiceContext& context, std::int64_t userId)
{
    std::optional<UserRecord> user = context.store.userById(userId);
    if (!user)
        throw ApiError(401, "Invalid or expired access token");
    return *user;
}

void registerE2ee(ServiceContext& context, const httplib::Request& request, httplib::Response& response)
{
    const Json body = parseJsonObject(request.body);
    NewUser user;
    user.email = requireEmail(body);
    const Bytes authHash = requireBase64(body, "auth_hash", kAuthHashBytes);
    user.encryptedSymmetricKey = requireString(body, "encrypted_symmetric_key", kMaxWrappedKeyBytes);
    user.keySalt = requireString(body, "key_salt", kMaxKeySaltBytes);
    user.name = optionalString(body, "name", kMaxNameBytes);
    const DeviceInfo device = readDevice(body);
    user.verifier = context.verifier.create(authHash);
    const std::optional<std::int64_t> userId = context.store.createUser(user);
    if (!userId)
        throw ApiError(409, "An account with this email already exists");
    const IssuedTokens tokens = context.store.startSession(*userId, device);
    sendData(response, 201, sessionData(context, reloadUser(context, *userId), tokens));
}

void loginE2ee(ServiceContext& context, const httplib::Request& request, httplib::Response& response)
{
    const Json body = parseJsonObject(request.body);
    const std::string email = requireEmail(body);
    const Bytes authHash = requireBase64(body, "auth_hash", kAuthHashBytes);
    const DeviceInfo device = readDevice(body);
    const UserRecord user = verifyCredentials(context, request, email, authHash);
    if (user.resetRequired)
        throw ApiError(409, "E2EE_RESET_REQUIRED");
    const IssuedTokens tokens = context.store.startSession(user.id, device);
    sendData(response, 200, sessionData(context, user, tokens));
}

// The device proves the password with its authentication hash (the same
// password gives the same hash whatever the vault key) and brings new keys.
// The plain password the client also sends is only type-checked: never kept,
// logged or used, and a client that leaves it out is served the same.
void resetLogin(ServiceContext& context, const httplib::Request& request, httplib::Response& response)
{
    const Json body = parseJsonObject(request.body);
    const std::string email = requireEmail(body);
    optionalString(body, "password", kMaxPasswordBytes);
    const Bytes authHash = requireBase64(body, "auth_hash", kAuthHashBytes);
    KeyUpdate update;
    update.encryptedSymmetricKey = requireString(body, "encrypted_symmetric_key", kMaxWrappedKeyBytes);
    update.keySalt = requireString(body, "key_salt", kMaxKeySaltBytes);
    const DeviceInfo device = readDevice(body);
    const UserRecord user = verifyCredentials(context, request, email, authHash);
    // Replacing the vault key of a healthy account would orphan every record
    // encrypted under it.
    if (!user.resetRequired)
        throw ApiError(409, "This account does not need a key reset");
    update.verifier = context.verifier.create(authHash);
    update.clearResetRequired = true;
    update.dropRecovery = true;
    update.endOtherSessions = true;
    context.store.updateKeys(user.id, update);
    const IssuedTokens tokens = context.store.startSession(user.id, device);
    sendData(response, 200, sessionData(context, reloadUser(context, user.id), tokens));
}

void getRecoveryVaultKey(ServiceContext& context, const httplib::Request& request,
                         httplib::Response& response)
{
    const Json body = parseJsonObject(request.body);
    const std::string email = requireEmail(body);
    const Bytes recoveryHash = requireBase64(body, "recovery_key_hash", kRecoveryKeyHashBytes);
    const UserRecord user = verifyRecoveryKey(context, request, email, recoveryHash);
    Json data = Json::object();
    data["recovery_encrypted_vault_key"] = *user.recoveryEncryptedVaultKey;
    sendData(response, 200, data);
}

void recoverWithKey(ServiceContext& context, const httplib::Request& request, httplib::Response& response)
{
    const Json body = parseJsonObject(request.body);
    const std::string email = requireEmail(body);
    const Bytes recoveryHash = requireBase64(body, "recovery_key_hash", kRecoveryKeyHashBytes);
    const Bytes newAuthHash = requireBase64(body, "new_auth_hash", kAuthHashBytes);
    KeyUpdate update;
    update.encryptedSymmetricKey = requireString(body, "new_encrypted_sym_key", kMaxWrappedKeyBytes);
    update.keySalt = requireString(body, "key_salt", kMaxKeySaltBytes);
    const DeviceInfo device = readDevice(body);
    const UserRecord user = verifyRecoveryKey(context, request, email, recoveryHash);
    update.verifier = context.verifier.create(newAuthHash);
    // The recovered vault key is the account's own, so its keys are usable again.
    update.clearResetRequired = true;
    update.endOtherSessions = true;
    context.store.updateKeys(user.id, update);
    context.proofAccepted(recoveryKey(email), request);
    context.proofAccepted(signInKey(email), request);
    const IssuedTokens tokens = context.store.startSession(user.id, device);
    sendData(response, 200, sessionData(context, reloadUser(context, user.id), tokens));
}

// Answers the same whether or not the address has an account, so it cannot
// be used to find out which addresses do.
void forgotPassword(ServiceContext& context, const httplib::Request& request, httplib::Response& response)
{
    const Json body = parseJsonObject(request.body);
    const std::string email = requireEmail(body);
    const std::string key = "reset-mail:" + email;
    context.beginAttempt(context.resetMailLimiter, key);
    if (context.store.userByEmail(email))
        context.outbox.writePasswordResetMail(email);
    Json answer = Json::object();
    answer["success"] = true;
    answer["message"] = "If an account exists for this address, a password reset e-mail has been sent.";
    sendJson(response, 200, answer);
}

void refresh(ServiceContext& context, const httplib::Request& request, httplib::Response& response)
{
    const Json body = parseJsonObject(request.body);
    const std::string token = requireString(body, "refresh_token", kMaxTokenBytes);
    const RefreshOutcome outcome = context.store.refresh(token);
    if (outcome.status != RefreshStatus::Rotated)
        throw ApiError(401, "Invalid or expired refresh token");
    sendData(response, 200, tokenData(context, outcome.tokens));
}

void logout(ServiceContext& context, const httplib::Request& request, httplib::Response& response)
{
    const AuthContext auth = context.requireAuth(request);
    std::optional<std::string> refreshToken;
    if (!request.body.empty())
        refreshToken = optionalString(parseJsonObject(request.body), "refresh_token", kMaxTokenBytes);
    context.store.endSession(auth.sessionId);
    if (refreshToken)
        context.store.endSessionOfRefreshToken(auth.userId, *refreshToken);
    sendSuccess(response);
}

void me(ServiceContext& context, const httplib::Request& request, httplib::Response& response)
{
    const AuthContext auth = context.requireAuth(request);
    sendData(response, 200, userJson(reloadUser(context, auth.userId)));
}

// A change of password on the device: the same vault key under a new wrapping key.
void updateE2eeKeys(ServiceContext& context, const httplib::Request& request, httplib::Response& response)
{
    const AuthContext auth = context.requireAuth(request);
    const Json body = parseJsonObject(request.body);
    const Bytes newAuthHash = requireBase64(body, "new_auth_hash", kAuthHashBytes);
    KeyUpdate update;
    update.encryptedSymmetricKey = requireString(body, "new_encrypted_symmetric_key", kMaxWrappedKeyBytes);
    requireCurrentPassword(context, request, body, reloadUser(context, auth.userId));
    update.verifier = context.verifier.create(newAuthHash);
    update.endOtherSessions = true;
    update.keepSessionId = auth.sessionId;
    context.store.updateKeys(auth.userId, update);
    sendSuccess(response);
}

void setupRecoveryKey(ServiceContext& context, const httplib::Request& request, httplib::Response& response)
{
    const AuthContext auth = context.requireAuth(request);
    const Json body = parseJsonObject(request.body);
    const Bytes recoveryHash = requireBase64(body, "recovery_key_hash", kRecoveryKeyHashBytes);
    const std::string wrapped = requireString(body, "recovery_encrypted_vault_key", kMaxWrappedKeyBytes);
    requireCurrentPassword(context, request, body, reloadUser(context, auth.userId));
    context.store.setRecovery(
        auth.userId,
        sha256(std::string_view(reinterpret_cast<const char*>(recoveryHash.data()), recoveryHash.size())),
        wrapped);
    sendSuccess(response);
}

// Confirmed with the authentication hash of the password. A wrong one is 403,
// not 401: 401 tells the client its token is bad and sends it refreshing.
void deleteAccount(ServiceContext& context, const httplib::Request& request, httplib::Response& response)
{
    const AuthContext auth = context.requireAuth(request);
    const Json body = parseJsonObject(request.body);
    const Bytes authHash = requireBase64(body, "password", kAuthHashBytes);
    const std::string key = "delete:" + std::to_string(auth.userId);
    context.beginProof(key, request);
    const UserRecord user = reloadUser(context, auth.userId);
    if (!context.verifier.verify(authHash, user.verifier))
        throw ApiError(403, kIncorrectPassword);
    context.proofAccepted(key, request);
    context.store.deleteUser(user.id);
    sendSuccess(response);
}

using Route = void (*)(ServiceContext&, const httplib::Request&, httplib::Response&);

} // namespace

void registerAuthRoutes(httplib::Server& server, ServiceContext& context)
{
    const std::pair<const char*, Route> posts[] = {
        {"/api/auth/register-e2ee", registerE2ee},
        {"/api/auth/login-e2ee", loginE2ee},
        {"/api/auth/reset-login", resetLogin},
        {"/api/auth/recover-with-key", recoverWithKey},
        {"/api/auth/get-recovery-vault-key", getRecoveryVaultKey},
        {"/api/email/forgot-password", forgotPassword},
        {"/api/auth/refresh", refresh},
        {"/api/auth/logout", logout},
        {"/api/auth/update-e2ee-keys", updateE2eeKeys},
        {"/api/auth/setup-recovery-key", setupRecoveryKey},
        {"/api/profile/delete", deleteAccount},
    };
    for (const auto& [path, route] : posts)
        server.Post(path,
                    context.handler([&context, route](const auto& rq, auto& rs) { route(context, rq, rs); }));
    server.Get("/api/auth/me",
               context.handler([&context](const auto& rq, auto& rs) { me(context, rq, rs); }));
}

} // namespace quorvanth::account
