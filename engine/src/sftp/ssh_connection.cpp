/*
 * Opens an SSH session with libssh and hands back an object only once the server's key was
 * accepted and the user logged in. The constructor runs the steps in a fixed order: options,
 * network connect, host key check, login. Each step reports trouble by throwing, so a later step
 * can rely on the earlier ones, and no password or key is offered to a server whose identity was
 * not accepted. The raw session, the socket number and the fingerprint are the state the steps
 * share.
 */
#include "sftp/ssh_connection.hpp"

#include <memory>
#include <sys/stat.h>

#include "core/api_error.hpp"
#include "core/settings.hpp"
#include "remote/live_sockets.hpp"
#include "trust/challenge.hpp"
#include "trust/trust_store.hpp"

namespace pelarim::sftp {

namespace {
// AES-GCM first: with AES-NI it is the fastest cipher libssh offers.
constexpr const char* kCiphers = "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh."
                                 "com,aes128-ctr,aes192-ctr,aes256-ctr";

// Frees a key on each way out, including the throws between import and login. ssh_key is itself a
// pointer type, so the alias strips the pointer to name the pointee that unique_ptr expects.
struct KeyDeleter
{
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyPtr = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyDeleter>;
} // namespace

SshConnection::SshConnection(const ConnectionParams& params) : m_params(params)
{
    m_session = ssh_new();
    if (m_session == nullptr)
        throw ApiError(code::kConnectionFailed, "Cannot create an SSH session");
    try {
        configure();
        connect();
        verifyHostKey();
        authenticate();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the same teardown is done
        // here. m_socket is still -1 if the connection was never made.
        live_sockets::remove(m_socket);
        ssh_disconnect(m_session);
        ssh_free(m_session);
        m_session = nullptr;
        throw;
    }
}

SshConnection::~SshConnection()
{
    if (m_session == nullptr)
        return;
    // The socket leaves the registry before the disconnect closes it; afterwards the system may
    // give the same number to an unrelated descriptor.
    live_sockets::remove(m_socket);
    ssh_disconnect(m_session);
    ssh_free(m_session);
}

std::string SshConnection::lastError() const
{
    const char* e = ssh_get_error(m_session);
    return e != nullptr ? e : "unknown error";
}

bool SshConnection::isConnected() const
{
    return m_session != nullptr && ssh_is_connected(m_session) != 0;
}

void SshConnection::configure()
{
    const auto set = [this](ssh_options_e option, const void* value, const char* what) {
        if (ssh_options_set(m_session, option, value) != 0) {
            throw ApiError(code::kInvalidArgument, std::string("Invalid SSH ") + what + ": " + lastError());
        }
    };
    // Never process the user's or the system's ssh configuration.
    const bool processConfig = false;
    set(SSH_OPTIONS_PROCESS_CONFIG, &processConfig, "option");
    // libssh would split "user@host" in this option and take the user name from it, so a host
    // containing '@' is refused.
    if (m_params.host.find('@') != std::string::npos || m_params.host.empty()) {
        throw ApiError(code::kInvalidArgument, "Invalid host name: " + m_params.host);
    }
    set(SSH_OPTIONS_HOST, m_params.host.c_str(), "host");
    // libssh reads numeric options through an untyped pointer, so the variable must have exactly
    // the type the option expects: unsigned int here, long for the time-out, int for the no-delay
    // flag.
    const unsigned int port = m_params.port;
    set(SSH_OPTIONS_PORT, &port, "port");
    set(SSH_OPTIONS_USER, m_params.username.c_str(), "user name");
    // known_hosts files would also steer the host key algorithm choice.
    set(SSH_OPTIONS_KNOWNHOSTS, "/dev/null", "option");
    set(SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null", "option");
    const long timeout = static_cast<long>(settings::connectionTimeout().count());
    set(SSH_OPTIONS_TIMEOUT, &timeout, "time-out");
    // Without it small writes wait for delayed acknowledgements.
    const int yes = 1;
    set(SSH_OPTIONS_NODELAY, &yes, "option");
    set(SSH_OPTIONS_CIPHERS_C_S, kCiphers, "ciphers");
    set(SSH_OPTIONS_CIPHERS_S_C, kCiphers, "ciphers");
    set(SSH_OPTIONS_COMPRESSION, "no", "option");
}

void SshConnection::connect()
{
    if (ssh_connect(m_session) == SSH_OK) {
        m_socket = ssh_get_fd(m_session);
        live_sockets::add(m_socket);
        return;
    }
    const std::string error = lastError();
    // libssh gives no separate result for a time-out, so the text decides; "imeout" matches both
    // "Timeout" and "timeout".
    const bool timedOut =
        error.find("imeout") != std::string::npos || error.find("timed out") != std::string::npos;
    throw ApiError(timedOut ? code::kTimeout : code::kConnectionFailed,
                   "Cannot connect to " + m_params.host + ":" + std::to_string(m_params.port) + ": " + error);
}

void SshConnection::verifyHostKey()
{
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(m_session, &raw) != SSH_OK) {
        throw ApiError(code::kProtocolError, "The server sent no host key: " + lastError());
    }
    KeyPtr key(raw);
    unsigned char* hash = nullptr;
    size_t hashLen = 0;
    if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLen) != 0) {
        throw ApiError(code::kProtocolError, "Cannot hash the host key: " + lastError());
    }
    char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLen);
    // Released before the null check, so the throw below does not leak the hash.
    ssh_clean_pubkey_hash(&hash);
    if (fp == nullptr)
        throw ApiError(code::kProtocolError, "Cannot format the host key fingerprint");
    m_fingerprint = fp;
    ssh_string_free_char(fp);

    const TrustVerdict verdict =
        TrustStore::instance().check(m_params.host, m_params.port, TrustKind::Ssh, m_fingerprint);
    if (verdict.state == TrustVerdict::State::Accepted)
        return;

    // From here the method can only throw: the challenge carries what the server presented, and a
    // mismatch adds the identity that was expected.
    ChallengeDetails details;
    details.host = m_params.host;
    details.port = m_params.port;
    details.fingerprint = m_fingerprint;
    if (const char* type = ssh_key_type_to_char(ssh_key_type(key.get())))
        details.keyType = type;
    if (verdict.state == TrustVerdict::State::Mismatch) {
        details.expected = verdict.expected;
        throw makeChallenge(code::kHostKeyMismatch, details);
    }
    throw makeChallenge(code::kHostKeyUnknown, details);
}

