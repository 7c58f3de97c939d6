#include "ftp/ftp_session.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <iterator>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/api_error.hpp"
#include "core/log.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"
#include "remote/live_sockets.hpp"
#include "runtime/runtime.hpp"
#include "transfer/local_file.hpp"
#include "transfer/progress_registry.hpp"

namespace pelarim::ftp {

namespace {
constexpr size_t kMaxListingBytes = 256u * 1024 * 1024;
constexpr int kMaxTreeDepth = 256;
// Tried in order; a server that does not know one gets the next.
const char* const kListCommands[] = {"MLSD", "LIST -a", "LIST"};

// A failure the server answered with a reply code.
class FtpReplyError : public ApiError
{
public:
    FtpReplyError(const char* code, std::string message, long reply, bool transferStarted,
                  bool writeRefused = false)
        : ApiError(code, std::move(message)), m_reply(reply), m_transferStarted(transferStarted),
          m_writeRefused(writeRefused)
    {
    }
    long reply() const { return m_reply; }
    // The server had accepted the transfer command (a 1xx reply) before it
    // failed: a file may have been created.
    bool transferStarted() const { return m_transferStarted; }
    // The server stopped taking an upload's data midway (a full disk, a
    // quota): what it holds is worth nothing to a resume.
    bool writeRefused() const { return m_writeRefused; }

private:
    long m_reply;
    bool m_transferStarted;
    bool m_writeRefused;
};

// How long the reply that follows a dropped data connection may take.
constexpr std::chrono::milliseconds kFinalReplyWait{5000};
constexpr unsigned char kTlsApplicationData = 23;

// The code of the last complete reply line in text ("451 Failure…\r\n"), or
// 0 while none is complete.
long finalReplyCode(const std::string& text, std::string& line)
{
    size_t start = 0;
    long code = 0;
    for (size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        const std::string candidate = text.substr(start, end - start);
        if (candidate.size() >= 4 && std::isdigit(static_cast<unsigned char>(candidate[0])) &&
            std::isdigit(static_cast<unsigned char>(candidate[1])) &&
            std::isdigit(static_cast<unsigned char>(candidate[2])) && candidate[3] == ' ') {
            code = std::stol(candidate.substr(0, 3));
            line = candidate;
            while (!line.empty() && line.back() == '\r')
                line.pop_back();
        }
    }
    return code;
}

bool isUnknownCommand(long reply)
{
    return reply == 500 || reply == 501 || reply == 502 || reply == 504;
}

std::string percentEncode(std::string_view s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

bool isValidHost(const std::string& host)
{
    if (host.empty())
        return false;
    for (unsigned char c : host) {
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':' || c >= 0x80))
            return false;
    }
    return true;
}
} // namespace

