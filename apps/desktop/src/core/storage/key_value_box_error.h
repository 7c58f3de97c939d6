#pragma once

#include <QString>

#include <stdexcept>

namespace quorvanth {

// A failure of the box store; the message names the box file (or the store's
// directory) so the user can act on it.
class KeyValueBoxError : public std::runtime_error
{
public:
    KeyValueBoxError(const QString& whatFailed, const QString& path, const QString& detail = {})
        : std::runtime_error((whatFailed + QLatin1Char(' ') + path +
                              (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail))
                                 .toStdString()),
          m_path(path)
    {
    }

    const QString& path() const { return m_path; }

private:
    QString m_path;
};

} // namespace quorvanth
