#pragma once

#include <QString>

#include <stdexcept>

namespace quorvanth {

// A failure of the account service or of reaching it. Its text is the
// message alone; the status is the HTTP status or a code of the client's own.
class ApiException : public std::runtime_error
{
public:
    ApiException(const QString& error, int statusCode)
        : std::runtime_error(error.toStdString()), m_error(error), m_statusCode(statusCode)
    {
    }
    const QString& error() const { return m_error; }
    int statusCode() const { return m_statusCode; }

private:
    QString m_error;
    int m_statusCode;
};

// The service refused the password that was to prove the account (403).
class IncorrectPasswordException : public ApiException
{
public:
    explicit IncorrectPasswordException(const QString& error) : ApiException(error, 403) {}
};

// The service could not be reached or did not answer in time (status 0).
class NetworkException : public ApiException
{
public:
    explicit NetworkException(const QString& cause)
        : ApiException(QStringLiteral("No connection to the server: ") + cause, 0)
    {
    }
};

} // namespace quorvanth