struct FtpSession::Exchange
{
    ~Exchange()
    {
        if (quote != nullptr)
            curl_slist_free_all(quote);
    }
    std::vector<std::string> responses;
    std::string body;
    curl_slist* quote = nullptr;
    LocalSink* sink = nullptr;
    const LocalSource* source = nullptr;
    uint64_t position = 0;
    uint64_t end = 0;
    TransferControl* control = nullptr;
    // The download stopped at end with more data coming.
    bool reachedEnd = false;
    // Set once the body moves: from then on curl waits on the right sockets.
    bool moving = false;
    // A body that moves no byte for this long is given up.
    std::chrono::seconds stallLimit{0};
    std::chrono::steady_clock::time_point lastMove{};
    curl_off_t lastBytes = -1;
    // An upload whose data connection failed: the server ended the transfer
    // with this reply (finalReply 0: a reply that TLS keeps unreadable here).
    bool serverEnded = false;
    long finalReply = 0;
    std::string finalReplyText;
    std::exception_ptr callbackError;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    static size_t onHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* ex = static_cast<Exchange*>(self);
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (ex->responses.size() >= 64)
            ex->responses.erase(ex->responses.begin());
        ex->responses.push_back(std::move(line));
        return size * count;
    }
    // libcurl reads every listing in ASCII mode and then turns each CR into LF
    // (a name "a\rb" would arrive as two lines), so the listing is taken from
    // the debug tap, which sees the bytes as the server sent them, and the
    // converted copy is only counted.
    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* self)
    {
        auto* ex = static_cast<Exchange*>(self);
        if (type != CURLINFO_DATA_IN || ex->callbackError)
            return 0;
        if (ex->body.size() + size > kMaxListingBytes) {
            ex->callbackError =
                std::make_exception_ptr(ApiError(code::kProtocolError, "The listing is larger than 256 MiB"));
            return 0;
        }
        ex->body.append(data, size);
        return 0;
    }
    static size_t onListing(char*, size_t size, size_t count, void* self)
    {
        auto* ex = static_cast<Exchange*>(self);
        ex->moving = true;
        return ex->callbackError ? 0 : size * count;
    }
    static size_t onSinkData(char* data, size_t size, size_t count, void* self)
    {
        auto* ex = static_cast<Exchange*>(self);
        ex->moving = true;
        try {
            // A file that grew after it was opened is taken at its size then; the
            // rest of the data connection is abandoned.
            const size_t take = static_cast<size_t>(std::min<uint64_t>(size * count, ex->end - ex->position));
            ex->sink->write(ex->position, data, take);
            ex->position += take;
            ex->control->setDone(ex->sink->prefix());
            if (take < size * count)
                ex->reachedEnd = true;
            return take;
        } catch (...) {
            ex->callbackError = std::current_exception();
            return 0;
        }
    }
    static size_t onBytes(char* data, size_t size, size_t count, void* self)
    {
        auto* ex = static_cast<Exchange*>(self);
        ex->moving = true;
        const size_t take = static_cast<size_t>(std::min<uint64_t>(size * count, ex->end - ex->body.size()));
        ex->body.append(data, take);
        if (take < size * count)
            ex->reachedEnd = true;
        return take;
    }
    static size_t onSourceData(char* buffer, size_t size, size_t count, void* self)
    {
        auto* ex = static_cast<Exchange*>(self);
        ex->moving = true;
        try {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(size * count, ex->end - ex->position));
            const size_t got = ex->source->read(ex->position, buffer, want);
            if (got != want)
                throw ApiError(code::kLocalIoError, "The local file " + ex->source->path() + " shrank");
            ex->position += got;
            ex->control->setDone(ex->position);
            return got;
        } catch (...) {
            ex->callbackError = std::current_exception();
            return CURL_READFUNC_ABORT;
        }
    }
    // Called at least once a second. curl's own low-speed check averages over
    // several seconds, so a stall would last well beyond the time-out.
    static int onProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
    {
        auto* ex = static_cast<Exchange*>(self);
        if (runtime::isShutDown())
            return 1;
        if (ex->control != nullptr && ex->control->cancelled())
            return 1;
        const auto now = std::chrono::steady_clock::now();
        if (!ex->moving || downloaded + uploaded != ex->lastBytes) {
            ex->lastBytes = downloaded + uploaded;
            ex->lastMove = now;
            return 0;
        }
        if (ex->stallLimit.count() > 0 && now - ex->lastMove >= ex->stallLimit) {
            ex->callbackError = std::make_exception_ptr(
                ApiError(code::kTimeout, "The transfer stalled: no data moved for " +
                                             std::to_string(ex->stallLimit.count()) + " s"));
            return 1;
        }
        return 0;
    }

    std::string lastResponse() const
    {
        for (auto it = responses.rbegin(); it != responses.rend(); ++it) {
            if (it->size() >= 4 && std::isdigit(static_cast<unsigned char>((*it)[0])))
                return text::sanitizeUtf8(*it);
        }
        return {};
    }
};

FtpSession::FtpSession(const ConnectionParams& params) : m_params(params), m_tls(params.host, params.port)
{
    if (!isValidHost(params.host))
        throw ApiError(code::kInvalidArgument, "Invalid host name: " + params.host);
    if (text::containsLineBreakOrNul(params.username) || text::containsLineBreakOrNul(params.password)) {
        throw ApiError(code::kInvalidArgument, "The user name or password contains a line break");
    }
    m_curl = curl_easy_init();
    m_multi = curl_multi_init();
    if (m_curl == nullptr || m_multi == nullptr) {
        if (m_curl != nullptr)
            curl_easy_cleanup(m_curl);
        if (m_multi != nullptr)
            curl_multi_cleanup(m_multi);
        throw ApiError(code::kConnectionFailed, "Cannot create an FTP session");
    }
    try {
        configure();
        // Logs in now, so a refused identity or login fails here and a pooled
        // session is always a working one.
        Exchange exchange;
        prepare(exchange, rootUrl());
        curl_easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
        perform(exchange, "Login to " + params.where());
    } catch (...) {
        curl_easy_cleanup(m_curl);
        curl_multi_cleanup(m_multi);
        m_curl = nullptr;
        m_multi = nullptr;
        throw;
    }
}

