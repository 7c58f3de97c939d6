/*
 * Gives a transfer its local end: a source that reads a file by offset, and a sink that writes one
 * and knows how much of its start is complete. Written ranges go to disk first and are then added
 * to a contiguous prefix guarded by a mutex. Cutting, committing and resuming all go by that
 * prefix. Two extended attributes on the destination carry the remote identity and the prefix over
 * to a later process. System call failures that end an operation become ApiError.
 */
#include "transfer/local_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "core/api_error.hpp"
#include "core/text.hpp"

namespace pelarim {

namespace {
// Whether waiting can help shows in the code: a full disk or a refused
// permission stays so until someone acts.
const char* codeOf(int err)
{
    if (err == ENOSPC || err == EDQUOT)
        return code::kDiskFull;
    if (err == EACCES || err == EPERM)
        return code::kPermissionDenied;
    return code::kLocalIoError;
}

// The error number comes in as an argument because building the message may itself change errno.
[[noreturn]] void throwIo(const std::string& what, const std::string& path, int err)
{
    throw ApiError(codeOf(err), what + " " + text::printable(path) + ": " + std::strerror(err));
}

constexpr const char* kSourceAttribute = "user.pelarim.source";
constexpr const char* kPrefixAttribute = "user.pelarim.prefix";
// How far the prefix moves before it is recorded again: what a kill may cost.
constexpr uint64_t kRecordEvery = 1u << 20;

// The size of the open file, lowered to the prefix recorded on it.
uint64_t trustedSizeOf(int fd)
{
    struct stat st
    {
    };
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return 0;
    // With a size of 10000 and a record of "4096" the result is 4096. With no record the whole
    // size counts, and a record above the size is lowered to it.
    const auto size = static_cast<uint64_t>(st.st_size);
    char buffer[32];
    const ssize_t n = ::fgetxattr(fd, kPrefixAttribute, buffer, sizeof buffer - 1);
    if (n <= 0)
        return size;
    buffer[n] = '\0';
    char* end = nullptr;
    const unsigned long long recorded = std::strtoull(buffer, &end, 10);
    // An unreadable record trusts nothing beyond it.
    if (end != buffer + n)
        return 0;
    return std::min<uint64_t>(size, recorded);
}
} // namespace

LocalSource::LocalSource(const std::string& path) : m_path(path)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        if (errno == ENOENT)
            throw ApiError(code::kNotFound, "Local file not found: " + text::printable(path));
        throwIo("Cannot open", path, errno);
    }
    // Taken from the descriptor, so size, device, inode and time describe the very file that will
    // be read, even if the path is renamed meanwhile.
    struct stat st
    {
    };
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        throw ApiError(code::kInvalidArgument, "Not a readable regular file: " + path);
    }
    m_size = static_cast<uint64_t>(st.st_size);
    m_device = st.st_dev;
    m_inode = st.st_ino;
    m_modified = st.st_mtim;
}

// Looks the path up anew instead of asking the descriptor: a file renamed over the path shows as
// another inode, while the descriptor would still report the old one.
bool LocalSource::unchangedSinceOpen() const
{
    struct stat st
    {
    };
    if (::stat(m_path.c_str(), &st) != 0)
        return false;
    return st.st_dev == m_device && st.st_ino == m_inode && static_cast<uint64_t>(st.st_size) == m_size &&
           st.st_mtim.tv_sec == m_modified.tv_sec && st.st_mtim.tv_nsec == m_modified.tv_nsec;
}

LocalSource::~LocalSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Reads at explicit offsets and leaves the descriptor's file position alone. A short or
// interrupted read continues where it stopped, so a result below len means the file ended.
size_t LocalSource::read(uint64_t offset, void* buffer, size_t len) const
{
    size_t got = 0;
    while (got < len) {
        const ssize_t n =
            ::pread(m_fd, static_cast<char*>(buffer) + got, len - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwIo("Cannot read", m_path, errno);
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got;
}

LocalSink::LocalSink(const std::string& destination, Mode mode) : m_destination(destination), m_mode(mode)
{
    if (mode == Mode::Replace) {
        // Replace mode only checks that a temporary name can be formed. m_writePath stays empty
        // until open(), so there is nothing to unlink yet.
        if (text::temporarySibling(destination).empty())
            throwIo("Cannot write", destination, EISDIR);
        return;
    }
    m_writePath = destination;
    // Resume needs what the destination holds; a missing one waits for open().
    if (!openWritePath(O_RDWR | O_CLOEXEC)) {
        if (errno != ENOENT)
            throwIo("Cannot write", destination, errno);
        return;
    }
    m_prefix.reset(trustedSizeOf(m_fd));
}

bool LocalSink::openWritePath(int flags)
{
    // The mode 0644 matters only when flags contain O_CREAT. On failure errno is left for the
    // caller to examine.
    m_fd = ::open(m_writePath.c_str(), flags, 0644);
    return m_fd >= 0;
}

void LocalSink::open()
{
    if (m_fd >= 0)
        return;
    if (m_mode == Mode::InPlace) {
        // Read access is needed as well, since readBack() reads through the same descriptor.
        if (!openWritePath(O_RDWR | O_CREAT | O_CLOEXEC))
            throwIo("Cannot write", m_destination, errno);
        writeSource();
        return;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_writePath = text::temporarySibling(m_destination);
        // O_EXCL refuses a name that already exists, so another file is never overwritten. Only
        // that case asks for a name again, up to five times in all.
        if (openWritePath(O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC))
            return;
        if (errno != EEXIST)
            break;
    }
    const int err = errno;
    // The name may belong to a file this sink did not create, and the destructor would unlink it
    // if it stayed set.
    m_writePath.clear();
    throwIo("Cannot write", m_destination, err);
}

LocalSink::~LocalSink()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_mode == Mode::Replace && !m_committed && !m_writePath.empty())
        ::unlink(m_writePath.c_str());
}

