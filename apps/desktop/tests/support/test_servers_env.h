/*
 * Reads a file of KEY=value lines into a map and throws when the path is empty or the file cannot
 * be opened.
 */
#pragma once

#include <QFile>
#include <QString>

#include <map>
#include <stdexcept>

namespace quorvanth::testing {

// The KEY=value lines that tests/servers/start-servers.sh writes.
inline std::map<QString, QString> readServersEnv(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the test servers are not running (no " + path.toStdString() + ")");
    std::map<QString, QString> values;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The first '=' splits, so A=b=c gives A the value b=c; a line without a key is skipped.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
    }
    return values;
}

} // namespace quorvanth::testing
