#pragma once

#include "features/browser/models/file_item_model.h"

#include <QStringView>

#include <optional>

namespace quorvanth {

// The permission matrix of the properties dialog without its widgets: the
// bits the entry had, the bits shown, and where an edit stands. Apply is
// offered once a bit was toggled; one change runs at a time.
class PermissionEditor
{
public:
    // `canChange`: the server takes permission changes (a chmod callback).
    PermissionEditor(std::optional<FilePermissions> original, bool canChange);

    const FilePermissions& permissions() const { return m_permissions; }
    bool hasPermissions() const { return m_original.has_value(); }
    bool canChange() const { return m_canChange; }
    bool isEditing() const { return m_editing; }
    bool hasChanges() const { return m_changed; }
    bool isSaving() const { return m_saving; }
    // Edit is offered in view mode only, and only with permissions to change.
    bool offersEdit() const { return m_canChange && m_original && !m_editing; }
    // Cancel and Apply replace Close.
    bool offersApply() const { return m_editing && m_changed; }

    void startEditing();
    // Inverts the bit of `key` ("or", "ow", "ox", "gr", ..., "ax"); false, and
    // nothing changes, for another key or outside edit mode.
    bool toggle(QStringView key);
    // Back to the bits last known on the server, in view mode.
    void cancel();
    // The mode to send, with the special bits as found; none when no change
    // can start (no permission to change, nothing to apply, one running).
    std::optional<int> beginSave();
    // After the change answered: applied leaves edit mode keeping the bits;
    // otherwise the edit stays for another try.
    void finishSave(bool applied);

    // The bit of a toggle key, or 0 for an unknown key.
    static int bitOf(QStringView key);

private:
    std::optional<FilePermissions> m_original;
    FilePermissions m_permissions;
    bool m_canChange;
    bool m_editing = false;
    bool m_changed = false;
    bool m_saving = false;
};

} // namespace quorvanth
