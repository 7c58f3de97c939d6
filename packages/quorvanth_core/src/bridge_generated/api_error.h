#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace quorvanth::bridge {

// The failure of an engine operation that declares an error type. `details`
// holds the JSON details of an identity challenge and is absent otherwise.
// `transferred` is the count of bytes safely at the destination of a failed
// tracked transfer (the local prefix of a download, the acknowledged prefix of
// an upload's temporary file); absent for other operations and trust challenges.
class ApiError : public std::exception
{
public:
    ApiError(QString code, QString message, std::optional<QString> details = std::nullopt,
             std::optional<quint64> transferred = std::nullopt);

    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    const std::optional<QString>& details() const { return m_details; }
    const std::optional<quint64>& transferred() const { return m_transferred; }

    // "<message> (<code>)" with the message trimmed, or the code alone when
    // the message is blank.
    QString toString() const;
    // The text form, so that generic error reporting shows what views show.
    const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const ApiError& a, const ApiError& b)
    {
        return a.m_code == b.m_code && a.m_message == b.m_message && a.m_details == b.m_details &&
               a.m_transferred == b.m_transferred;
    }

private:
    QString m_code;
    QString m_message;
    std::optional<QString> m_details;
    std::optional<quint64> m_transferred;
    std::string m_what;
};

size_t qHash(const ApiError& error, size_t seed = 0) noexcept;

} // namespace quorvanth::bridge