FtpSession::~FtpSession()
{
    // The multi handle owns the connections; they close with it.
    if (m_curl != nullptr)
        curl_easy_cleanup(m_curl);
    if (m_multi != nullptr)
        curl_multi_cleanup(m_multi);
}

curl_socket_t FtpSession::openSocket(void* self, curlsocktype, curl_sockaddr* address)
{
    const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd == CURL_SOCKET_BAD)
        return fd;
    live_sockets::add(fd);
    static_cast<FtpSession*>(self)->m_sockets.push_back(fd);
    return fd;
}

int FtpSession::closeSocket(void* self, curl_socket_t fd)
{
    auto* session = static_cast<FtpSession*>(self);
    auto& sockets = session->m_sockets;
    // curl closes a failed transfer's data connection first and then the
    // control connection without reading it: the server's reply is read here.
    if (session->m_running != nullptr && sockets.size() >= 2 && fd != sockets.front()) {
        session->awaitFinalReply(*session->m_running);
    }
    sockets.erase(std::remove(sockets.begin(), sockets.end(), fd), sockets.end());
    live_sockets::remove(fd);
    return ::close(fd);
}

void FtpSession::awaitFinalReply(Exchange& ex)
{
    // Only a failure of the data connection once the body moved: a refused
    // command was answered already, and a cancel, a stall or a local read
    // error are the client's doing.
    if (ex.source == nullptr || !ex.moving || ex.errorBuffer[0] == '\0' || ex.callbackError || ex.serverEnded)
        return;
    if (ex.control != nullptr && ex.control->cancelled())
        return;
    // A server that cannot store the data drops the data connection and then
    // replies (4xx/5xx); a lost network brings nothing. curl closes this
    // control connection after the failure, so what is read here is no loss.
    const curl_socket_t control = m_sockets.front();
    const auto deadline = std::chrono::steady_clock::now() + kFinalReplyWait;
    std::string received;
    while (received.size() < 4096) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{control, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return;
        char buffer[512];
        if (m_params.protocol == Protocol::Ftps) {
            // TLS keeps the reply unreadable here: a record of application data is
            // the reply; an alert is no answer.
            const ssize_t n = ::recv(control, buffer, 1, MSG_PEEK | MSG_DONTWAIT);
            ex.serverEnded = n == 1 && static_cast<unsigned char>(buffer[0]) == kTlsApplicationData;
            return;
        }
        const ssize_t n = ::recv(control, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            return;
        received.append(buffer, static_cast<size_t>(n));
        std::string line;
        const long code = finalReplyCode(received, line);
        if (code >= 400) {
            ex.serverEnded = true;
            ex.finalReply = code;
            ex.finalReplyText = text::sanitizeUtf8(line);
            return;
        }
        if (code > 0)
            return;
    }
}

void FtpSession::configure()
{
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_OPENSOCKETFUNCTION, &FtpSession::openSocket);
    curl_easy_setopt(m_curl, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(m_curl, CURLOPT_CLOSESOCKETFUNCTION, &FtpSession::closeSocket);
    curl_easy_setopt(m_curl, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "ftp");
    // Proxy settings from the environment must not redirect a login.
    curl_easy_setopt(m_curl, CURLOPT_PROXY, "");
    curl_easy_setopt(m_curl, CURLOPT_USERNAME, m_params.username.c_str());
    curl_easy_setopt(m_curl, CURLOPT_PASSWORD, m_params.password.c_str());
    curl_easy_setopt(m_curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(m_curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(m_curl, CURLOPT_FTP_USE_EPSV, 1L);
    // A PASV reply's address can point anywhere: connect to the server we know.
    curl_easy_setopt(m_curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(m_curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    // Large buffers: fewer system calls per byte on fast links.
    curl_easy_setopt(m_curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(m_curl, CURLOPT_UPLOAD_BUFFERSIZE, 2L * 1024 * 1024);
    curl_easy_setopt(m_curl, CURLOPT_MAXAGE_CONN, 60L);
    if (m_params.protocol == Protocol::Ftps) {
        curl_easy_setopt(m_curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(m_curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        // TLS 1.3 data connections to vsftpd end in "426 Failure reading network
        // stream" now and then (tickets the client never reads turn its close
        // into a reset); TLS 1.2 resumes sessions without that.
        curl_easy_setopt(m_curl, CURLOPT_SSLVERSION,
                         static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                             static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
        m_tls.install(m_curl);
    }
}

std::string FtpSession::rootUrl() const
{
    std::string host = m_params.host;
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return "ftp://" + host + ":" + std::to_string(m_params.port) + "/";
}

std::string FtpSession::directoryUrl(const std::string& path) const
{
    std::string url = fileUrl(path);
    if (url.back() != '/')
        url.push_back('/');
    return url;
}

std::string FtpSession::fileUrl(const std::string& path) const
{
    if (!path.empty() && path.front() == '/')
        return rootUrl() + "%2F" + percentEncode(path.substr(1));
    return rootUrl() + percentEncode(path);
}

void FtpSession::checkPath(const std::string& path)
{
    // A line break would end the command and start another one.
    if (text::containsLineBreakOrNul(path)) {
        throw ApiError(code::kInvalidArgument,
                       "An FTP path cannot contain a line break: " + text::sanitizeUtf8(path));
    }
    if (path.empty())
        throw ApiError(code::kInvalidArgument, "Empty path");
}

void FtpSession::prepare(Exchange& ex, const std::string& url)
{
    CURL* c = m_curl;
    // One time-out for connecting, for each reply and for a stalled transfer
    // (Exchange::onProgress), read for every request so a pooled session
    // follows the setting: FTP itself needs no longer wait.
    const auto timeout = settings::connectionTimeout();
    ex.stallLimit = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(ex.stallLimit.count()));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(ex.stallLimit.count()));
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(c, CURLOPT_APPEND, 0L);
    curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(c, CURLOPT_DIRLISTONLY, 0L);
    curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Exchange::onListing);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, nullptr);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, nullptr);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Exchange::onSourceData);
    curl_easy_setopt(c, CURLOPT_READDATA, &ex);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Exchange::onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &ex);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, ex.errorBuffer);
}

CURLcode FtpSession::drive(Exchange& ex)
{
    if (curl_multi_add_handle(m_multi, m_curl) != CURLM_OK)
        return CURLE_FAILED_INIT;
    m_running = &ex;
    CURLcode rc = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
            rc = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0)
            break;
        // While a TLS data connection is set up curl waits on it alone, but the
        // server answers TYPE and SIZE on the control connection first (the data
        // handshake starts after RETR/STOR): without this wake-up each reply
        // waits for curl's next timer, up to 1 s.
        curl_waitfd control{};
        unsigned extra = 0;
        if (!ex.moving && m_sockets.size() >= 2) {
            control.fd = m_sockets.front();
            control.events = CURL_WAIT_POLLIN;
            extra = 1;
        }
        // Until the body moves, look again after 10 ms: on a reused connection
        // libcurl 7.88 can read the EPSV reply without acting on it, and then
        // gives neither a socket nor a timer to wait for (1 s per listing).
        const int waitMs = ex.moving ? 1000 : 10;
        if (curl_multi_poll(m_multi, extra > 0 ? &control : nullptr, extra, waitMs, nullptr) != CURLM_OK) {
            rc = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_curl)
            rc = message->data.result;
    }
    curl_multi_remove_handle(m_multi, m_curl);
    m_running = nullptr;
    return rc;
}

