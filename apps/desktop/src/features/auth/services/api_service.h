#pragma once

#include "core/utils/timestamp.h"
#include "features/auth/services/account_api_config.h"

#include <QByteArray>
#include <QFuture>
#include <QPromise>
#include <QSslConfiguration>
#include <QString>

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace quorvanth {

class Clock;
class SecureFileStorage;
class TimerSource;

enum class RefreshResult
{
    success,
    invalid,
    transient
};

struct ServersFetchResult
{
    std::vector<nlohmann::ordered_json> servers;
    std::optional<Timestamp> timestamp;
};

struct ServersPushResult
{
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    std::optional<Timestamp> timestamp;
    QStringList deleted() const;
    std::vector<nlohmann::ordered_json> errors() const;
};

// The client of the account service: JSON over HTTPS under one base, bearer
// tokens kept in the secure store and refreshed once per 401 (one refresh
// shared by every request that meets it), the device's identity, and a
// sign-in back-off in memory. Every failure is an ApiException or a
// NetworkException.
class ApiService
{
public:
    using Json = nlohmann::ordered_json;

    struct Options
    {
        std::chrono::milliseconds timeout = std::chrono::seconds(20);
        // "<version>+<build>"; no X-App-Version header when empty.
        QString appVersion;
        // The machine's own id as an older client could have stored it as
        // the device id; such an id is replaced.
        std::function<std::optional<QString>()> systemId;
    };

    ApiService(AccountApiConfig config, SecureFileStorage& store, std::shared_ptr<Clock> clock,
               std::shared_ptr<TimerSource> timers, Options options);
    ~ApiService();
    ApiService(const ApiService&) = delete;
    ApiService& operator=(const ApiService&) = delete;

    // Tokens and identity.
    QCoro::Task<void> loadTokens();
    QCoro::Task<void> clearTokens();
    QCoro::Task<RefreshResult> refreshTokens();
    const std::optional<QString>& accessToken() const { return m_accessToken; }
    QCoro::Task<QString> getDeviceId();
    static QString getDeviceName();
    QCoro::Task<void> saveLastUserEmail(QString email);
    QCoro::Task<std::optional<QString>> getLastUserEmail();

    // The endpoints.
    QCoro::Task<Json> loginWithE2EE(QString authHash, QString email);
    QCoro::Task<Json> registerWithE2EE(QString authHash, QString email, QString encryptedSymmetricKey,
                                       QString keySalt, std::optional<QString> name);
    QCoro::Task<Json> resetLogin(QString email, QString password, QString authHash,
                                 QString encryptedSymmetricKey, QString keySalt);
    QCoro::Task<Json> recoverWithKey(QString email, QString recoveryKeyHash, QString newAuthHash,
                                     QString newEncryptedSymKey, QString keySalt);
    QCoro::Task<Json> getRecoveryVaultKey(QString email, QString recoveryKeyHash);
    QCoro::Task<void> requestPasswordReset(QString email);
    QCoro::Task<void> logout();
    QCoro::Task<Json> getCurrentUser();
    // Changing the keys (or the recovery key) proves the current password
    // with its authentication hash, so a session alone cannot replace them.
    QCoro::Task<void> updateE2EEKeys(QString newAuthHash, QString newEncryptedSymmetricKey,
                                     QString currentAuthHash);
    QCoro::Task<void> setupRecoveryKey(QString recoveryKeyHash, QString recoveryEncryptedVaultKey,
                                       QString currentAuthHash);
    // False on a failure, IncorrectPasswordException for a wrong password.
    QCoro::Task<bool> deleteAccount(QString authHash);
    QCoro::Task<ServersFetchResult> fetchServers(std::optional<Timestamp> since = std::nullopt);
    QCoro::Task<ServersPushResult> pushServers(std::vector<Json> servers);
    QCoro::Task<Json> syncServers(std::vector<Json> servers);
    QCoro::Task<bool> deleteServer(QString uuid);

    // The sign-in back-off.
    bool isRateLimited() const;
    int rateLimitRemainingSeconds() const;

    // The request core: the decoded answer object of a path under the base.
    QCoro::Task<Json> request(QByteArray method, QString path, std::optional<Json> body = std::nullopt,
                              bool requireAuth = true, bool isRetry = false);
    // An answer body as the request core reads it: an empty body is an empty
    // object, other JSON than an object is wrapped as "data". Parsed in time
    // linear in its size; text that is no JSON, or whose shape passes the
    // bounds of any answer, is ApiException "Unexpected server response".
    static Json decodeAnswer(int status, const QByteArray& body);

private:
    struct Response
    {
        int status = 0;
        QByteArray body;
    };
    using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

    QCoro::Task<Response> send(QByteArray method, QUrl url, Headers headers, std::optional<QByteArray> body);
    QCoro::Task<RefreshResult> doRefreshTokens();
    QCoro::Task<void> runRefresh(std::shared_ptr<QPromise<RefreshResult>> promise);
    QCoro::Task<QString> loadDeviceId();
    QCoro::Task<void> saveTokens(QString access, QString refresh);
    // The answer's data, once the session tokens it carries are kept.
    QCoro::Task<Json> keepSessionOf(Json answer);
    QCoro::Task<Json> signIn(QString path, Json body, std::vector<int> countedStatuses);
    QUrl urlFor(const QString& path) const;
    std::optional<double> backoffRemaining() const;

    AccountApiConfig m_config;
    SecureFileStorage& m_store;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<TimerSource> m_timers;
    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QSslConfiguration m_ssl;

    std::optional<QString> m_accessToken;
    std::optional<QString> m_refreshToken;
    std::optional<QString> m_deviceId;
    std::optional<QFuture<QString>> m_deviceIdLoading;
    std::optional<QFuture<RefreshResult>> m_refreshInFlight;
    int m_failedSignIns = 0;
    std::optional<qint64> m_lastFailureMicros;
    std::shared_ptr<bool> m_alive;
};

} // namespace quorvanth
