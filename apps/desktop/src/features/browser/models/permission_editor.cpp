/*
 * Keeps the state of one permission edit over a FilePermissions value. A table ties each
 * two-letter key to its octal bit and its flag, and both toggle() and bitOf() look keys up there.
 * An edit runs startEditing(), toggle(), beginSave(), then finishSave() with the outcome. The
 * original value is what cancel() falls back to, and an applied save moves it forward.
 */
#include "features/browser/models/permission_editor.h"

#include <array>

namespace quorvanth {

namespace {

struct ToggleKey
{
    const char16_t* key;
    int bit;
    bool FilePermissions::*flag;
};

// Bits are octal, as in a mode: 0400 + 0200 + 0100 gives the owner's 7 in 0755. Keys starting with
// "a" mean others, not everybody.
constexpr std::array<ToggleKey, 9> kKeys{{
    {u"or", 0400, &FilePermissions::ownerRead},
    {u"ow", 0200, &FilePermissions::ownerWrite},
    {u"ox", 0100, &FilePermissions::ownerExecute},
    {u"gr", 040, &FilePermissions::groupRead},
    {u"gw", 020, &FilePermissions::groupWrite},
    {u"gx", 010, &FilePermissions::groupExecute},
    {u"ar", 04, &FilePermissions::otherRead},
    {u"aw", 02, &FilePermissions::otherWrite},
    {u"ax", 01, &FilePermissions::otherExecute},
}};

const ToggleKey* find(QStringView key)
{
    for (const ToggleKey& k : kKeys) {
        if (key == QStringView(k.key))
            return &k;
    }
    return nullptr;
}

} // namespace

PermissionEditor::PermissionEditor(std::optional<FilePermissions> original, bool canChange)
    : m_original(original), m_permissions(original.value_or(FilePermissions{})), m_canChange(canChange)
{
}

int PermissionEditor::bitOf(QStringView key)
{
    const ToggleKey* k = find(key);
    return k ? k->bit : 0;
}

void PermissionEditor::startEditing()
{
    if (offersEdit())
        m_editing = true;
}

bool PermissionEditor::toggle(QStringView key)
{
    const ToggleKey* k = find(key);
    if (!k || !m_editing)
        return false;
    // A copy replaces the value as a whole; toggling back keeps the change mark.
    FilePermissions next = m_permissions;
    next.*(k->flag) = !(next.*(k->flag));
    m_permissions = next;
    m_changed = true;
    return true;
}

void PermissionEditor::cancel()
{
    m_permissions = m_original.value_or(FilePermissions{});
    m_editing = false;
    m_changed = false;
}

std::optional<int> PermissionEditor::beginSave()
{
    // m_saving stays set until finishSave(), so the caller must report failures too, or no later
    // save can start.
    if (!m_canChange || m_saving || !offersApply())
        return std::nullopt;
    m_saving = true;
    return m_permissions.mode();
}

void PermissionEditor::finishSave(bool applied)
{
    m_saving = false;
    if (applied) {
        // The server now holds these bits: a later Cancel returns to them,
        // not to what the entry had before.
        m_original = m_permissions;
        m_editing = false;
        m_changed = false;
    }
}

} // namespace quorvanth