void FtpSession::perform(Exchange& ex, const std::string& what)
{
    const CURLcode rc = drive(ex);
    curl_easy_setopt(m_curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(m_curl, CURLOPT_QUOTE, nullptr);
    if (auto challenge = m_tls.takeChallenge()) {
        m_broken = true;
        throw *challenge;
    }
    if (rc == CURLE_OK)
        return;
    if (ex.reachedEnd && rc == CURLE_WRITE_ERROR) {
        // The server's end of the transfer is still owed on the control
        // connection: this session is not reused.
        m_broken = true;
        return;
    }
    if (ex.callbackError) {
        m_broken = true;
        std::rethrow_exception(ex.callbackError);
    }
    if (ex.serverEnded) {
        m_broken = true;
        // 452 and 552: no room for the file on the server.
        if (ex.finalReply == 452 || ex.finalReply == 552) {
            throw FtpReplyError(code::kDiskFull, what + ": " + ex.finalReplyText, ex.finalReply, true, true);
        }
        std::string message = what + ": the server refused the write";
        if (!ex.finalReplyText.empty())
            message += " (" + ex.finalReplyText + ")";
        throw FtpReplyError(code::kRemoteError, message, ex.finalReply, true, true);
    }
    long reply = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &reply);
    std::string detail = ex.lastResponse();
    if (detail.empty() || reply < 400)
        detail = ex.errorBuffer[0] != '\0' ? ex.errorBuffer : curl_easy_strerror(rc);
    const std::string message = what + ": " + text::sanitizeUtf8(detail);
    // 452 and 552: no room for the file on the server.
    const char* refused = reply == 452 || reply == 552 ? code::kDiskFull : code::kRemoteError;
    const bool started = std::any_of(ex.responses.begin(), ex.responses.end(), [](const std::string& line) {
        return line.size() >= 4 && line[0] == '1' && std::isdigit(static_cast<unsigned char>(line[1])) &&
               std::isdigit(static_cast<unsigned char>(line[2])) && (line[3] == ' ' || line[3] == '-');
    });
    switch (rc) {
    case CURLE_ABORTED_BY_CALLBACK:
        m_broken = true;
        throw ApiError(code::kCancelled, "The transfer was cancelled");
    case CURLE_LOGIN_DENIED:
        m_broken = true;
        throw ApiError(code::kAuthFailed, "Authentication failed for " + m_params.where());
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        m_broken = true;
        throw ApiError(code::kConnectionFailed, message);
    case CURLE_OPERATION_TIMEDOUT:
        m_broken = true;
        throw ApiError(code::kTimeout, message);
    case CURLE_USE_SSL_FAILED:
        m_broken = true;
        throw ApiError(code::kConnectionFailed, what + ": the server does not offer TLS");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
        m_broken = true;
        throw ApiError(code::kConnectionFailed,
                       what + ": TLS handshake failed: " + text::sanitizeUtf8(ex.errorBuffer));
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
        m_broken = true;
        throw ConnectionLost(message);
    case CURLE_PARTIAL_FILE:
        // Fewer bytes than the size the server stated: the same failure as an
        // early end-of-file over SFTP.
        m_broken = true;
        throw ApiError(code::kTruncated, message + "; the file changed or was cut during the transfer");
    case CURLE_REMOTE_FILE_NOT_FOUND:
        throw FtpReplyError(code::kNotFound, message, reply, started);
    case CURLE_REMOTE_DISK_FULL:
        throw FtpReplyError(code::kDiskFull, message, reply, started);
    case CURLE_QUOTE_ERROR:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_UPLOAD_FAILED:
        throw FtpReplyError(refused, message, reply, started);
    default:
        // Anything else may leave the control connection out of step.
        m_broken = true;
        throw FtpReplyError(refused, message, reply, started);
    }
}