uint64_t LocalSink::existingSize() const
{
    return trustedSizeOf(m_fd);
}

uint64_t LocalSink::trustedSize(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const uint64_t size = trustedSizeOf(fd);
    if (fd >= 0)
        ::close(fd);
    return size;
}

void LocalSink::truncate(uint64_t offset)
{
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0 && ::ftruncate(m_fd, static_cast<off_t>(offset)) != 0) {
        throwIo("Cannot truncate", m_destination, errno);
    }
    // Cut first: a kill in between leaves a record no lower than the size.
    dropPrefixRecord();
    m_prefix.reset(offset);
}

// Takes no lock itself: both callers already hold m_mutex, which is not recursive.
void LocalSink::dropPrefixRecord()
{
    if (m_fd >= 0)
        ::fremovexattr(m_fd, kPrefixAttribute);
    m_recording = false;
}

bool LocalSink::recordPrefix()
{
    // Opened before locking, as the attribute needs a descriptor.
    open();
    std::lock_guard lock(m_mutex);
    const std::string value = std::to_string(m_prefix.value());
    if (::fsetxattr(m_fd, kPrefixAttribute, value.data(), value.size(), 0) != 0)
        return false;
    m_recording = true;
    m_recorded = m_prefix.value();
    return true;
}

void LocalSink::write(uint64_t offset, const void* data, size_t len)
{
    open();
    size_t done = 0;
    while (done < len) {
        // Written outside the lock so that parallel writers do not wait for each other's disk
        // access. open() takes no lock either, so the file must be open before several threads
        // write.
        const ssize_t n = ::pwrite(m_fd, static_cast<const char*>(data) + done, len - done,
                                   static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwIo("Cannot write", m_destination, errno);
        }
        done += static_cast<size_t>(n);
    }
    std::lock_guard lock(m_mutex);
    m_prefix.add(offset, len);
    // Recorded only once the bytes below it were written.
    if (m_recording && m_prefix.value() >= m_recorded + kRecordEvery) {
        // With 3000000 last recorded, the next record is due once the prefix reaches 4048576. If
        // setting it fails, the older and lower record still holds and the next write tries again.
        const std::string value = std::to_string(m_prefix.value());
        if (::fsetxattr(m_fd, kPrefixAttribute, value.data(), value.size(), 0) == 0)
            m_recorded = m_prefix.value();
    }
}

uint64_t LocalSink::prefix() const
{
    std::lock_guard lock(m_mutex);
    return m_prefix.value();
}

void LocalSink::truncateToPrefix()
{
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0 && ::ftruncate(m_fd, static_cast<off_t>(m_prefix.value())) != 0) {
        throwIo("Cannot truncate", m_destination, errno);
    }
    dropPrefixRecord();
    // With a prefix of 100 and a range 150 to 200 beyond it, the file now ends at 100. Were that
    // range remembered, filling 100 to 150 later would move the prefix to 200 over bytes that were
    // cut.
    m_prefix.dropEarly();
}

void LocalSink::recordSource(const std::string& identity)
{
    // Only a destination written in place is ever resumed.
    if (m_mode == Mode::Replace)
        return;
    // Held until the file exists: open() writes it when it creates the destination.
    m_source = identity;
    if (m_fd >= 0)
        writeSource();
}

void LocalSink::writeSource()
{
    if (!m_source)
        return;
    // Some file systems take no user attributes: resume then relies on the
    // size and the comparison of the last bytes.
    if (::fsetxattr(m_fd, kSourceAttribute, m_source->data(), m_source->size(), 0) != 0) {
        ::fremovexattr(m_fd, kSourceAttribute);
    }
    m_source.reset();
}

std::optional<std::string> LocalSink::recordedSource() const
{
    if (m_fd < 0)
        return std::nullopt;
    char buffer[256];
    // The attribute has no terminating zero, so its length comes from n. An identity longer than
    // the buffer makes the call fail and counts as none.
    const ssize_t n = ::fgetxattr(m_fd, kSourceAttribute, buffer, sizeof buffer);
    if (n < 0)
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
}

std::string LocalSink::readBack(uint64_t offset, size_t len) const
{
    std::string out(len, '\0');
    size_t got = 0;
    while (m_fd >= 0 && got < len) {
        const ssize_t n = ::pread(m_fd, out.data() + got, len - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    // Cut to what was read. The result is empty without an open file, and in Replace mode, whose
    // descriptor is write-only.
    out.resize(got);
    return out;
}

uint64_t LocalSink::commit()
{
    // Makes an empty download produce a file too, since no write() would have created it.
    open();
    truncateToPrefix();
    if (m_mode == Mode::Replace) {
        if (::rename(m_writePath.c_str(), m_destination.c_str()) != 0)
            throwIo("Cannot replace", m_destination, errno);
    }
    // Set only after the rename succeeded; until then the destructor still removes the temporary
    // file.
    m_committed = true;
    return prefix();
}

} // namespace pelarim
