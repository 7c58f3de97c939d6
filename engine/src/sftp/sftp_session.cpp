#include "sftp/sftp_session.hpp"

#include "core/api_error.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"

namespace pelarim::sftp {

namespace {
// A tree deeper than this, or a listing longer, comes from a looping or
// hostile server rather than a real file system.
constexpr int kMaxTreeDepth = 256;
constexpr size_t kMaxListing = 2'000'000;

}  // namespace

SftpSession::SftpSession(const ConnectionParams& params, bool withSftp)
    : m_ssh(std::make_unique<SshConnection>(params)) {
  if (withSftp) sftp();
}

SftpChannel& SftpSession::sftp() {
  // The channel's wait restarts whenever bytes arrive, so a reply queued
  // behind a transfer's data is no silence: the connection time-out needs
  // no floor.
  if (!m_sftp) m_sftp = std::make_unique<SftpChannel>(m_ssh->handle(), settings::connectionTimeout());
  return *m_sftp;
}

SftpSession::~SftpSession() {
  m_sftp.reset();  // the channel closes before its session
  m_ssh.reset();
}

bool SftpSession::isUsable() const { return m_ssh->isConnected() && (!m_sftp || m_sftp->isUsable()); }

bool SftpSession::identityStillTrusted() const { return m_ssh->identityStillTrusted(); }

std::string SftpSession::currentDirectory() { return sftp().realpath("."); }

std::vector<NameEntry> SftpSession::readAll(const std::string& path) {
  const std::string handle = sftp().openDirectory(path);
  std::vector<NameEntry> entries;
  try {
    while (sftp().readDirectory(handle, entries)) {
      if (entries.size() > kMaxListing) {
        throw ApiError(code::kProtocolError, "The listing of " + path + " does not end");
      }
    }
  } catch (...) {
    sftp().closeAfterFailure(handle);
    throw;
  }
  sftp().close(handle);
  return entries;
}

std::vector<RemoteEntry> SftpSession::list(const std::string& path) {
  std::vector<RemoteEntry> out;
  for (auto& entry : readAll(path)) {
    if (entry.name == "." || entry.name == "..") continue;
    auto e = listedEntry(path, entry.name);
    if (!e) continue;
    e->isDirectory = entry.attrs.isDirectory();
    if (entry.attrs.isLink()) {
      // The browser opens a link to a directory like the directory itself.
      if (auto target = sftp().stat(text::joinRemote(path, entry.name), true)) {
        e->isDirectory = target->isDirectory();
      }
    }
    if (entry.attrs.has(fx::kAttrSize)) e->size = entry.attrs.size;
    if (entry.attrs.has(fx::kAttrTimes)) e->modified = entry.attrs.mtime;
    if (entry.attrs.has(fx::kAttrPermissions)) e->permissions = entry.attrs.permissions & 07777u;
    out.push_back(std::move(*e));
  }
  return out;
}

void SftpSession::makeDirectory(const std::string& path) { sftp().makeDirectory(path); }

void SftpSession::removeFile(const std::string& path) { sftp().remove(path); }

void SftpSession::rename(const std::string& from, const std::string& to) { sftp().rename(from, to); }

std::optional<uint64_t> SftpSession::fileSize(const std::string& path) {
  auto attrs = sftp().stat(path, true);
  if (!attrs || attrs->isDirectory()) return std::nullopt;
  return attrs->size;
}

void SftpSession::removeDirectoryTree(const std::string& path) {
  const auto attrs = sftp().stat(path, false);
  if (!attrs) throw ApiError(code::kNotFound, "Remove " + path + ": No such file");
  if (!attrs->isDirectory()) {
    // A link (or file) is removed itself; what it points to stays.
    sftp().remove(path);
    return;
  }
  removeTree(path, 0);
}

void SftpSession::removeTree(const std::string& path, int depth) {
  if (depth > kMaxTreeDepth) throw ApiError(code::kRemoteError, "Directory tree too deep at " + path);
  auto entries = readAll(path);
  // Checked before anything is removed: joining such a name could reach
  // outside the tree.
  for (const auto& entry : entries) {
    if (entry.name != "." && entry.name != ".." && !text::isSafeEntryName(entry.name)) {
      throw ApiError(code::kProtocolError, "The server listed an unsafe name in " + text::printable(path));
    }
  }
  for (auto& entry : entries) {
    if (entry.name == "." || entry.name == "..") continue;
    const std::string child = text::joinRemote(path, entry.name);
    if (!entry.attrs.has(fx::kAttrPermissions)) {
      if (auto attrs = sftp().stat(child, false)) entry.attrs = *attrs;
    }
    // Listing attributes describe the entry itself, so a link to a directory
    // is removed as a link.
    if (entry.attrs.isDirectory()) {
      removeTree(child, depth + 1);
    } else {
      sftp().remove(child);
    }
  }
  sftp().removeDirectory(path);
}

}  // namespace pelarim::sftp