void FtpSession::runCommands(const std::vector<std::string>& commands, const std::string& what,
                             std::vector<std::string>* responses)
{
    Exchange ex;
    for (const auto& command : commands) {
        checkPath(command);
        ex.quote = curl_slist_append(ex.quote, command.c_str());
    }
    prepare(ex, rootUrl());
    curl_easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(m_curl, CURLOPT_QUOTE, ex.quote);
    try {
        perform(ex, what);
    } catch (...) {
        if (responses != nullptr)
            *responses = std::move(ex.responses);
        throw;
    }
    if (responses != nullptr)
        *responses = std::move(ex.responses);
}

std::string FtpSession::currentDirectory()
{
    char* entry = nullptr;
    if (curl_easy_getinfo(m_curl, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry != nullptr)
        return entry;
    runCommands({}, "Read the current directory");
    if (curl_easy_getinfo(m_curl, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry != nullptr)
        return entry;
    return "/";
}

std::vector<ParsedEntry> FtpSession::fetchListing(const std::string& path, bool linkAware)
{
    checkPath(path);
    size_t& choice = linkAware ? m_linkAwareListCommand : m_listCommand;
    for (;;) {
        const char* command = kListCommands[choice];
        Exchange ex;
        // The listing command goes without a path after a CWD: servers read
        // "LIST -a <path>" and paths starting with "-" in differing ways.
        prepare(ex, directoryUrl(path));
        curl_easy_setopt(m_curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
        curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, command);
        curl_easy_setopt(m_curl, CURLOPT_DEBUGFUNCTION, &Exchange::onDebug);
        curl_easy_setopt(m_curl, CURLOPT_DEBUGDATA, &ex);
        curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 1L);
        if (choice == 0 && !m_askedForModes) {
            // MLSD leaves out the permission bits unless asked; "*": a server that
            // refuses keeps its defaults.
            ex.quote = curl_slist_append(ex.quote, "*OPTS MLST type;size;modify;UNIX.mode;");
            curl_easy_setopt(m_curl, CURLOPT_QUOTE, ex.quote);
            m_askedForModes = true;
        }
        try {
            perform(ex, "List " + path);
        } catch (const FtpReplyError& e) {
            if (isUnknownCommand(e.reply()) && choice + 1 < std::size(kListCommands)) {
                ++choice;
                continue;
            }
            throw;
        }
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        return parseListing(ex.body, choice == 0 ? ListingFormat::Mlsd : ListingFormat::List, now);
    }
}

std::vector<RemoteEntry> FtpSession::list(const std::string& path)
{
    const auto entries = fetchListing(path);
    const ListedEntries names(path);
    std::vector<RemoteEntry> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) {
        // No FTP command can name it.
        if (text::containsLineBreakOrNul(entry.name)) {
            warnDroppedName(path, entry.name);
            continue;
        }
        auto e = names.entry(entry.name);
        if (!e)
            continue;
        e->isDirectory = entry.isDirectory;
        e->size = entry.size;
        e->modified = entry.modified;
        e->permissions = entry.permissions;
        out.push_back(std::move(*e));
    }
    return out;
}

