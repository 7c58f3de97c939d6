/*
 * Recognises private keys by their text markers and copies them into a folder that only the user
 * can enter. An import reads a bounded amount, classifies it, and only then touches the key
 * folder, so a rejected file leaves nothing behind. The copy's name is a fresh UUID, a dash and
 * the original name; displayName undoes exactly that form, so the two must change together. The
 * methods are static and share no state, and nothing here decrypts a key or checks its passphrase.
 */
#include "features/servers/services/private_key_file.h"

#include "core/platform/platform_directories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvanth {

namespace {

struct Armor
{
    QByteArray label;
    QByteArray body; // base64 lines without headers
};

// The first "-----BEGIN X-----" ... "-----END X-----" block, its header lines
// ("Proc-Type: ...", "DEK-Info: ...") dropped.
std::optional<Armor> firstArmor(const QByteArray& content)
{
    static const QRegularExpression begin(QStringLiteral("^-----BEGIN ([A-Z0-9 ]+)-----\\s*$"),
                                          QRegularExpression::MultilineOption);
    // Latin-1 maps each byte to one character, so binary content cannot fail to convert and
    // offsets stay in step with the bytes.
    const QString text = QString::fromLatin1(content);
    const auto match = begin.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString label = match.captured(1);
    const QString endLine = QStringLiteral("-----END %1-----").arg(label);
    // The end line must carry the same label as the begin line and is searched for after it; a
    // block cut short counts as no block.
    const qsizetype end = text.indexOf(endLine, match.capturedEnd());
    if (end < 0)
        return std::nullopt;
    Armor armor{label.toLatin1(), {}};
    const QStringList lines =
        text.mid(match.capturedEnd(), end - match.capturedEnd()).split(QLatin1Char('\n'));
    // Headers are possible only at the top. With "Proc-Type: ...", "DEK-Info: ...", a blank line
    // and then base64, the two headers are skipped and the blank line ends them; without headers,
    // the first line lacking a colon does so.
    bool inHeaders = true;
    bool seen = false;
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty()) {
            // The blank line after the headers ends them.
            inHeaders = inHeaders && !seen;
            continue;
        }
        seen = true;
        if (inHeaders && line.contains(QLatin1Char(':')))
            continue;
        inHeaders = false;
        // Lines are joined without breaks, because the strict decoding in isBase64 would reject a
        // line break. A colon line after the headers lands here too and makes that check fail.
        armor.body += line.toLatin1();
    }
    return armor;
}

bool isBase64(const QByteArray& body)
{
    if (body.isEmpty())
        return false;
    // The default decoding skips invalid characters; this option makes a single one fail the whole
    // body.
    const auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    return bool(decoded) && !decoded.decoded.isEmpty();
}

} // namespace

KeyFileKind PrivateKeyFile::classify(const QByteArray& content)
{
    const QByteArray trimmed = content.trimmed();
    // One-line OpenSSH public keys: "<type> <base64> [comment]".
    static const QRegularExpression openSshPublic(QStringLiteral(
        "^(ssh-(rsa|dss|ed25519|ed448)|ecdsa-sha2-[a-z0-9]+|sk-[a-z0-9@.-]+)(-cert-v01@openssh\\.com)? "
        "AAAA[A-Za-z0-9+/=]+"));
    // The first 4096 bytes are enough, as the pattern is anchored at the start and needs only the
    // type and the beginning of the base64 text.
    if (openSshPublic.match(QString::fromLatin1(trimmed.left(4096))).hasMatch())
        return KeyFileKind::publicKey;
    if (trimmed.startsWith("---- BEGIN SSH2 PUBLIC KEY ----"))
        return KeyFileKind::publicKey;

    const auto armor = firstArmor(trimmed);
    if (!armor)
        return KeyFileKind::other;
    if (armor->label == "PUBLIC KEY" || armor->label == "RSA PUBLIC KEY")
        return isBase64(armor->body) ? KeyFileKind::publicKey : KeyFileKind::other;
    // A right label around a damaged or empty body is not accepted as a key.
    if (!isBase64(armor->body))
        return KeyFileKind::other;
    if (armor->label == "OPENSSH PRIVATE KEY") {
        const QByteArray decoded = QByteArray::fromBase64(armor->body);
        // The length is given because the marker ends in a zero byte: 14 characters and the zero
        // make 15. Without it the array would stop before the zero.
        return decoded.startsWith(QByteArray("openssh-key-v1\0", 15)) ? KeyFileKind::privateKey
                                                                      : KeyFileKind::other;
    }
    static const QList<QByteArray> pemPrivate{"RSA PRIVATE KEY", "DSA PRIVATE KEY", "EC PRIVATE KEY",
                                              "PRIVATE KEY", "ENCRYPTED PRIVATE KEY"};
    return pemPrivate.contains(armor->label) ? KeyFileKind::privateKey : KeyFileKind::other;
}

