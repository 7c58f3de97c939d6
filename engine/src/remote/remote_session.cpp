#include "remote/remote_session.hpp"

#include "core/log.hpp"
#include "core/text.hpp"

namespace pelarim {

void warnDroppedName(const std::string& directory, const std::string& name)
{
    log::warning("Dropped a listed name that is not a plain file name in " + text::printable(directory) +
                 ": " + text::printable(name));
}

std::optional<RemoteEntry> listedEntry(const std::string& directory, const std::string& name)
{
    return ListedEntries(directory).entry(name);
}

ListedEntries::ListedEntries(const std::string& directory) : m_directory(directory)
{
    // A name holds no "/", and a character of the directory cannot run on into
    // "/" or beyond it, so mapping the parts and joining them equals mapping
    // the joined path.
    m_prefix = text::fromRemote(directory);
    if (!m_prefix.empty() && m_prefix.back() != '/')
        m_prefix.push_back('/');
}

std::optional<RemoteEntry> ListedEntries::entry(const std::string& name) const
{
    if (!text::isSafeEntryName(name)) {
        warnDroppedName(m_directory, name);
        return std::nullopt;
    }
    RemoteEntry e;
    e.name = text::fromRemote(name);
    e.path.reserve(m_prefix.size() + e.name.size());
    e.path.append(m_prefix).append(e.name);
    return e;
}

} // namespace pelarim