void FtpSession::makeDirectory(const std::string& path)
{
    runCommands({"MKD " + path}, "Create directory " + path);
}

void FtpSession::removeFile(const std::string& path)
{
    runCommands({"DELE " + path}, "Delete " + path);
}

void FtpSession::rename(const std::string& from, const std::string& to)
{
    runCommands({"RNFR " + from, "RNTO " + to}, "Rename " + from + " to " + to);
}

bool FtpSession::exists(const std::string& path)
{
    checkPath(path);
    return describe(path).has_value();
}

std::optional<uint64_t> FtpSession::fileSize(const std::string& path)
{
    checkPath(path);
    std::vector<std::string> responses;
    try {
        runCommands({"TYPE I", "SIZE " + path}, "Read the size of " + path, &responses);
    } catch (const FtpReplyError& e) {
        if (e.reply() == 550)
            return std::nullopt; // no such file (or not a file)
        throw;
    }
    for (auto it = responses.rbegin(); it != responses.rend(); ++it) {
        if (it->rfind("213 ", 0) == 0) {
            const std::string digits = it->substr(4);
            try {
                size_t used = 0;
                const unsigned long long size = std::stoull(digits, &used);
                if (used > 0)
                    return static_cast<uint64_t>(size);
            } catch (...) {
            }
            break;
        }
    }
    throw ApiError(code::kProtocolError, "Read the size of " + path + ": the server sent no size");
}

void FtpSession::removeDirectoryTree(const std::string& path)
{
    checkPath(path);
    // A link to a directory is removed as a link; find out from its parent.
    const std::string name = text::baseName(path);
    for (const auto& entry : fetchListing(text::parentDirectory(path), true)) {
        if (entry.name == name && entry.isLink) {
            removeFile(path);
            return;
        }
    }
    removeTree(path, 0);
}

void FtpSession::removeTree(const std::string& path, int depth)
{
    if (depth > kMaxTreeDepth)
        throw ApiError(code::kRemoteError, "Directory tree too deep at " + path);
    const auto entries = fetchListing(path, true);
    // Checked before anything is removed: joining such a name could reach
    // outside the tree.
    for (const auto& entry : entries) {
        if (!text::isSafeEntryName(entry.name) || text::containsLineBreakOrNul(entry.name)) {
            throw ApiError(code::kProtocolError,
                           "The server listed an unsafe name in " + text::printable(path));
        }
    }
    for (const auto& entry : entries) {
        const std::string child = text::joinRemote(path, entry.name);
        if (entry.isDirectory && !entry.isLink) {
            removeTree(child, depth + 1);
        } else {
            removeFile(child);
        }
    }
    runCommands({"RMD " + path}, "Remove directory " + path);
}

