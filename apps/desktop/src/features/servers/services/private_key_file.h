#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace quorvanth {

// What a key file's content is, as far as its own markers tell.
enum class KeyFileKind
{
    privateKey, // OpenSSH or PEM private key, encrypted or not
    publicKey,  // an OpenSSH, PEM or RFC 4716 public key
    other,
};

// Why a key file was not imported.
enum class KeyImportProblem
{
    unreadable,
    tooLarge,
    publicKey,
    notPrivateKey,
    copyFailed,
};

class KeyImportError : public std::runtime_error
{
public:
    KeyImportError(KeyImportProblem problem, const QString& detail)
        : std::runtime_error(detail.toStdString()), m_problem(problem)
    {
    }
    KeyImportProblem problem() const { return m_problem; }

private:
    KeyImportProblem m_problem;
};

// Private key files copied into the app's own folder, so a saved server keeps
// working when the picked original moves.
class PrivateKeyFile
{
public:
    static constexpr qint64 kMaxSize = 1024 * 1024;

    static KeyFileKind classify(const QByteArray& content);

    // "<application support>/ssh_keys".
    static QString defaultKeyFolder();

    // Reads `source` (at most kMaxSize bytes), checks it is a private key and
    // writes the same bytes to "<keyFolder>/<uuid>-<file name>": the folder
    // 0700, the file created exclusively with 0600. Answers the copy's path;
    // throws KeyImportError and leaves no partial copy.
    static QString import(const QString& source, const QString& keyFolder);

    // Whether `path` names a file directly inside `keyFolder` (an imported copy).
    static bool isImportedCopy(const QString& path, const QString& keyFolder);

    // The picked file's own name of an imported copy; the last path component otherwise.
    static QString displayName(const QString& path);
};

} // namespace quorvanth
