/*
 * Checks how permission bits are read and shown, how an edit of them moves from start to save, and
 * how an item's parent path is cut. An editor is built from optional permissions and a flag saying
 * whether they may change; startEditing opens it, toggle flips bits on a working copy, and
 * beginSave hands out the mode to apply. finishSave then reports the outcome: success makes the
 * working bits the new base, failure keeps the edit open. The order matters, since toggle is
 * refused before startEditing and beginSave yields nothing before a toggle.
 */
#include "features/browser/models/permission_editor.h"

#include <gtest/gtest.h>

using namespace quorvanth;

TEST(FilePermissions, ModeAndTextsFollowTheBitsAndKeepTheSpecialOnes)
{
    struct Case
    {
        const char* what;
        // The permission word as a listing delivers it, which may carry file type bits above the
        // twelve permission bits.
        quint32 listed;
        int mode;
        const char* octal;
        const char* unix;
    };
    // The leading zero makes these C++ literals octal. For 0100644 the file type bit 0100000 falls
    // away and 0644 remains. The text is padded to three digits, with a fourth when a special bit
    // is set, while the rwx form leaves special bits out, so 04755 reads rwxr-xr-x.
    const Case cases[] = {
        {"750", 0750, 0750, "750", "rwxr-x---"},
        {"all clear", 0, 0, "000", "---------"},
        {"others only", 07, 07, "007", "------rwx"},
        {"set-user-id kept", 04755, 04755, "4755", "rwxr-xr-x"},
        {"set-group-id and sticky kept", 03775, 03775, "3775", "rwxrwxr-x"},
        {"file type bits dropped", 0100644, 0644, "644", "rw-r--r--"},
        {"directory with sticky bit", 041777, 01777, "1777", "rwxrwxrwx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FilePermissions p = FilePermissions::fromOctal(c.listed);
        EXPECT_EQ(p.mode(), c.mode);
        EXPECT_EQ(p.octalText(), QLatin1String(c.octal));
        EXPECT_EQ(p.toUnixString(), QLatin1String(c.unix));
        EXPECT_EQ(FilePermissions::fromOctal(quint32(p.mode())), p) << "the mode reads back as the same bits";
    }
}

TEST(PermissionEditor, EachKeyTogglesItsOwnBitAndLeavesTheSpecialBits)
{
    // Listed from the highest bit to the lowest, so index i stands for 0400 >> i: "or" is 0400 and
    // "ar", at index 6, is 04. Here "o" means the owner and "a" the others, unlike chmod's
    // letters.
    const char* keys[] = {"or", "ow", "ox", "gr", "gw", "gx", "ar", "aw", "ax"};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(keys[i]);
        // Starting with two special bits and no rwx bits shows that a toggle sets one bit and
        // carries 06000 through.
        PermissionEditor editor(FilePermissions::fromOctal(06000), true);
        editor.startEditing();
        ASSERT_TRUE(editor.toggle(QString::fromLatin1(keys[i])));
        EXPECT_EQ(editor.permissions().mode(), 06000 | (0400 >> i));
        EXPECT_TRUE(editor.hasChanges());
    }
}

TEST(PermissionEditor, InvalidKeysAndTogglesOutsideEditModeChangeNothing)
{
    PermissionEditor editor(FilePermissions::fromOctal(0644), true);
    EXPECT_FALSE(editor.toggle(u"or")) << "not editing yet";
    editor.startEditing();
    // Covers a key that is empty, too short, too long, in the wrong case, in the wrong order, or
    // made of a letter that does not belong in its place.
    for (const char* key : {"", "o", "OR", "orx", "ux", "xo", "gg"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(editor.toggle(QString::fromLatin1(key)));
    }
    EXPECT_EQ(editor.permissions().mode(), 0644);
    EXPECT_FALSE(editor.hasChanges());
    EXPECT_FALSE(editor.offersApply());
    EXPECT_FALSE(editor.beginSave()) << "nothing to apply";
}

TEST(PermissionEditor, WhatIsOfferedInEachState)
{
    struct Case
    {
        const char* what;
        std::optional<FilePermissions> permissions;
        bool canChange;
        bool offersEdit;
    };
    const Case cases[] = {
        {"permissions and a callback", FilePermissions::fromOctal(0644), true, true},
        {"no callback", FilePermissions::fromOctal(0644), false, false},
        {"no permissions listed", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PermissionEditor editor(c.permissions, c.canChange);
        EXPECT_EQ(editor.offersEdit(), c.offersEdit);
        // Where editing is not offered this call has no effect, so the toggle and the save below
        // are refused as well.
        editor.startEditing();
        EXPECT_EQ(editor.isEditing(), c.offersEdit);
        EXPECT_EQ(editor.toggle(u"ox"), c.offersEdit);
        EXPECT_EQ(editor.beginSave().has_value(), c.offersEdit);
    }
}

TEST(PermissionEditor, ToggledBackStillOffersApplyWithTheUnchangedMode)
{
    PermissionEditor editor(FilePermissions::fromOctal(0755), true);
    editor.startEditing();
    // Two flips of the owner's execute bit go from 0755 to 0655 and back. Apply depends on a
    // toggle having happened, not on a comparison with the starting mode.
    editor.toggle(u"ox");
    editor.toggle(u"ox");
    EXPECT_TRUE(editor.offersApply());
    EXPECT_EQ(editor.beginSave(), 0755);
}

TEST(PermissionEditor, OneSaveAtATimeAndItsOutcome)
{
    PermissionEditor editor(FilePermissions::fromOctal(04750), true);
    editor.startEditing();
    editor.toggle(u"ar");
    // The others' read bit adds 04 to 04750, and the returned mode still includes the set-user-id
    // bit.
    EXPECT_EQ(editor.beginSave(), 04754);
    EXPECT_TRUE(editor.isSaving());
    EXPECT_FALSE(editor.beginSave()) << "a second Apply while the first runs";

    // Refused: the edit stays for another try.
    editor.finishSave(false);
    EXPECT_FALSE(editor.isSaving());
    EXPECT_TRUE(editor.isEditing());
    EXPECT_TRUE(editor.offersApply());
    EXPECT_EQ(editor.permissions().mode(), 04754);

    // Applied: view mode with the applied bits, which a later Cancel keeps.
    ASSERT_EQ(editor.beginSave(), 04754);
    editor.finishSave(true);
    EXPECT_FALSE(editor.isEditing());
    EXPECT_FALSE(editor.hasChanges());
    EXPECT_TRUE(editor.offersEdit());
    editor.startEditing();
    // This clears 0400 in the working copy, and cancel returns to 04754, the mode last applied,
    // rather than the 04750 given to the constructor.
    editor.toggle(u"or");
    editor.cancel();
    EXPECT_EQ(editor.permissions().mode(), 04754);
    EXPECT_FALSE(editor.isEditing());
}

TEST(FileItemModel, ParentPathTable)
{
    // The path is cut at its last slash without trimming a trailing one first, so "/srv/data/"
    // yields "/srv/data". A name without a slash, or one directly under the root, yields "/".
    const std::pair<const char*, const char*> cases[] = {
        {"/notes.txt", "/"}, {"/var/www/index.html", "/var/www"}, {"/srv", "/"},
        {"name", "/"},       {"/srv/data/", "/srv/data"},         {"/srv/data", "/srv"},
    };
    for (const auto& [path, parent] : cases) {
        SCOPED_TRACE(path);
        FileItemModel item;
        item.path = QLatin1String(path);
        EXPECT_EQ(item.parentPath(), QLatin1String(parent));
    }
}
