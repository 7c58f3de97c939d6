#pragma once

#include <QString>

namespace quorvanth {

// Orders a relaunch after an update: the running app holds an exclusive lock
// on a file while it starts its successor, which waits for that lock, so the
// new program only runs once the old process is gone (the kernel releases the
// lock when the process ends, however it ends).
class RelaunchLock
{
public:
    // The successor's argument naming the lock file.
    static constexpr const char* kArgument = "--after-update-of";

    RelaunchLock() = default;
    ~RelaunchLock();
    RelaunchLock(const RelaunchLock&) = delete;
    RelaunchLock& operator=(const RelaunchLock&) = delete;

    // Takes the lock; false when the file cannot be made or another process
    // holds it.
    bool acquire(const QString& path);
    // Gives the lock up now (a start that failed).
    void release();
    // Keeps the lock until this process ends.
    void holdUntilExit();
    bool held() const { return m_fd >= 0; }

    // In the successor, before anything else: when `arguments` name a lock
    // file, waits until the previous process has let it go.
    static void waitForPreviousExit(int argc, char** argv);
    static void waitForRelease(const QString& path);

private:
    int m_fd = -1;
};

} // namespace quorvanth
