#pragma once

#include <QFile>
#include <QLatin1Char>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace quorvanth::testing {

// Whether a process of this machine (the test servers' too) still runs.
inline bool processRunning(qint64 pid)
{
    return pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

// The SHA-256 fingerprint of a public host key file, as ssh-keygen prints it.
inline QString hostKeyFingerprint(const QString& publicKeyFile)
{
    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
                  publicKeyFile});
    keygen.waitForFinished(10000);
    return QString::fromUtf8(keygen.readAllStandardOutput()).split(QLatin1Char(' ')).value(1);
}

} // namespace quorvanth::testing