// Compares the fingerprint kept from connecting with the trust store as it is now, without network
// traffic, so the answer can change during the life of a connection.
bool SshConnection::identityStillTrusted() const
{
    return TrustStore::instance().check(m_params.host, m_params.port, TrustKind::Ssh, m_fingerprint).state ==
           TrustVerdict::State::Accepted;
}

void SshConnection::failAuthentication(const std::string& detail)
{
    std::string message = "Authentication failed for " + m_params.where();
    if (!detail.empty())
        message += ": " + detail;
    throw ApiError(code::kAuthFailed, message);
}

void SshConnection::authenticate()
{
    // The "none" request comes first because the server's refusal carries the list of methods that
    // ssh_userauth_list returns as a bit mask. A server may also accept it, and then login is
    // done.
    const int none = ssh_userauth_none(m_session, nullptr);
    if (none == SSH_AUTH_SUCCESS)
        return;
    if (none == SSH_AUTH_ERROR) {
        throw ApiError(code::kConnectionFailed, "Login to " + m_params.where() + " failed: " + lastError());
    }
    const int methods = ssh_userauth_list(m_session, nullptr);
    // A key path rules out the password: a refused key fails the login without falling back.
    if (m_params.keyPath) {
        authenticateWithKey(methods);
    } else {
        authenticateWithPassword(methods);
    }
}

void SshConnection::authenticateWithKey(int methods)
{
    const std::string& path = *m_params.keyPath;
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0) {
        throw ApiError(code::kInvalidArgument, "Private key file not found: " + path);
    }
    ssh_key raw = nullptr;
    // Null means no passphrase was given, which differs from an empty one.
    const char* passphrase = m_params.keyPassphrase ? m_params.keyPassphrase->c_str() : nullptr;
    if (ssh_pki_import_privkey_file(path.c_str(), passphrase, nullptr, nullptr, &raw) != SSH_OK) {
        failAuthentication("cannot read the private key " + path +
                           " (wrong passphrase or unsupported format)");
    }
    KeyPtr key(raw);
    if ((methods & SSH_AUTH_METHOD_PUBLICKEY) == 0)
        failAuthentication("the server does not accept keys");
    const int rc = ssh_userauth_publickey(m_session, nullptr, key.get());
    if (rc == SSH_AUTH_SUCCESS)
        return;
    // An error has libssh's text to report; any other result, such as denied or partial, gets the
    // fixed message.
    if (rc == SSH_AUTH_ERROR)
        failAuthentication(lastError());
    failAuthentication("the key was not accepted");
}

void SshConnection::authenticateWithPassword(int methods)
{
    // A denied password is not final: control falls through to keyboard-interactive if the server
    // offers it. Only an error stops here.
    if (methods & SSH_AUTH_METHOD_PASSWORD) {
        const int rc = ssh_userauth_password(m_session, nullptr, m_params.password.c_str());
        if (rc == SSH_AUTH_SUCCESS)
            return;
        if (rc == SSH_AUTH_ERROR)
            failAuthentication(lastError());
    }
    if ((methods & SSH_AUTH_METHOD_INTERACTIVE) && answerKeyboardInteractive())
        return;
    // With only public key offered, the message says that passwords are not accepted; if either
    // password method was offered, the detail stays empty and the message ends after the login's
    // name.
    failAuthentication((methods & (SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_INTERACTIVE))
                           ? ""
                           : "the server does not accept passwords");
}

bool SshConnection::answerKeyboardInteractive()
{
    // Every prompt that hides its echo is answered with the password; a server
    // that keeps asking is stopped after a few rounds.
    for (int round = 0; round < 8; ++round) {
        // The first call starts the exchange and each later one sends the answers set in the round
        // before, so eight calls submit at most seven sets of answers.
        const int rc = ssh_userauth_kbdint(m_session, nullptr, nullptr);
        if (rc == SSH_AUTH_SUCCESS)
            return true;
        if (rc != SSH_AUTH_INFO)
            return false;
        // A server may send a round with no prompts; the loop is then skipped and the next call
        // continues the exchange.
        const int prompts = ssh_userauth_kbdint_getnprompts(m_session);
        for (int i = 0; i < prompts; ++i) {
            char echo = 0;
            ssh_userauth_kbdint_getprompt(m_session, static_cast<unsigned>(i), &echo);
            const char* answer = echo ? "" : m_params.password.c_str();
            if (ssh_userauth_kbdint_setanswer(m_session, static_cast<unsigned>(i), answer) < 0)
                return false;
        }
    }
    return false;
}

} // namespace pelarim::sftp
