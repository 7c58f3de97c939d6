#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace quorvanth {

class Clock;

// A local file the private directory refused to make or use.
class PrivateCacheError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The one per-user directory for preview copies, edit copies and new-file
// copies: mode 0700 and owned by this user (checked, never trusted), every
// file created exclusively, so another local user can neither plant a file
// for us to read nor read ours. Files older than an hour are removed, at
// most once every 30 minutes.
class PrivateCacheDir
{
public:
    static constexpr qint64 kMaxAgeMicros = 3600LL * 1000 * 1000;
    static constexpr qint64 kCleanupEveryMicros = 30LL * 60 * 1000 * 1000;

    PrivateCacheDir(QString root, std::shared_ptr<const Clock> clock);

    // "$XDG_CACHE_HOME/quorvanth/files" (or ~/.cache/...).
    static QString defaultRoot();

    const QString& root() const { return m_root; }

    // The root made (0700) when missing and checked: a real directory, ours,
    // closed to others. Throws PrivateCacheError.
    void ensure() const;

    // The cached copy of a remote file: one name per server and remote path,
    // keeping the file's extension. The file may not exist yet.
    QString previewPath(const QString& serverId, const QString& remotePath, const QString& fileName) const;

    // A new empty file "<prefix>_<ms>_<name>" (a counter added when the name
    // is taken), created exclusively. `name` must be a safe file name.
    QString createExclusive(const QString& prefix, const QString& name) const;

    // Removes files older than an hour when the last cleanup is at least 30
    // minutes old (or none ran yet). Answers whether it ran.
    bool cleanupIfDue();

private:
    QString m_root;
    std::shared_ptr<const Clock> m_clock;
    std::optional<qint64> m_lastCleanup;
};

} // namespace quorvanth