QString PrivateKeyFile::defaultKeyFolder()
{
    return PlatformDirectories::applicationSupportDirectory() + QStringLiteral("/ssh_keys");
}

QString PrivateKeyFile::import(const QString& source, const QString& keyFolder)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw KeyImportError(KeyImportProblem::unreadable, in.errorString());
    // Read one byte past the limit: a file that grows while read still counts.
    const QByteArray content = in.read(kMaxSize + 1);
    // A file of exactly 1048576 bytes passes; one byte more is read as 1048577 and refused.
    if (content.size() > kMaxSize)
        throw KeyImportError(KeyImportProblem::tooLarge, QStringLiteral("larger than 1 MiB"));
    switch (classify(content)) {
    case KeyFileKind::privateKey:
        break;
    case KeyFileKind::publicKey:
        throw KeyImportError(KeyImportProblem::publicKey, QStringLiteral("a public key"));
    case KeyFileKind::other:
        throw KeyImportError(KeyImportProblem::notPrivateKey, QStringLiteral("not a private key"));
    }

    PlatformDirectories::ensurePrivateDirectory(keyFolder);
    // The folder may predate this run; it holds secrets, so it is ours alone.
    if (::chmod(QFile::encodeName(keyFolder).constData(), 0700) != 0)
        throw KeyImportError(KeyImportProblem::copyFailed, QString::fromLocal8Bit(std::strerror(errno)));

    const QString name = QFileInfo(source).fileName();
    // The UUID keeps two imports of files with the same name apart, so neither replaces the other.
    const QString target = QDir(keyFolder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                                    QLatin1Char('-') + name);
    const QByteArray path = QFile::encodeName(target);
    // The mode is set at creation, so the key is at no moment open to other users. O_EXCL refuses
    // an existing name and O_NOFOLLOW a symbolic link in its place.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw KeyImportError(KeyImportProblem::copyFailed, QString::fromLocal8Bit(std::strerror(errno)));
    qsizetype written = 0;
    bool ok = true;
    while (written < content.size()) {
        // write may take fewer bytes than asked, so the loop goes on from what was written; a call
        // interrupted by a signal is repeated from the same position.
        const ssize_t n = ::write(fd, content.constData() + written, size_t(content.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        written += n;
    }
    const int savedErrno = errno;
    // The data is pushed to disk before the path is answered, since the caller may then rely on
    // the copy alone.
    if (::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    // A copy that was not fully written, synced and closed is removed, so no cut-off key stays in
    // the folder.
    if (!ok) {
        ::unlink(path.constData());
        throw KeyImportError(KeyImportProblem::copyFailed, QString::fromLocal8Bit(std::strerror(savedErrno)));
    }
    return target;
}

bool PrivateKeyFile::isImportedCopy(const QString& path, const QString& keyFolder)
{
    if (path.trimmed().isEmpty())
        return false;
    const QFileInfo file(path.trimmed());
    // Compares paths as text and does not ask whether the file exists. For the folder
    // "/a/ssh_keys", "/a/ssh_keys/x" matches and "/a/ssh_keys/sub/x" does not.
    return QDir::cleanPath(file.absolutePath()) == QDir::cleanPath(QFileInfo(keyFolder).absoluteFilePath());
}

QString PrivateKeyFile::displayName(const QString& path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString last = QFileInfo(trimmed).fileName();
    // A UUID without braces has 36 characters, so "0f8fad5b-d9cb-469f-a165-70867728950e-id_rsa"
    // shows as "id_rsa", while a plain "id_rsa" does not match and is shown as it is.
    static const QRegularExpression imported(QStringLiteral("^[0-9a-fA-F-]{36}-(.+)$"));
    const auto match = imported.match(last);
    return match.hasMatch() ? match.captured(1) : last;
}

} // namespace quorvanth
