/*
 * Carries the desktop client's calls to the account service over HTTP and keeps the session tokens
 * and the device id in memory and in the secure store. An endpoint method builds a JSON body and
 * hands it to request, which adds the headers, lets send do the exchange, decodes the answer and
 * turns error statuses into ApiException. A 401 on an authenticated call leads to one token
 * refresh, shared by the callers waiting for it, and one resend. Sign-in calls pass through
 * signIn, which slows down repeated failures and stores the new token pair. Stored tokens take
 * effect only once loadTokens has run.
 */
#include "features/auth/services/api_service.h"

#include "core/utils/clock.h"
#include "core/utils/json_limits.h"
#include "features/auth/services/api_exception.h"
#include "features/auth/services/device_identity.h"
#include "shared/services/secure_file_storage.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>

#include <algorithm>
#include <cmath>

namespace quorvanth {
namespace {

// These names are the keys of entries already in users' stores; a renamed key would no longer find
// its saved value.
const QString kAccessToken = QStringLiteral("access_token");
const QString kRefreshToken = QStringLiteral("refresh_token");
const QString kDeviceId = QStringLiteral("device_id");
const QString kLastUserEmail = QStringLiteral("last_user_email");
// The doubling wait reaches this cap at the ninth failure in a row: the eighth gives 256 seconds,
// the ninth would give 512 and gets 300.
constexpr int kMaxBackoffSeconds = 300;
// Bounds on what an answer may be, checked before it is parsed: the client
// must survive any service, a hostile one too. The size is above the largest
// answer the service gives, the fetch of an account full to its quota (16 MiB
// of records with the commas and envelope around them); the service refuses
// a push that would make that answer pass 24 MiB. A deep tree would overflow
// the stack of the recursive copies and dumps that read it; nothing the
// service answers has objects of more than a few dozen members or a list
// longer than an account's records.
constexpr qint64 kMaxAnswerBytes = 24 * 1024 * 1024;
constexpr JsonLimits kAnswerLimits{32, 256, 100'000, std::size_t(kMaxAnswerBytes)};

using Json = nlohmann::ordered_json;

Json text(const QString& value)
{
    return value.toStdString();
}

// A missing value is sent as an explicit null, so the member is still present in the body.
Json textOrNull(const std::optional<QString>& value)
{
    return value ? text(*value) : Json(nullptr);
}

// Absent, null and non-string members all give nullopt, so callers test one condition before they
// use a field of an answer.
std::optional<QString> stringMember(const Json& object, const char* name)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<Timestamp> answerTimestamp(const Json& answer)
{
    const std::optional<QString> value = stringMember(answer, "timestamp");
    return value ? Timestamp::parse(*value) : std::nullopt;
}

// Expects an object, which decodeAnswer guarantees for what request returns; doRefreshTokens
// parses for itself and checks first. An answer without the member gives null, which the callers'
// type checks then reject.
Json dataOf(const Json& answer)
{
    const auto it = answer.find("data");
    return it == answer.end() ? Json(nullptr) : *it;
}

// A string comes out without its JSON quotes, anything else as its JSON text: the number 42
// becomes "42".
QString jsonText(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

// The answer's tree in linear time: parsed into ordered-free objects, then
// copied into this client's order-keeping type (which takes each object's
// members as they come, in key order, without looking them up again).
BoundedJson parseAnswer(const QByteArray& body)
{
    // The view points into body without copying it, so body has to live until the parse returns.
    return parseJsonWithin(std::string_view(body.constData(), size_t(body.size())), kAnswerLimits);
}

} // namespace

QStringList ServersPushResult::deleted() const
{
    QStringList ids;
    if (const auto it = data.find("deleted"); it != data.end() && it->is_array())
        for (const Json& id : *it)
            ids << jsonText(id);
    return ids;
}

// Entries that are not objects are dropped, so the list can be shorter than the array the service
// sent.
std::vector<nlohmann::ordered_json> ServersPushResult::errors() const
{
    std::vector<Json> list;
    if (const auto it = data.find("errors"); it != data.end() && it->is_array())
        for (const Json& error : *it)
            if (error.is_object())
                list.push_back(error);
    return list;
}

ApiService::ApiService(AccountApiConfig config, SecureFileStorage& store, std::shared_ptr<Clock> clock,
                       std::shared_ptr<TimerSource> timers, Options options)
    : m_config(std::move(config)), m_store(store), m_clock(std::move(clock)), m_timers(std::move(timers)),
      m_options(std::move(options)), m_network(std::make_unique<QNetworkAccessManager>()),
      m_ssl(QSslConfiguration::defaultConfiguration()), m_alive(std::make_shared<bool>(true))
{
    // These are added to the system's default authorities and do not replace them.
    if (!m_config.extraCaCertificates.isEmpty())
        m_ssl.addCaCertificates(m_config.extraCaCertificates);
    // A redirect elsewhere must not carry the bearer token with it.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

// Coroutines that hold a copy of this flag may outlive the object; they look at it before they
// write to members after a suspension.
ApiService::~ApiService()
{
    *m_alive = false;
}

// ---- Tokens and identity ----

QCoro::Task<void> ApiService::loadTokens()
{
    m_accessToken = co_await m_store.read(kAccessToken);
    m_refreshToken = co_await m_store.read(kRefreshToken);
}

QCoro::Task<void> ApiService::clearTokens()
{
    // Memory is cleared before the first suspension, so a request started while the store is still
    // saving no longer carries the old token.
    m_accessToken.reset();
    m_refreshToken.reset();
    // Both in one save, which leaves no copy in the store's backup either: a
    // refresh token the service was not told about (signed out offline) is
    // still valid.
    std::function<bool(const QString&)> matches = [](const QString& key) {
        return key == kAccessToken || key == kRefreshToken;
    };
    co_await m_store.purge(std::move(matches));
}

QCoro::Task<void> ApiService::saveTokens(QString access, QString refresh)
{
    // Memory takes the new pair before the store write suspends, so requests made meanwhile
    // already use it.
    m_accessToken = access;
    m_refreshToken = refresh;
    // One rewrite of the store for both.
    QList<QPair<QString, QString>> entries;
    entries.append({kAccessToken, access});
    entries.append({kRefreshToken, refresh});
    co_await m_store.writeMany(std::move(entries));
}

QString ApiService::getDeviceName()
{
    return DeviceIdentity::deviceName();
}

// The first caller starts the loading and later ones wait for the same future. Without that, two
// early requests could both find the store empty and create two different ids.
QCoro::Task<QString> ApiService::getDeviceId()
{
    if (m_deviceId) {
        // A copy: QCoro's co_return moves from any non-const lvalue, members too.
        const QString id = *m_deviceId;
        co_return id;
    }
    // The loading may end before this returns; keep its future first.
    QFuture<QString> loading;
    if (m_deviceIdLoading) {
        loading = *m_deviceIdLoading;
    } else {
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        loading = promise->future();
        // Set before load starts: a QCoro task runs at once, and if it ends without suspending it
        // clears this member, which a later assignment would fill again with a finished future.
        m_deviceIdLoading = loading;
        // The lambda captures nothing and takes parameters instead, since parameters are copied
        // into the coroutine frame while captures would die with the lambda object at the end of
        // this block.
        auto load = [](ApiService* self, std::shared_ptr<QPromise<QString>> p) -> QCoro::Task<void> {
            std::shared_ptr<bool> alive = self->m_alive;
            try {
                const QString id = co_await self->loadDeviceId();
                if (*alive)
                    self->m_deviceId = id;
                p->addResult(id);
            } catch (...) {
                // A failure reaches everyone waiting on the future. Nothing is cached then, so the
                // next call loads again.
                p->setException(std::current_exception());
            }
            if (*alive)
                self->m_deviceIdLoading.reset();
            // Finished last, after the members are settled, so a resumed waiter sees the cached id
            // or a cleared loading slot.
            p->finish();
        };
        load(this, promise);
    }
    co_return co_await loading;
}

// A stored id is kept unless it is empty or equals the system's own id; in those cases a random
// one takes its place. When no system id is available, any non-empty stored id is kept.
QCoro::Task<QString> ApiService::loadDeviceId()
{
    const std::optional<QString> stored = co_await m_store.read(kDeviceId);
    const std::optional<QString> systemId = m_options.systemId ? m_options.systemId() : std::nullopt;
    if (stored && !stored->isEmpty() && stored != systemId)
        co_return *stored;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The id is handed out only after the write completes; if the write throws, the callers get
    // the exception and no id.
    co_await m_store.write(kDeviceId, id);
    co_return id;
}

QCoro::Task<void> ApiService::saveLastUserEmail(QString email)
{
    // Kept under its own key, which clearTokens does not match, so the address is still there
    // after signing out.
    co_await m_store.write(kLastUserEmail, email);
}

QCoro::Task<std::optional<QString>> ApiService::getLastUserEmail()
{
    co_return co_await m_store.read(kLastUserEmail);
}

// ---- Request core ----

QUrl ApiService::urlFor(const QString& path) const
{
    // With a base path of "/v1", "/sync/servers?since=x" gives the path "/v1/sync/servers" and the
    // query "since=x". Callers must percent-encode query values themselves, as fetchServers does.
    QUrl url = m_config.apiBase;
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    // Without a question mark the index is -1, and left(-1) returns the whole string.
    url.setPath(url.path() + path.left(query), QUrl::StrictMode);
    if (query >= 0)
        url.setQuery(path.mid(query + 1), QUrl::StrictMode);
    return url;
}

// Returns whatever HTTP status the service gave, errors included; judging it is left to the
// caller. It throws when no usable answer arrived: NetworkException for a timeout or a failed
// connection, ApiException for a bad configuration or an oversized answer.
QCoro::Task<ApiService::Response> ApiService::send(QByteArray method, QUrl url, Headers headers,
                                                   std::optional<QByteArray> body)
{
    static const QList<QByteArray> supported = {"GET", "POST", "PUT", "DELETE"};
    if (!supported.contains(method))
        throw std::invalid_argument("Unsupported method: " + method.toStdString());
    // A plain ApiException rather than a NetworkException, so doRefreshTokens does not take a bad
    // configuration for a passing network failure.
    if (!m_config.error.isEmpty())
        throw ApiException(m_config.error, 0);

    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (!m_options.appVersion.isEmpty())
        request.setRawHeader("X-App-Version", m_options.appVersion.toUtf8());
    // Bodies are mostly ciphertext, which hardly compresses, and offering
    // "br" made the service compress every answer with brotli at its slowest
    // setting: several times the cost of the rest of a sign-in.
    if (!request.hasRawHeader("Accept-Encoding"))
        request.setRawHeader("Accept-Encoding", "identity");
    request.setSslConfiguration(m_ssl);

    // The guarded pointer turns null if the reply is destroyed, which the two callbacks below
    // check before they abort it.
    QPointer<QNetworkReply> reply = body ? m_network->sendCustomRequest(request, method, *body)
                                         : m_network->sendCustomRequest(request, method);
    // An answer that says or turns out to be larger than the bound is cut
    // off rather than buffered.
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(),
                     [reply, tooLarge](qint64 received, qint64 total) {
                         // The total is -1 while the length is unknown; then only the bytes
                         // received so far can trip the bound.
                         if (received > kMaxAnswerBytes || total > kMaxAnswerBytes) {
                             *tooLarge = true;
                             // Aborting makes the reply finish, which resumes the wait below; the
                             // flag then tells this case from an ordinary failure.
                             if (reply)
                                 reply->abort();
                         }
                     });
    // The whole exchange, not just a quiet connection, is bounded.
    auto timedOut = std::make_shared<bool>(false);
    std::unique_ptr<TimerHandle> deadline = m_timers->singleShot(m_options.timeout, [reply, timedOut]() {
        *timedOut = true;
        if (reply)
            reply->abort();
    });
    // Resumes when the reply finishes, whether it succeeded, failed or was aborted; it does not
    // throw for a failed request.
    co_await reply.data();
    deadline.reset();

    // From here the reply is released on every way out, throws included. It is deleted later, not
    // at once, because this code may be running inside one of the reply's own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply.data(), [](QNetworkReply* r) { r->deleteLater(); });
    // The two flags are checked before the status, since an abort can come after the headers
    // arrived and leave a valid status with only part of the body.
    if (*timedOut)
        throw NetworkException(
            QStringLiteral("the request timed out after %1 seconds")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(m_options.timeout).count()));
    const QVariant status = owned->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The size is measured again on what is buffered, in case no progress signal reported it. An
    // error status is passed on as it is, while a 200 or a missing status is reported as 502.
    if (*tooLarge || owned->bytesAvailable() > kMaxAnswerBytes)
        throw ApiException(QStringLiteral("Unexpected server response (HTTP %1): the answer is too large")
                               .arg(status.isValid() ? status.toInt() : 0),
                           status.isValid() && status.toInt() >= 400 ? status.toInt() : 502);
    // No status means no HTTP answer came at all, for example after a failed name look-up or TLS
    // handshake. Answers such as 404 do have a status and are returned.
    if (!status.isValid())
        throw NetworkException(owned->errorString());
    co_return Response{status.toInt(), owned->readAll()};
}

// Gives an object for every body it accepts, so callers can look up members without checking the
// type. An empty body becomes {}, and a bare list [1,2] becomes {"data":[1,2]}.
ApiService::Json ApiService::decodeAnswer(int status, const QByteArray& body)
{
    if (body.isEmpty())
        return Json::object();
    BoundedJson parsed = parseAnswer(body);
    if (parsed.fault) {
        const QString why =
            *parsed.fault == JsonShapeFault::malformed
                ? QString()
                : QStringLiteral(": it ") + QString::fromUtf8(describeJsonShapeFault(*parsed.fault));
        // An unreadable body under a success status is reported as 502, so the exception never
        // carries a status that reads as success.
        throw ApiException(QStringLiteral("Unexpected server response (HTTP %1)%2").arg(status).arg(why),
                           status >= 400 ? status : 502);
    }
    Json json(std::move(parsed.value));
    if (json.is_object())
        return json;
    return Json{{"data", std::move(json)}};
}

// The path every endpoint takes. It returns the whole decoded object for a status below 400 and
// throws otherwise. isRetry marks the resend after a 401 and keeps it from being repeated.
QCoro::Task<ApiService::Json> ApiService::request(QByteArray method, QString path, std::optional<Json> body,
                                                  bool requireAuth, bool isRetry)
{
    Headers headers{{"Content-Type", "application/json"}};
    std::optional<QString> sentToken;
    if (requireAuth && m_accessToken) {
        // Copied before the wait for the device id, during which another request may replace
        // m_accessToken; the 401 handling has to compare with the token really sent.
        sentToken = m_accessToken;
        const QString deviceId = co_await getDeviceId();
        headers.emplace_back("Authorization", "Bearer " + sentToken->toUtf8());
        headers.emplace_back("X-Device-ID", deviceId.toUtf8());
    }
    std::optional<QByteArray> payload;
    // A body given with GET or DELETE is not sent.
    if (body && method != "GET" && method != "DELETE")
        payload = QByteArray::fromStdString(body->dump());

    const Response response = co_await send(method, urlFor(path), headers, payload);

    if (response.status == 401 && requireAuth && !isRetry) {
        // Another request has already renewed the token. If two calls sent A and the first has
        // refreshed to B, the second finds B here and just resends, sparing a second refresh.
        if (m_accessToken && m_accessToken != sentToken)
            co_return co_await request(method, path, body, requireAuth, true);
        // Without a refresh token the 401 falls through and is thrown with the service's own error
        // text.
        if (m_refreshToken) {
            switch (co_await refreshTokens()) {
            case RefreshResult::success:
                co_return co_await request(method, path, body, requireAuth, true);
            case RefreshResult::invalid:
                throw ApiException(QStringLiteral("Session expired, please sign in again"), 401);
            // The tokens are kept in this case, so a later call can try the refresh again.
            case RefreshResult::transient:
                throw ApiException(QStringLiteral("Could not refresh the session, please retry later"), 503);
            }
        }
    }

    // Decoded before the status is judged, because the error text is in the body. A body that
    // cannot be decoded throws from here.
    Json answer = decodeAnswer(response.status, response.body);
    if (response.status < 400)
        co_return answer;
    const auto error = answer.find("error");
    throw ApiException(error == answer.end() || error->is_null() ? QStringLiteral("Unknown error")
                                                                 : jsonText(*error),
                       response.status);
}

// ---- Refresh ----

QCoro::Task<RefreshResult> ApiService::refreshTokens()
{
    // The refresh may end before this returns; keep its future first.
    QFuture<RefreshResult> inFlight;
    // Joins a refresh already under way. A success replaces both tokens, so a second one running
    // beside it would send a refresh token that is being replaced.
    if (m_refreshInFlight) {
        inFlight = *m_refreshInFlight;
    } else {
        auto promise = std::make_shared<QPromise<RefreshResult>>();
        promise->start();
        inFlight = promise->future();
        // Stored before runRefresh starts, which clears the member when it ends and may end
        // without suspending.
        m_refreshInFlight = inFlight;
        runRefresh(promise);
    }
    co_return co_await inFlight;
}

QCoro::Task<void> ApiService::runRefresh(std::shared_ptr<QPromise<RefreshResult>> promise)
{
    // Copied while the object surely exists, so the check after the wait does not read a destroyed
    // member.
    std::shared_ptr<bool> alive = m_alive;
    try {
        promise->addResult(co_await doRefreshTokens());
    } catch (...) {
        promise->setException(std::current_exception());
    }
    // Cleared before the promise finishes, so a waiter that resumes and needs another refresh
    // starts a new one and does not join the ended one.
    if (*alive)
        m_refreshInFlight.reset();
    promise->finish();
}

QCoro::Task<RefreshResult> ApiService::doRefreshTokens()
{
    if (!m_refreshToken)
        co_return RefreshResult::invalid;
    Headers headers{{"Content-Type", "application/json"}};
    // Uses the id only if it is already loaded; the refresh does not wait for the store.
    if (m_deviceId)
        headers.emplace_back("X-Device-ID", m_deviceId->toUtf8());
    const Json body{{"refresh_token", text(*m_refreshToken)}};
    Response response;
    try {
        // Calls send and not request, so a 401 here is judged below and cannot start another
        // refresh.
        response = co_await send("POST", urlFor(QStringLiteral("/auth/refresh")), headers,
                                 QByteArray::fromStdString(body.dump()));
    } catch (const NetworkException&) {
        co_return RefreshResult::transient;
    }
    if (response.status == 200) {
        const BoundedJson parsed = parseAnswer(response.body);
        // A 200 that cannot be read, or that lacks either token, does not show that the session
        // has ended, so the old tokens stay.
        if (parsed.fault)
            co_return RefreshResult::transient;
        const Json answer(parsed.value);
        const Json data = answer.is_object() ? dataOf(answer) : Json(nullptr);
        const std::optional<QString> access = stringMember(data, "access_token");
        const std::optional<QString> refresh = stringMember(data, "refresh_token");
        if (!access || !refresh)
            co_return RefreshResult::transient;
        // Saved before success is reported, since request resends at once with m_accessToken.
        co_await saveTokens(*access, *refresh);
        co_return RefreshResult::success;
    }
    // Only these two statuses count as a refusal of the refresh token and end the session. Others,
    // such as 429 or 500, leave the tokens for a later try.
    if (response.status == 400 || response.status == 401) {
        co_await clearTokens();
        co_return RefreshResult::invalid;
    }
    co_return RefreshResult::transient;
}

// ---- Sign-in back-off ----

std::optional<double> ApiService::backoffRemaining() const
{
    if (m_failedSignIns <= 0 || !m_lastFailureMicros)
        return std::nullopt;
    // The wait doubles with each failure: 2 seconds after one, 8 after three. Bounding the
    // exponent keeps the power small however many failures are counted, and the cap applies after
    // that.
    const double limit = std::min<double>(std::ldexp(1.0, std::min(m_failedSignIns, 30)), kMaxBackoffSeconds);
    const double elapsed = double(m_clock->nowMicros() - *m_lastFailureMicros) / 1e6;
    if (std::trunc(elapsed) >= limit)
        return std::nullopt;
    return limit - elapsed;
}

bool ApiService::isRateLimited() const
{
    const std::optional<double> remaining = backoffRemaining();
    // Less than a whole second left counts as free, so the message in signIn never asks for a wait
    // of 0 seconds: 1.9 left shows 1, and 0.9 lets the attempt through.
    return remaining && *remaining >= 1.0;
}

int ApiService::rateLimitRemainingSeconds() const
{
    return int(std::trunc(backoffRemaining().value_or(0.0)));
}

// Refuses locally while the back-off lasts; that refusal is thrown outside the try block and so
// does not lengthen the wait. countedStatuses lists the answers that count as a failed attempt,
// and other errors leave the counter unchanged.
QCoro::Task<ApiService::Json> ApiService::signIn(QString path, Json body, std::vector<int> countedStatuses)
{
    if (isRateLimited())
        throw ApiException(
            QStringLiteral("Too many attempts. Please wait %1 seconds.").arg(rateLimitRemainingSeconds()),
            429);
    std::optional<Json> answer;
    try {
        // Sent without authentication, so a 401 means the credentials were refused and does not
        // set off a token refresh.
        answer = co_await request("POST", path, body, false);
    } catch (const NetworkException&) {
        // Caught ahead of its base class ApiException, so being offline does not count as a failed
        // attempt.
        throw;
    } catch (const ApiException& e) {
        if (std::find(countedStatuses.begin(), countedStatuses.end(), e.statusCode()) !=
            countedStatuses.end()) {
            ++m_failedSignIns;
            m_lastFailureMicros = m_clock->nowMicros();
        }
        throw;
    }
    // Cleared as soon as the service accepts the credentials, even if keepSessionOf then finds no
    // tokens in the answer.
    m_failedSignIns = 0;
    m_lastFailureMicros.reset();
    co_return co_await keepSessionOf(std::move(*answer));
}

// Both tokens must be present before either is stored, so a half session is never kept. Returns
// the data member alone, without the envelope around it.
QCoro::Task<ApiService::Json> ApiService::keepSessionOf(Json answer)
{
    const Json data = dataOf(answer);
    const std::optional<QString> access = stringMember(data, "access_token");
    const std::optional<QString> refresh = stringMember(data, "refresh_token");
    if (!access || !refresh)
        throw ApiException(QStringLiteral("Unexpected server response (HTTP 200)"), 502);
    co_await saveTokens(*access, *refresh);
    co_return data;
}

// ---- Endpoints ----

QCoro::Task<ApiService::Json> ApiService::loginWithE2EE(QString authHash, QString email)
{
    const QString deviceId = co_await getDeviceId();
    const Json body{{"email", text(email)},
                    {"auth_hash", text(authHash)},
                    {"device_id", text(deviceId)},
                    {"device_name", text(getDeviceName())},
                    {"platform", text(DeviceIdentity::platform())}};
    const std::vector<int> counted{401, 429};
    co_return co_await signIn(QStringLiteral("/auth/login-e2ee"), body, counted);
}

QCoro::Task<ApiService::Json> ApiService::registerWithE2EE(QString authHash, QString email,
                                                           QString encryptedSymmetricKey, QString keySalt,
                                                           std::optional<QString> name)
{
    const QString deviceId = co_await getDeviceId();
    const Json body{{"email", text(email)},
                    {"auth_hash", text(authHash)},
                    {"encrypted_symmetric_key", text(encryptedSymmetricKey)},
                    {"key_salt", text(keySalt)},
                    {"name", textOrNull(name)},
                    {"device_id", text(deviceId)},
                    {"device_name", text(getDeviceName())},
                    {"platform", text(DeviceIdentity::platform())}};
    // Registration counts 400 too, which the sign-in calls leave out.
    const std::vector<int> counted{400, 401, 429};
    co_return co_await signIn(QStringLiteral("/auth/register-e2ee"), body, counted);
}

QCoro::Task<ApiService::Json> ApiService::resetLogin(QString email, QString password, QString authHash,
                                                     QString encryptedSymmetricKey, QString keySalt)
{
    const QString deviceId = co_await getDeviceId();
    const Json body{{"email", text(email)},
                    {"password", text(password)},
                    {"auth_hash", text(authHash)},
                    {"encrypted_symmetric_key", text(encryptedSymmetricKey)},
                    {"key_salt", text(keySalt)},
                    {"device_id", text(deviceId)},
                    {"device_name", text(getDeviceName())},
                    {"platform", text(DeviceIdentity::platform())}};
    const std::vector<int> counted{401, 429};
    co_return co_await signIn(QStringLiteral("/auth/reset-login"), body, counted);
}

QCoro::Task<ApiService::Json> ApiService::recoverWithKey(QString email, QString recoveryKeyHash,
                                                         QString newAuthHash, QString newEncryptedSymKey,
                                                         QString keySalt)
{
    const QString deviceId = co_await getDeviceId();
    const Json body{{"email", text(email)},
                    {"recovery_key_hash", text(recoveryKeyHash)},
                    {"new_auth_hash", text(newAuthHash)},
                    {"new_encrypted_sym_key", text(newEncryptedSymKey)},
                    {"key_salt", text(keySalt)},
                    {"device_id", text(deviceId)},
                    {"device_name", text(getDeviceName())},
                    {"platform", text(DeviceIdentity::platform())}};
    // Goes to request directly, so the sign-in back-off neither delays this call nor counts its
    // failures. The new session is still stored.
    Json answer = co_await request("POST", QStringLiteral("/auth/recover-with-key"), body, false);
    co_return co_await keepSessionOf(std::move(answer));
}

// Returns the whole answer with its envelope, unlike the sign-in calls, which return only the data
// member.
QCoro::Task<ApiService::Json> ApiService::getRecoveryVaultKey(QString email, QString recoveryKeyHash)
{
    const Json body{{"email", text(email)}, {"recovery_key_hash", text(recoveryKeyHash)}};
    co_return co_await request("POST", QStringLiteral("/auth/get-recovery-vault-key"), body, false);
}

QCoro::Task<void> ApiService::requestPasswordReset(QString email)
{
    const Json body{{"email", text(email)}};
    co_await request("POST", QStringLiteral("/email/forgot-password"), body, false);
}

QCoro::Task<void> ApiService::logout()
{
    if (m_refreshToken) {
        try {
            const Json body{{"refresh_token", text(*m_refreshToken)}};
            co_await request("POST", QStringLiteral("/auth/logout"), body);
        } catch (const std::exception&) {
            // Signing out goes on without the service.
        }
    }
    // Comes after the request, which still needs the tokens, and is reached whether or not the
    // service answered.
    co_await clearTokens();
}

QCoro::Task<ApiService::Json> ApiService::getCurrentUser()
{
    co_return dataOf(co_await request("GET", QStringLiteral("/auth/me")));
}

QCoro::Task<void> ApiService::updateE2EEKeys(QString newAuthHash, QString newEncryptedSymmetricKey,
                                             QString currentAuthHash)
{
    // The member names go out exactly as spelled here, with currentAuthHash in a different style
    // from the others.
    const Json body{{"new_auth_hash", text(newAuthHash)},
                    {"new_encrypted_symmetric_key", text(newEncryptedSymmetricKey)},
                    {"currentAuthHash", text(currentAuthHash)}};
    co_await request("POST", QStringLiteral("/auth/update-e2ee-keys"), body);
}

QCoro::Task<void> ApiService::setupRecoveryKey(QString recoveryKeyHash, QString recoveryEncryptedVaultKey,
                                               QString currentAuthHash)
{
    const Json body{{"recovery_key_hash", text(recoveryKeyHash)},
                    {"recovery_encrypted_vault_key", text(recoveryEncryptedVaultKey)},
                    {"currentAuthHash", text(currentAuthHash)}};
    co_await request("POST", QStringLiteral("/auth/setup-recovery-key"), body);
}

// Has three outcomes: true once the account is deleted and the tokens are cleared,
// IncorrectPasswordException on a 403, and false for other failures.
QCoro::Task<bool> ApiService::deleteAccount(QString authHash)
{
    try {
        // The member is called password but carries the authentication hash.
        const Json body{{"password", text(authHash)}};
        co_await request("POST", QStringLiteral("/profile/delete"), body);
        co_await clearTokens();
        co_return true;
    } catch (const ApiException& e) {
        // The one refusal the user can mend: the password was wrong.
        if (e.statusCode() == 403)
            throw IncorrectPasswordException(e.error());
    } catch (const std::exception&) {
    }
    co_return false;
}

// Without a time the request asks for the full list. With one, it is sent in UTC and
// percent-encoded, so each colon becomes %3A.
QCoro::Task<ServersFetchResult> ApiService::fetchServers(std::optional<Timestamp> since)
{
    QString path = QStringLiteral("/sync/servers");
    if (since)
        path += QStringLiteral("?since=") +
                QString::fromLatin1(QUrl::toPercentEncoding(since->toUtc().toIso8601String()));
    const Json answer = co_await request("GET", path);
    ServersFetchResult result;
    const Json data = dataOf(answer);
    // Data that is not a list gives an empty result and no exception.
    if (data.is_array())
        for (const Json& record : data)
            result.servers.push_back(record);
    // The time is read from the envelope, beside data and not inside it.
    result.timestamp = answerTimestamp(answer);
    co_return result;
}

QCoro::Task<ServersPushResult> ApiService::pushServers(std::vector<Json> servers)
{
    const QString deviceId = co_await getDeviceId();
    Json list = Json::array();
    // The records are moved out of the by-value parameter, which avoids copying what can be a
    // whole account's list.
    for (Json& record : servers)
        list.push_back(std::move(record));
    const Json body{{"servers", std::move(list)}, {"device_id", text(deviceId)}};
    const Json answer = co_await request("POST", QStringLiteral("/sync/servers"), body);
    ServersPushResult result;
    const Json data = dataOf(answer);
    if (data.is_object())
        result.data = data;
    result.timestamp = answerTimestamp(answer);
    co_return result;
}

QCoro::Task<ApiService::Json> ApiService::syncServers(std::vector<Json> servers)
{
    // Passes on the data member only; callers that need the service's timestamp use pushServers.
    co_return (co_await pushServers(std::move(servers))).data;
}

QCoro::Task<bool> ApiService::deleteServer(QString uuid)
{
    const QString deviceId = co_await getDeviceId();
    const Json body{{"uuid", text(uuid)}, {"device_id", text(deviceId)}};
    const Json answer = co_await request("POST", QStringLiteral("/sync/delete"), body);
    // Read from the envelope, and only a JSON true counts: a missing member, 1 or "true" gives
    // false. An error status does not get this far, since request throws.
    const auto success = answer.find("success");
    co_return success != answer.end() && success->is_boolean() && success->get<bool>();
}

} // namespace quorvanth
