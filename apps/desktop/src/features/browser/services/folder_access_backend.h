#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <stdexcept>

namespace quorvanth {

// A refused folder-access call: code "BAD_ARGS", "BOOKMARK_FAILED",
// "RESOLVE_FAILED", "ACCESS_DENIED" or "NOT_IMPLEMENTED".
class FolderAccessError : public std::runtime_error
{
public:
    FolderAccessError(QString code, const QString& message)
        : std::runtime_error(message.toStdString()), m_code(std::move(code))
    {
    }
    const QString& code() const { return m_code; }

private:
    QString m_code;
};

struct FolderAccessOpened
{
    QString path;
    bool stale = false;
};

// The native side of folder access. On Linux a folder stays reachable across
// runs, so a "bookmark" only has to notice that the folder it names is no
// longer the one the user picked: it holds the canonical path with the
// folder's device and inode, and reads as stale when the folder was moved
// away or replaced by another one.
class FolderAccessBackend
{
public:
    FolderAccessBackend() = default;
    FolderAccessBackend(const FolderAccessBackend&) = delete;
    FolderAccessBackend& operator=(const FolderAccessBackend&) = delete;

    QByteArray bookmark(const QString& folderPath);
    // Every successfully opened folder is added to opened().
    FolderAccessOpened open(const QByteArray& bookmark);

    // The channel form: "bookmark" with {"path": text} answers the bytes;
    // "open" with {"bookmark": bytes} answers {"path", "stale"}; anything
    // else raises NOT_IMPLEMENTED.
    QVariant call(const QString& method, const QVariant& argument);

    const QStringList& opened() const { return m_opened; }

private:
    QStringList m_opened;
};

} // namespace quorvanth
