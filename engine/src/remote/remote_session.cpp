#include "remote/remote_session.hpp"

#include "core/log.hpp"
#include "core/text.hpp"

namespace pelarim {

std::optional<RemoteEntry> listedEntry(const std::string& directory, const std::string& name) {
  if (!text::isSafeEntryName(name)) {
    log::warning("Dropped a listed name that is not a plain file name in " + text::printable(directory) + ": " +
                 text::printable(name));
    return std::nullopt;
  }
  RemoteEntry e;
  e.name = text::sanitizeUtf8(name);
  e.path = text::sanitizeUtf8(text::joinRemote(directory, name));
  return e;
}

}  // namespace pelarim