std::optional<RemoteFileIdentity> FtpSession::identify(const std::string& path)
{
    const auto size = fileSize(path);
    if (!size)
        return std::nullopt;
    RemoteFileIdentity id;
    id.size = *size;
    std::vector<std::string> responses;
    try {
        runCommands({"MDTM " + path}, "Read the time of " + path, &responses);
    } catch (const FtpReplyError&) {
        return id; // not every server tells
    }
    for (const auto& line : responses) {
        std::tm t{};
        if (line.rfind("213 ", 0) == 0 && line.size() >= 18 &&
            std::sscanf(line.c_str() + 4, "%4d%2d%2d%2d%2d%2d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                        &t.tm_min, &t.tm_sec) == 6) {
            t.tm_year -= 1900;
            t.tm_mon -= 1;
            id.modified = static_cast<int64_t>(timegm(&t));
        }
    }
    return id;
}

std::string FtpSession::readRange(const std::string& path, uint64_t offset, uint32_t len)
{
    checkPath(path);
    Exchange ex;
    ex.end = len;
    prepare(ex, fileUrl(path));
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &Exchange::onBytes);
    if (offset > 0)
        curl_easy_setopt(m_curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
    perform(ex, "Read " + path);
    return std::move(ex.body);
}

uint64_t FtpSession::download(const std::string& remotePath, uint64_t offset, uint64_t statedSize,
                              LocalSink& sink, TransferControl& control)
{
    checkPath(remotePath);
    // The size stated just before RETR is the download's end: a file that
    // grows meanwhile is taken as it was, although curl's own SIZE may see
    // more by then.
    control.setTotal(statedSize);
    control.setDone(sink.prefix());
    if (offset >= statedSize)
        return statedSize;
    Exchange ex;
    ex.sink = &sink;
    ex.position = offset;
    ex.end = statedSize;
    ex.control = &control;
    prepare(ex, fileUrl(remotePath));
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &Exchange::onSinkData);
    if (offset > 0)
        curl_easy_setopt(m_curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
    perform(ex, "Download " + remotePath);
    return statedSize;
}

uint64_t FtpSession::upload(const LocalSource& source, const std::string& remotePath, uint64_t offset,
                            std::optional<uint64_t> remoteSize, TransferControl& control)
{
    checkPath(remotePath);
    // FTP cannot cut a file short: append only when the remote file ends
    // exactly where we resume, otherwise send it all again.
    const bool append = offset > 0 && remoteSize == offset;
    Exchange ex;
    ex.source = &source;
    ex.position = append ? offset : 0;
    ex.end = source.size();
    ex.control = &control;
    control.setTotal(source.size());
    control.setDone(ex.position);
    prepare(ex, fileUrl(remotePath));
    curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_curl, CURLOPT_APPEND, append ? 1L : 0L);
    curl_easy_setopt(m_curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(ex.end - ex.position));
    perform(ex, "Upload " + remotePath);
    return source.size();
}

std::optional<ParsedEntry> FtpSession::describe(const std::string& path)
{
    const std::string name = text::baseName(path);
    try {
        for (auto& entry : fetchListing(text::parentDirectory(path), true)) {
            if (entry.name == name)
                return std::move(entry);
        }
    } catch (const FtpReplyError&) {
        // An unlistable directory: nothing is known about the file.
    }
    return std::nullopt;
}

void FtpSession::discardTemporary(std::string& temporary)
{
    if (temporary.empty())
        return;
    try {
        // curl logs in again if the failure closed the control connection.
        removeFile(temporary);
        temporary.clear();
    } catch (...) {
    }
}

