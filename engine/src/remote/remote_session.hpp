// One authenticated connection to a server, used by one call at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelarim {

// Why an upload to path did not start: it is written only through a
// temporary file beside it, and the folder refused one.
// Why an upload from a local file that changed while it was sent failed.
inline std::string sourceChangedDuringUpload(const std::string& path) {
  return "Upload " + path + ": the file changed during the transfer";
}

inline std::string noTemporaryBeside(const std::string& path) {
  return "Upload " + path +
         ": the folder takes no new files, so no temporary file can be made beside the file; it was left as it was";
}

class LocalSink;
class LocalSource;
class TransferControl;

struct RemoteEntry {
  std::string name;
  std::string path;
  bool isDirectory = false;
  uint64_t size = 0;
  std::optional<int64_t> modified;
  std::optional<uint32_t> permissions;
};

struct RemoteFileIdentity {
  uint64_t size = 0;
  std::optional<int64_t> modified;  // s since epoch
};

// A listed name as an entry of directory, name and path in the app's form
// (text::fromRemote); absent, with a warning, for a name that cannot be
// joined to directory safely (a hostile server's "../x" or "a/b"). directory
// and name are the server's bytes. The caller fills in the rest.
std::optional<RemoteEntry> listedEntry(const std::string& directory, const std::string& name);

// listedEntry for the names of one listing: the directory's app form is
// worked out once rather than for every name.
class ListedEntries {
public:
  explicit ListedEntries(const std::string& directory);
  std::optional<RemoteEntry> entry(const std::string& name) const;

private:
  const std::string& m_directory;
  std::string m_prefix;  // the directory's app form, ending in "/" unless empty
};

// The warning of a listed name that is dropped as unsafe.
void warnDroppedName(const std::string& directory, const std::string& name);

class RemoteSession {
public:
  virtual ~RemoteSession() = default;

  virtual std::string currentDirectory() = 0;
  // Without ".", ".." and names that could not be joined to path safely.
  virtual std::vector<RemoteEntry> list(const std::string& path) = 0;
  virtual void makeDirectory(const std::string& path) = 0;
  virtual void removeFile(const std::string& path) = 0;
  // Removes the directory and its contents; symbolic links are removed, never
  // followed. A path that is itself a link is removed as a link.
  virtual void removeDirectoryTree(const std::string& path) = 0;
  virtual void rename(const std::string& from, const std::string& to) = 0;
  // Whether the server lists anything under path (a link counts as itself).
  virtual bool exists(const std::string& path) = 0;
  // Absent when no such file exists.
  virtual std::optional<uint64_t> fileSize(const std::string& path) = 0;

  // Size and modification time (absent where the server gives none) of a
  // file; absent when no such file exists.
  virtual std::optional<RemoteFileIdentity> identify(const std::string& path) = 0;
  // len bytes of the file at offset (fewer only at its end).
  virtual std::string readRange(const std::string& path, uint64_t offset, uint32_t len) = 0;
  // Fetches the remote file from offset into sink (which holds offset bytes
  // already), strictly in order, up to the size the file has when it is
  // opened: a file growing meanwhile is read to that size. Returns that size.
  // statedSize is the size identify() gave just before, taken as the size at
  // open where the protocol has no open of its own (FTP).
  virtual uint64_t download(const std::string& remotePath, uint64_t offset, uint64_t statedSize, LocalSink& sink,
                            TransferControl& control) = 0;
  // Sends source from offset. offset 0 replaces the remote file; otherwise the
  // remote file, remoteSize bytes long, keeps its first offset bytes.
  // Returns the remote size from byte 0 when done.
  virtual uint64_t upload(const LocalSource& source, const std::string& remotePath, uint64_t offset,
                          std::optional<uint64_t> remoteSize, TransferControl& control) = 0;
  // Sends source whole under a temporary name in remotePath's directory, then
  // puts it in remotePath's place, so a failure leaves remotePath as it was
  // and no temporary file behind. temporary names the temporary file while it
  // exists on the server (a lost connection cannot remove it). Returns the
  // size sent.
  virtual uint64_t uploadReplacing(const LocalSource& source, const std::string& remotePath,
                                   TransferControl& control, std::string& temporary) = 0;

  // Sends source to remotePath through the temporary file beside it named
  // remotePath's name + partSuffix (see uploadFileTracked), continuing a partial one from resumeOffset,
  // and puts it in remotePath's place once the server acknowledged every
  // byte. A failure keeps the temporary file for a resume and leaves
  // remotePath as it was. Returns the size sent.
  virtual uint64_t uploadThroughPart(const LocalSource& source, const std::string& remotePath,
                                     const std::string& partSuffix, uint64_t resumeOffset,
                                     TransferControl& control) = 0;

  // False once the connection broke; the pool then drops it.
  virtual bool isUsable() const = 0;
  // Checked again before reuse after the trusted identities changed.
  virtual bool identityStillTrusted() const = 0;
};

}  // namespace pelarim
