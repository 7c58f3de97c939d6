#include "features/updater/services/relaunch_lock.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quorvanth {

RelaunchLock::~RelaunchLock()
{
    release();
}

bool RelaunchLock::acquire(const QString& path)
{
    release();
    // Close-on-exec: a successor that inherited the descriptor would hold
    // the very lock it waits for.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void RelaunchLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void RelaunchLock::holdUntilExit()
{
    m_fd = -1; // the descriptor stays open until the process ends
}

void RelaunchLock::waitForRelease(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return; // no lock file: nothing to wait for
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

void RelaunchLock::waitForPreviousExit(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], kArgument) == 0)
            waitForRelease(QFile::decodeName(argv[i + 1]));
}

} // namespace quorvanth
