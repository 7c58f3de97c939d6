#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace quorvanth {

class Clock;
class FolderAccessBackend;
class KeyValueBox;

// Keeps the default download folder reachable across runs: a bookmark of it
// in the "settings" box, reopened at start-up, and a write probe.
class FolderAccess
{
public:
    static constexpr auto kBookmarkKey = "download_folder_bookmark";

    FolderAccess(std::shared_ptr<FolderAccessBackend> backend, std::shared_ptr<KeyValueBox> settingsBox,
                 std::shared_ptr<const Clock> clock);

    // Stores a fresh bookmark of the folder; any failure is logged and the
    // stored entry stays as it was.
    void remember(const QString& folderPath);
    // The stored folder's path, or none; a stale bookmark is made afresh.
    std::optional<QString> reopen();
    // Creates an empty probe file exclusively in the folder and removes it;
    // never fails, and leaves nothing behind.
    bool canWrite(const QString& folderPath) const;

private:
    std::shared_ptr<FolderAccessBackend> m_backend;
    std::shared_ptr<KeyValueBox> m_box;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace quorvanth