uint64_t FtpSession::uploadReplacing(const LocalSource& source, const std::string& remotePath,
                                     TransferControl& control, std::string& temporary)
{
    checkPath(remotePath);
    const std::string temp = text::temporarySibling(remotePath);
    if (temp.empty())
        throw ApiError(code::kInvalidArgument, "Upload " + remotePath + ": not a file name");
    const auto existing = describe(remotePath);
    if (existing && existing->isLink) {
        // Where a link points cannot be read portably over FTP: written through,
        // as before, it changes the file it points to and stays a link.
        return upload(source, remotePath, 0, std::nullopt, control);
    }
    if (existing && existing->isDirectory) {
        throw ApiError(code::kRemoteError, "Upload " + remotePath + ": is a directory");
    }

    temporary = temp;
    try {
        upload(source, temp, 0, std::nullopt, control);
    } catch (const FtpReplyError& e) {
        // Refused outright (550, or 502 from a server that takes no STOR): the
        // server created nothing, so nothing may remain.
        if (!e.transferStarted())
            temporary.clear();
        if (control.done() == 0 && (e.reply() == 550 || e.reply() == 553)) {
            // The directory takes no new file (or not this name). Writing in place
            // instead would leave the file destroyed by a failure midway.
            temporary.clear();
            throw ApiError(code::kPermissionDenied, noTemporaryBeside(remotePath));
        }
        discardTemporary(temporary);
        throw;
    } catch (...) {
        discardTemporary(temporary);
        throw;
    }

    if (!source.unchangedSinceOpen()) {
        discardTemporary(temporary);
        throw ApiError(code::kTruncated, sourceChangedDuringUpload(remotePath));
    }
    putInPlace(temp, remotePath, existing, temporary);
    temporary.clear();
    return source.size();
}

void FtpSession::putInPlace(const std::string& temp, const std::string& remotePath,
                            const std::optional<ParsedEntry>& existing, std::string& temporary)
{
    std::vector<std::string> commands;
    if (existing && existing->permissions) {
        // The replacement keeps the file's mode where the server allows it ("*":
        // a refusal is no failure).
        char mode[8];
        std::snprintf(mode, sizeof mode, "%03o", *existing->permissions & 0777u);
        commands.push_back("*SITE CHMOD " + std::string(mode) + " " + temp);
    }
    commands.push_back("RNFR " + temp);
    commands.push_back("RNTO " + remotePath);
    std::vector<std::string> responses;
    try {
        runCommands(commands, "Replace " + remotePath, &responses);
    } catch (const FtpReplyError& e) {
        const bool renameAccepted =
            std::any_of(responses.begin(), responses.end(),
                        [](const std::string& line) { return line.rfind("350", 0) == 0; });
        if (!existing || !renameAccepted || e.reply() < 500) {
            discardTemporary(temporary);
            throw;
        }
        // The server would rename the file but not over an existing one.
        // Once the destination may be gone, the temporary file may hold the only
        // copy: it is kept.
        try {
            removeFile(remotePath);
        } catch (...) {
            if (m_broken)
                temporary.clear();
            discardTemporary(temporary);
            throw;
        }
        temporary.clear();
        try {
            rename(temp, remotePath);
        } catch (const ApiError& again) {
            throw ApiError(again.code(), again.message() + "; the new content is in " + temp);
        }
    } catch (...) {
        discardTemporary(temporary);
        throw;
    }
}

uint64_t FtpSession::uploadThroughPart(const LocalSource& source, const std::string& remotePath,
                                       const std::string& partSuffix, uint64_t resumeOffset,
                                       TransferControl& control)
{
    checkPath(remotePath);
    const auto existing = describe(remotePath);
    if (existing && existing->isLink)
        return upload(source, remotePath, 0, std::nullopt, control);
    if (existing && existing->isDirectory)
        throw ApiError(code::kRemoteError, "Upload " + remotePath + ": is a directory");
    const std::string temp = remotePath + partSuffix;
    std::optional<uint64_t> tempSize;
    uint64_t start = 0;
    if (resumeOffset > 0) {
        tempSize = fileSize(temp);
        start = std::min({resumeOffset, tempSize.value_or(0), source.size()});
    }
    try {
        upload(source, temp, start, tempSize, control);
    } catch (const FtpReplyError& e) {
        if (e.writeRefused()) {
            // Nothing in it is worth resuming: the next attempt starts clean.
            std::string refused = temp;
            discardTemporary(refused);
            if (refused.empty())
                control.setDone(0);
            throw;
        }
        if (e.transferStarted() || control.done() > start || (e.reply() != 550 && e.reply() != 553))
            throw;
        throw ApiError(code::kPermissionDenied, noTemporaryBeside(remotePath));
    }
    if (!source.unchangedSinceOpen()) {
        // A mix of two versions: nothing in it is worth resuming.
        std::string mixed = temp;
        discardTemporary(mixed);
        control.setDone(0);
        throw ApiError(code::kTruncated, sourceChangedDuringUpload(remotePath));
    }
    // Kept on a failure: it holds the whole file, ready for the next attempt.
    std::string kept;
    putInPlace(temp, remotePath, existing, kept);
    return source.size();
}

} // namespace pelarim::ftp
