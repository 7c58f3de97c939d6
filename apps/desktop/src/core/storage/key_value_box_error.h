#pragma once

#include <QString>

#include <stdexcept>

namespace quorvanth {

// A failure of the box store; the message names the data file (or the
// store's directory) so the user can act on it. It may reach the start-up
// failure window, so it speaks of data files, not of boxes.
class KeyValueBoxError : public std::runtime_error
{
public:
    // `damaged`: the file is not a database or its content is corrupt, as
    // opposed to a file that cannot be reached (rights, disk full).
    KeyValueBoxError(const QString& whatFailed, const QString& path, const QString& detail = {},
                     bool damaged = false)
        : std::runtime_error((whatFailed + QLatin1Char(' ') + path +
                              (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail))
                                 .toStdString()),
          m_path(path), m_damaged(damaged)
    {
    }

    const QString& path() const { return m_path; }
    bool isDamaged() const { return m_damaged; }

private:
    QString m_path;
    bool m_damaged;
};

} // namespace quorvanth
