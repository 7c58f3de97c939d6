// Local ends of a transfer. A sink keeps track of the contiguous prefix it
// holds, so a failed or cancelled download leaves exactly that prefix. A sink
// creates no file before open() or its first write: a download whose remote
// side fails first leaves nothing behind.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <ctime>

#include "transfer/contiguous_prefix.hpp"

namespace pelarim {

class LocalSource {
public:
  explicit LocalSource(const std::string& path);
  LocalSource(const LocalSource&) = delete;
  LocalSource& operator=(const LocalSource&) = delete;
  ~LocalSource();

  uint64_t size() const { return m_size; }
  // Reads exactly len bytes at offset (fewer only at the end of the file).
  size_t read(uint64_t offset, void* buffer, size_t len) const;
  const std::string& path() const { return m_path; }
  // Whether the path still names the file opened, with its size and
  // modification time (to the nanosecond) as they were then: a rewrite in
  // place or a replacement during the transfer shows here.
  bool unchangedSinceOpen() const;

private:
  std::string m_path;
  int m_fd = -1;
  uint64_t m_size = 0;
  dev_t m_device = 0;
  ino_t m_inode = 0;
  timespec m_modified{};
};

class LocalSink {
public:
  enum class Mode {
    // Writes into the destination itself, keeping what it holds (resume).
    InPlace,
    // Writes into a temporary file beside the destination and renames it
    // over the destination in commit(); the destination is untouched until then.
    Replace,
  };
  // Opens an existing InPlace destination at once (nothing is created).
  LocalSink(const std::string& destination, Mode mode);
  LocalSink(const LocalSink&) = delete;
  LocalSink& operator=(const LocalSink&) = delete;
  // An uncommitted Replace sink removes its temporary file.
  ~LocalSink();

  // Creates the file written to, unless it is open already. Called once the
  // remote file is open; write() and commit() call it too.
  void open();
  // What the destination holds for sure: its size, or less where a prefix
  // is recorded on it (see recordPrefix).
  uint64_t existingSize() const;
  // The same for a file not opened as a sink.
  static uint64_t trustedSize(const std::string& path);
  // Drops everything from offset on; the prefix becomes offset.
  void truncate(uint64_t offset);
  // Before writes that arrive out of order: from now on the prefix is kept on
  // the file itself, never ahead of the bytes written, so a process killed
  // with ranges beyond a gap on disk leaves a file whose trusted size is a
  // true prefix. False where the file system keeps no such record: the
  // writes must then come in order. Truncating ends the record.
  bool recordPrefix();
  // The identity of the remote file this destination is a prefix of, kept on
  // the file itself (best effort: some file systems refuse it) once it exists.
  void recordSource(const std::string& identity);
  std::optional<std::string> recordedSource() const;
  // Up to len bytes the destination holds at offset.
  std::string readBack(uint64_t offset, size_t len) const;
  // Stores data at offset; writes may arrive out of order.
  void write(uint64_t offset, const void* data, size_t len);
  uint64_t prefix() const;
  // After a failure: keeps only the contiguous prefix.
  void truncateToPrefix();
  // Keeps the prefix and, for Replace, renames into place. Returns the final size.
  uint64_t commit();

private:
  bool openWritePath(int flags);
  void writeSource();
  void dropPrefixRecord();

  std::string m_destination;
  std::string m_writePath;
  Mode m_mode;
  int m_fd = -1;
  bool m_committed = false;
  mutable std::mutex m_mutex;
  ContiguousPrefix m_prefix;
  bool m_recording = false;
  uint64_t m_recorded = 0;  // the prefix last recorded on the file
  std::optional<std::string> m_source;  // to record once the file exists
};

}  // namespace pelarim
