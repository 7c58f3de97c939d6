#include "remote/remote_session.hpp"

#include "core/log.hpp"
#include "core/text.hpp"

namespace pelarim {

void warnDroppedName(const std::string& directory, const std::string& name) {
  log::warning("Dropped a listed name that is not a plain file name in " + text::printable(directory) + ": " +
               text::printable(name));
}

std::optional<RemoteEntry> listedEntry(const std::string& directory, const std::string& name) {
  if (!text::isSafeEntryName(name)) {
    warnDroppedName(directory, name);
    return std::nullopt;
  }
  RemoteEntry e;
  e.name = text::fromRemote(name);
  e.path = text::fromRemote(text::joinRemote(directory, name));
  return e;
}

}  // namespace pelarim
