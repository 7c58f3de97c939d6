#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace quorvanth {

// The kinds of failure the app tells apart: the engine's failure codes, the
// app's own (which no engine call reports), and `unknown` for anything else.
enum class ErrorCode
{
    hostKeyUnknown,
    hostKeyMismatch,
    certUntrusted,
    certMismatch,
    notSupported,
    cancelled,
    authFailed,
    connectionFailed,
    timeout,
    notFound,
    permissionDenied,
    alreadyExists,
    remoteError,
    localIoError,
    invalidArgument,
    protocolError,
    toolMissing,
    outputTooLarge,
    truncated,
    diskFull,
    // The app's own.
    serverMissing,          // the saved server is no longer in the list
    notConnected,           // the server this needs is not the connected one
    keyFileMissing,         // a key login without a key file
    transferFailed,         // a transfer ended for a reason without a sentence of its own
    credentialsUnavailable, // the saved server or its secrets could not be read just now
    syncRunning,
    notSignedIn,
    vaultLocked,
    offline,
    syncFailed,
    unknown,
};

// What an operation failed on: the remote path it worked on and the server's
// host. The error keeps the one its code is about.
struct ErrorSubject
{
    QString path;
    QString host;
};

// A failure as the app decides on it: by code, never by text. It names what
// failed (a path, or the host for failures of the connection) and keeps the
// server's (or the system's) own text for the log and for codes without a
// plain sentence of their own. Never carries a secret: the engine's texts
// hold none, and credentials are not a subject.
class AppError : public std::exception
{
public:
    AppError(ErrorCode code, QString subject, QString serverText);

    // Engine failures by their code, anything else as `unknown` with its
    // text; an AppError passes unchanged. Engine details and transferred
    // bytes are kept.
    static AppError from(std::exception_ptr error, const ErrorSubject& subject = {});
    static ErrorCode codeOf(const QString& engineCode);
    // The engine's name of a code ("" for `unknown`).
    static QString engineCode(ErrorCode code);

    ErrorCode code() const { return m_code; }
    // The code as the engine named it, also one this app does not know;
    // "" for failures that did not come from the engine.
    const QString& engineName() const { return m_engineName; }
    const QString& subject() const { return m_subject; }
    const QString& serverText() const { return m_serverText; }
    const std::optional<QString>& details() const { return m_details; }
    const std::optional<quint64>& transferred() const { return m_transferred; }
    // The failure concerns the connection to the server rather than a file.
    bool isAboutConnection() const;
    bool isTrustChallenge() const;

    // "CODE: text (subject)" for the log.
    QString logText() const;
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    ErrorCode m_code;
    QString m_engineName;
    QString m_subject;
    QString m_serverText;
    std::optional<QString> m_details;
    std::optional<quint64> m_transferred;
    std::string m_what;
};

} // namespace quorvanth
