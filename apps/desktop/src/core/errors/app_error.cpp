/*
 * Turns caught exceptions into AppError values and maps failure codes to and from the engine's
 * names. AppError::from tries the exception types in turn, picks a code, and lets that code decide
 * whether the host or the path becomes the subject. The text returned by what() is a stored copy
 * of logText(), so code that changes the name, subject or server text afterwards has to rebuild
 * it.
 */
#include "core/errors/app_error.h"

#include "core/errors/exception_text.h"

#include "bridge_generated/api_error.h"

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

namespace quorvanth {

namespace {

// Searched in both directions, so each code and each name may appear once. The app's own codes and
// `unknown` have no row and therefore no engine name. Keep the size equal to the number of rows: a
// missing row would be filled with hostKeyUnknown and a null name, which an empty engine code
// would match.
constexpr std::array<std::pair<ErrorCode, const char*>, 20> kEngineCodes{{
    {ErrorCode::hostKeyUnknown, "HOST_KEY_UNKNOWN"},
    {ErrorCode::hostKeyMismatch, "HOST_KEY_MISMATCH"},
    {ErrorCode::certUntrusted, "CERT_UNTRUSTED"},
    {ErrorCode::certMismatch, "CERT_MISMATCH"},
    {ErrorCode::notSupported, "NOT_SUPPORTED"},
    {ErrorCode::cancelled, "CANCELLED"},
    {ErrorCode::authFailed, "AUTH_FAILED"},
    {ErrorCode::connectionFailed, "CONNECTION_FAILED"},
    {ErrorCode::timeout, "TIMEOUT"},
    {ErrorCode::notFound, "NOT_FOUND"},
    {ErrorCode::permissionDenied, "PERMISSION_DENIED"},
    {ErrorCode::alreadyExists, "ALREADY_EXISTS"},
    {ErrorCode::remoteError, "REMOTE_ERROR"},
    {ErrorCode::localIoError, "LOCAL_IO_ERROR"},
    {ErrorCode::invalidArgument, "INVALID_ARGUMENT"},
    {ErrorCode::protocolError, "PROTOCOL_ERROR"},
    {ErrorCode::toolMissing, "TOOL_MISSING"},
    {ErrorCode::outputTooLarge, "OUTPUT_TOO_LARGE"},
    {ErrorCode::truncated, "TRUNCATED"},
    {ErrorCode::diskFull, "DISK_FULL"},
}};

bool isConnectionCode(ErrorCode code)
{
    switch (code) {
    case ErrorCode::hostKeyUnknown:
    case ErrorCode::hostKeyMismatch:
    case ErrorCode::certUntrusted:
    case ErrorCode::certMismatch:
    case ErrorCode::authFailed:
    case ErrorCode::connectionFailed:
    case ErrorCode::timeout:
        return true;
    default:
        return false;
    }
}

// ENOSPC gives diskFull and EROFS gives permissionDenied; a value not listed, such as EIO, gives
// localIoError.
ErrorCode codeOfErrno(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return ErrorCode::diskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrorCode::permissionDenied;
    default:
        return ErrorCode::localIoError;
    }
}

QString subjectFor(ErrorCode code, const ErrorSubject& subject)
{
    return isConnectionCode(code) ? subject.host : subject.path;
}

} // namespace

// m_what is declared last, so the members logText() reads are already set when it is initialised.
AppError::AppError(ErrorCode code, QString subject, QString serverText)
    : m_code(code), m_engineName(engineCode(code)), m_subject(std::move(subject)),
      m_serverText(std::move(serverText)), m_what(logText().toStdString())
{
}

// The match is exact and case-sensitive: "TIMEOUT" gives timeout, "timeout" gives unknown.
ErrorCode AppError::codeOf(const QString& engineCode)
{
    for (const auto& [code, name] : kEngineCodes) {
        if (engineCode == QLatin1String(name))
            return code;
    }
    return ErrorCode::unknown;
}

QString AppError::engineCode(ErrorCode code)
{
    for (const auto& [known, name] : kEngineCodes) {
        if (known == code)
            return QString::fromLatin1(name);
    }
    return {};
}

// The pointer must not be null, because it is rethrown to find its type.
AppError AppError::from(std::exception_ptr error, const ErrorSubject& subject)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e;
    } catch (const bridge::ApiError& e) {
        const ErrorCode code = codeOf(e.code());
        AppError result(code, subjectFor(code, subject), e.message().trimmed());
        // Keeps the name as received; for a code missing from the table the constructor would have
        // left it empty.
        result.m_engineName = e.code();
        result.m_what = result.logText().toStdString();
        result.m_details = e.details();
        result.m_transferred = e.transferred();
        return result;
    } catch (const std::system_error& e) {
        // A failure of this computer's file system, by its errno.
        const auto& category = e.code().category();
        const bool errnoValue = category == std::generic_category() || category == std::system_category();
        AppError result(errnoValue ? codeOfErrno(e.code().value()) : ErrorCode::localIoError, subject.path,
                        QString::fromLocal8Bit(e.what()));
        // The constructor filled in an engine name such as "DISK_FULL", but this failure did not
        // come from the engine.
        result.m_engineName.clear();
        result.m_what = result.logText().toStdString();
        return result;
    } catch (...) {
        return AppError(ErrorCode::unknown, subject.path, exceptionText(std::current_exception()));
    }
}

bool AppError::isAboutConnection() const
{
    return isConnectionCode(m_code);
}

// Decided by the presence of engine details, not by the code.
bool AppError::isTrustChallenge() const
{
    return m_details.has_value();
}

// NOT_FOUND with text "gone" and subject "/a" gives "NOT_FOUND: gone (/a)"; without an engine name
// it is "gone (/a)".
QString AppError::logText() const
{
    QString text = m_engineName;
    if (!m_serverText.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(": ")) + m_serverText;
    if (!m_subject.isEmpty())
        text += QStringLiteral(" (") + m_subject + QLatin1Char(')');
    return text;
}

} // namespace quorvanth
