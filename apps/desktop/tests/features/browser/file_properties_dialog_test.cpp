/*
 * Drives the file properties dialog in a real window: its texts and icons, which rows appear, and
 * the path of a permission edit from Edit through Apply to the chmod callback. The fixture's
 * callback records the requested mode and then answers, throws or waits, as the test has set it
 * up. Tests open the dialog through the fixture, send mouse clicks to children found by object
 * name and let the event loop run before they look at the outcome. Expected modes are octal, and
 * the nine check boxes are compared as a string of ones and zeros.
 */
#include "features/browser/widgets/file_properties_dialog.h"

#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_motion.h"
#include "core/utils/clock.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include "support/dialog_window_test.h"
#include <QCheckBox>
#include <QClipboard>

#include <QCoreApplication>
#include <QDateTime>
#include <QFuture>
#include <QGuiApplication>
#include <QPromise>
#include <QTest>
#include <QTextEdit>

#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// The name is what follows the last slash, so "/var/www" gives "www"; without a slash the search
// returns -1 and the whole path is taken. Leaving out the mode leaves the permissions unset, which
// makes the dialog drop that section.
FileItemModel entry(QString path, FileItemType type, std::optional<quint32> mode = std::nullopt)
{
    FileItemModel item;
    item.path = path;
    item.name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    item.type = type;
    if (mode)
        item.permissions = FilePermissions::fromOctal(*mode);
    return item;
}

// Holds the state that the callback and the tests share. A test sets answer, throws or pending
// before it presses Apply, because the callback reads them when it is called.
class FilePropertiesDialogTest : public quorvanth::testing::DialogWindowTest
{
protected:
    // The callback answers from `answer` when set, else waits for `pending`.
    FilePropertiesDialog::ChmodCallback chmod()
    {
        return [this](int mode) -> QCoro::Task<bool> {
            // Recorded before anything can fail or wait, so refused and unfinished calls count
            // too.
            modes << mode;
            if (throws)
                throw std::runtime_error(throws->toStdString());
            if (pending)
                co_return co_await pending->future();
            co_return answer;
        };
    }

    // Resets the closed flag and starts the task that will set it again, so a test can open
    // several dialogs in turn. The cast gives null when the top overlay is something else, which
    // is why callers assert the result before using it.
    FilePropertiesDialog* open(FileItemModel file, std::optional<int> count,
                               FilePropertiesDialog::ChmodCallback onChmod)
    {
        closed = false;
        task = track(showFilePropertiesDialog(&window, std::move(file), count, std::move(onChmod)));
        settle();
        return qobject_cast<FilePropertiesDialog*>(host->topContent());
    }
    // Takes the dialog's task by value so that it lives in this coroutine while waiting. The flag
    // is set once that task has finished, which is how a test sees that closing really completed.
    QCoro::Task<void> track(QCoro::Task<void> shown)
    {
        co_await std::move(shown);
        closed = true;
    }
    static void settle()
    {
        // Handling one event can post others, such as layout or the next step of a coroutine, so a
        // single pass may not be enough. The fixed count keeps the helper from looping forever.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // A missing row gives a marker text instead of an empty string, so a failed comparison tells a
    // missing row from an empty value.
    static QString value(FilePropertiesDialog* d, const char* row)
    {
        auto* w = d->findChild<QWidget*>(QLatin1String(row));
        return w ? w->findChild<QTextEdit*>(QStringLiteral("value"))->toPlainText()
                 : QStringLiteral("<no row>");
    }
    template <class T> static T* child(FilePropertiesDialog* d, const char* name)
    {
        return d->findChild<T*>(QLatin1String(name));
    }
    static bool shown(FilePropertiesDialog* d, const char* name)
    {
        auto* w = child<QWidget>(d, name);
        // Asks whether the widget would be visible if the dialog were, so the result depends on
        // what the dialog itself hides. A child that does not exist counts as not shown.
        return w && w->isVisibleTo(d);
    }
    // Reads the boxes for owner, group and all others, with read, write and execute in each, the
    // same order as the Unix text. Mode 0750 reads "111101000".
    static QString bits(FilePropertiesDialog* d)
    {
        QString text;
        for (const char* key : {"or", "ow", "ox", "gr", "gw", "gx", "ar", "aw", "ax"})
            text += d->checkBox(QString::fromLatin1(key))->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
        return text;
    }
    // Returns void because ASSERT_TRUE needs that. A failed assertion ends this helper but not the
    // calling test, which goes on to its next line.
    static void click(FilePropertiesDialog* d, const char* name)
    {
        auto* w = child<QWidget>(d, name);
        ASSERT_TRUE(w && w->isVisibleTo(d)) << name;
        // Sends a mouse event to the middle of the widget, so a disabled control is tried the way
        // a user would press it.
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }

    QCoro::Task<void> task;
    bool closed = false;
    QList<int> modes;
    bool answer = true;
    // Takes precedence over pending and answer: with a text set, the callback throws it.
    std::optional<QString> throws;
    // Left empty, the callback answers at once. When set, the call stays open until the test
    // finishes the promise.
    std::unique_ptr<QPromise<bool>> pending;
};

} // namespace

TEST(FilePropertiesTexts, TypeIconAndSizeTables)
{
    const AppLocalizations& l10n = appLocalizationsEn();
    // The type text uses the last suffix in upper case, so "archive.TAR.GZ" is a "GZ File". Text
    // and icon are decided separately: "Makefile" has no suffix and reads "File", yet gets the
    // code icon. A trailing dot, as in "photo.", counts as no suffix.
    const struct
    {
        const char* path;
        FileItemType type;
        const char* typeText;
        QVIconId icon;
    } types[] = {
        {"/srv/www", FileItemType::directory, "Folder", QVIconId::folder},
        {"/srv/current", FileItemType::symlink, "Symbolic Link", QVIconId::link},
        {"/srv/odd", FileItemType::unknown, "Unknown", QVIconId::helpOutline},
        {"/a/archive.TAR.GZ", FileItemType::file, "GZ File", QVIconId::archive},
        {"/a/Makefile", FileItemType::file, "File", QVIconId::code},
        {"/a/photo.", FileItemType::file, "File", QVIconId::file},
        {"/a/logo.SVG", FileItemType::file, "SVG File", QVIconId::image},
        {"/a/main.rs", FileItemType::file, "RS File", QVIconId::code},
        {"/a/notes.md", FileItemType::file, "MD File", QVIconId::description},
        {"/a/clip.mov", FileItemType::file, "MOV File", QVIconId::movie},
        {"/a/data.bin", FileItemType::file, "BIN File", QVIconId::file},
    };
    for (const auto& t : types) {
        SCOPED_TRACE(t.path);
        const FileItemModel item = entry(QLatin1String(t.path), t.type);
        EXPECT_EQ(FilePropertiesDialog::typeText(l10n, item), QLatin1String(t.typeText));
        EXPECT_EQ(FilePropertiesDialog::iconFor(item).icon, t.icon);
    }

    // Units start at 1024 bytes, and 1023 still reads as plain bytes. 1536 / 1024 = 1.5, shown
    // with two decimals and the exact count beside it. An unknown size is a dash, unlike a size of
    // 0.
    const std::pair<std::optional<qint64>, const char*> sizes[] = {
        {std::nullopt, "-"},
        {0, "0 bytes"},
        {512, "512 bytes"},
        {1023, "1,023 bytes"},
        {1024, "1.00 KB (1,024 bytes)"},
        {1536, "1.50 KB (1,536 bytes)"},
    };
    for (const auto& [size, text] : sizes) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FilePropertiesDialog::sizeText(size), QString::fromUtf8(text));
    }

    EXPECT_EQ(FilePropertiesDialog::dateText(std::nullopt), "-");
    // Built from local time and converted to milliseconds, so the expected text holds in whatever
    // time zone the test runs.
    const QDateTime local(QDate(2024, 3, 5), QTime(9, 4, 7), Qt::LocalTime);
    EXPECT_EQ(
        FilePropertiesDialog::dateText(Timestamp::fromMillisecondsSinceEpoch(local.toMSecsSinceEpoch())),
        "2024-03-05 09:04:07");
}

TEST_F(FilePropertiesDialogTest, RowsFollowWhatTheEntryHas)
{
    // A count of 0 still gives a "0 items" row, while nullopt, as used for the file below, gives
    // no row. The badge leaves out the file type bits of 040755.
    FilePropertiesDialog* folder = open(entry("/var/www", FileItemType::directory, 040755), 0, {});
    ASSERT_TRUE(folder);
    EXPECT_EQ(value(folder, "typeRow"), "Folder");
    EXPECT_FALSE(child<QWidget>(folder, "sizeRow")) << "folders have no size row";
    EXPECT_EQ(value(folder, "containsRow"), "0 items");
    EXPECT_EQ(value(folder, "locationRow"), "/var");
    EXPECT_EQ(value(folder, "modifiedRow"), "-");
    EXPECT_EQ(child<QVText>(folder, "modeBadge")->text(), "755");
    folder->close();
    settle();
    EXPECT_TRUE(closed);

    FileItemModel file = entry("/notes.txt", FileItemType::file);
    file.size = 1536;
    file.mimeType = QStringLiteral("text/plain");
    FilePropertiesDialog* d = open(file, std::nullopt, chmod());
    ASSERT_TRUE(d);
    EXPECT_EQ(value(d, "sizeRow"), "1.50 KB (1,536 bytes)");
    EXPECT_FALSE(child<QWidget>(d, "containsRow"));
    // The parent of an entry directly under the root is "/", not an empty string.
    EXPECT_EQ(value(d, "locationRow"), "/");
    EXPECT_EQ(child<QTextEdit>(d, "entryMimeType")->toPlainText(), "text/plain");
    EXPECT_FALSE(child<QWidget>(d, "permissionsSection")) << "no permissions listed: no section";
    // A callback was passed here, so it is the missing mode that keeps Edit away.
    EXPECT_FALSE(shown(d, "permissionsEdit"));

    QGuiApplication::clipboard()->clear();
    click(d, "copyPath");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/notes.txt");
    EXPECT_EQ(bars->currentMessage(), appLocalizationsEn().fileProps_pathCopied());
    EXPECT_TRUE(host->dismissTop()) << "a click outside closes it";
    settle();
    EXPECT_TRUE(closed);
}

TEST_F(FilePropertiesDialogTest, ServerTextIsShownAsPlainVisibleText)
{
    FileItemModel file = entry("/srv/x", FileItemType::file);
    // Replaces the name after the path has been built. Markup must stay literal, line breaks must
    // become visible signs, and U+202E, which reverses the direction of the text after it, must be
    // spelled out. Otherwise the end of the name could read as a different file type.
    file.name = QStringLiteral("<img src=x>\r\nreport") + QChar(0x202E) + QStringLiteral("fdp.exe");
    FilePropertiesDialog* d = open(file, std::nullopt, {});
    ASSERT_TRUE(d);
    auto* name = child<QTextEdit>(d, "entryName");
    EXPECT_EQ(name->toPlainText(), QStringLiteral("<img src=x>␍␊report<U+202E>fdp.exe"));
    EXPECT_FALSE(name->acceptRichText());
    d->close();
    settle();
}

TEST_F(FilePropertiesDialogTest, WithoutACallbackNothingCanBeEdited)
{
    // The permissions are known this time but the callback is empty, so they are shown without a
    // way to change them.
    FilePropertiesDialog* d = open(entry("/srv/run.sh", FileItemType::file, 0750), std::nullopt, {});
    ASSERT_TRUE(d);
    EXPECT_EQ(child<QVText>(d, "modeBadge")->text(), "750");
    EXPECT_EQ(child<QVText>(d, "unixText")->text(), "rwxr-x---");
    EXPECT_FALSE(shown(d, "permissionsEdit"));
    EXPECT_FALSE(d->checkBox(u"ox")->isEnabled());
    // The box is disabled, so the click must leave it alone: 0750 still reads "111101000" on the
    // next line.
    QTest::mouseClick(d->checkBox(u"ox"), Qt::LeftButton);
    EXPECT_EQ(bits(d), "111101000");
    EXPECT_TRUE(shown(d, "propertiesCloseButton"));
    d->close();
    settle();
}

TEST_F(FilePropertiesDialogTest, EditToggleCancelAndApplyStates)
{
    // The set-user-id bit has no check box. It shows up as the fourth digit of the badge and has
    // to survive an edit that cannot touch it.
    FilePropertiesDialog* d =
        open(entry("/srv/app/bin/tool", FileItemType::file, 04755), std::nullopt, chmod());
    ASSERT_TRUE(d);
    // View mode: Edit and Close, inactive boxes.
    EXPECT_TRUE(shown(d, "permissionsEdit"));
    EXPECT_TRUE(shown(d, "propertiesCloseButton"));
    EXPECT_FALSE(d->checkBox(u"gw")->isEnabled());
    EXPECT_EQ(child<QVText>(d, "modeBadge")->text(), "4755");

    // Edit without a change: no Apply yet, Edit hidden.
    click(d, "permissionsEdit");
    EXPECT_FALSE(shown(d, "permissionsEdit"));
    EXPECT_TRUE(d->checkBox(u"gw")->isEnabled());
    EXPECT_FALSE(shown(d, "permissionsApply"));
    EXPECT_TRUE(shown(d, "propertiesCloseButton"));

    // A toggle brings Cancel and Apply; Cancel goes back to what was listed.
    QTest::mouseClick(d->checkBox(u"gw"), Qt::LeftButton);
    // Adding group write turns 0755 into 0775. The badge reads 4775, while the Unix text shows
    // plain permission letters and leaves the special bit out.
    EXPECT_EQ(bits(d), "111111101");
    EXPECT_EQ(child<QVText>(d, "modeBadge")->text(), "4775");
    EXPECT_EQ(child<QVText>(d, "unixText")->text(), "rwxrwxr-x");
    EXPECT_TRUE(shown(d, "permissionsApply"));
    EXPECT_TRUE(shown(d, "permissionsCancel"));
    EXPECT_FALSE(shown(d, "propertiesCloseButton"));
    click(d, "permissionsCancel");
    EXPECT_EQ(bits(d), "111101101");
    EXPECT_TRUE(shown(d, "permissionsEdit"));
    EXPECT_FALSE(shown(d, "permissionsApply"));
    // Cancel restores the boxes without having asked the server for anything.
    EXPECT_TRUE(modes.isEmpty());

    // Apply sends the new mode with the set-user-id bit as found.
    click(d, "permissionsEdit");
    QTest::mouseClick(d->checkBox(u"ax"), Qt::LeftButton);
    click(d, "permissionsApply");
    settle();
    // Clearing execute for all others takes 04755 to 04754. Building the mode from the nine boxes
    // alone would send 0754 and drop the special bit.
    EXPECT_EQ(modes, QList<int>{04754});
    EXPECT_EQ(bars->currentMessage(), appLocalizationsEn().fileProps_permissionsUpdated());
    EXPECT_TRUE(shown(d, "permissionsEdit")) << "back in view mode";
    EXPECT_EQ(bits(d), "111101100") << "the applied bits stay";
    EXPECT_FALSE(closed) << "the dialog stays open";
    d->close();
    settle();
    EXPECT_TRUE(closed);
}

TEST_F(FilePropertiesDialogTest, FailedApplyKeepsTheEditForAnotherTry)
{
    // Two ways to fail: the callback returns false, or it throws. The second case leaves answer at
    // true, so its message can come from the exception alone.
    const struct
    {
        const char* what;
        bool answer;
        std::optional<QString> throws;
        QString message;
    } cases[] = {
        {"refused", false, std::nullopt, appLocalizationsEn().fileProps_permissionsFailed()},
        {"error", true, QStringLiteral("Not connected to any server"),
         appLocalizationsEn().fileProps_error(QStringLiteral("Not connected to any server"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One fixture serves both cases, so the mode and message left by the first would otherwise
        // be found by the second.
        modes.clear();
        bars->clear();
        answer = c.answer;
        throws = c.throws;
        FilePropertiesDialog* d = open(entry("/srv/a.txt", FileItemType::file, 0644), std::nullopt, chmod());
        ASSERT_TRUE(d);
        click(d, "permissionsEdit");
        QTest::mouseClick(d->checkBox(u"gw"), Qt::LeftButton);
        click(d, "permissionsApply");
        settle();
        // 0644 with group write added is 0664, and the boxes below still show it as "110110100".
        // The edit is kept and Apply stays enabled, so the user can try again without ticking the
        // box anew.
        EXPECT_EQ(modes, QList<int>{0664});
        EXPECT_EQ(bars->currentMessage(), c.message);
        EXPECT_TRUE(shown(d, "permissionsApply"));
        EXPECT_TRUE(child<QVButton>(d, "permissionsApply")->isEnabled());
        EXPECT_EQ(bits(d), "110110100");
        EXPECT_TRUE(d->checkBox(u"gw")->isEnabled());
        d->close();
        settle();
    }
}

TEST_F(FilePropertiesDialogTest, ApplyRunsOnceWhileSavingAndAClosedDialogHearsNothing)
{
    // Started but without a result, the promise holds the callback open, which keeps the dialog in
    // its saving state for the checks below.
    pending = std::make_unique<QPromise<bool>>();
    pending->start();
    FilePropertiesDialog* d = open(entry("/srv/a.txt", FileItemType::file, 0600), std::nullopt, chmod());
    ASSERT_TRUE(d);
    click(d, "permissionsEdit");
    QTest::mouseClick(d->checkBox(u"gr"), Qt::LeftButton);
    auto* apply = child<QVButton>(d, "permissionsApply");
    click(d, "permissionsApply");
    EXPECT_EQ(apply->label(), appLocalizationsEn().editor_saving());
    EXPECT_FALSE(apply->isEnabled());
    apply->click();
    // Calls the save directly, past the disabled button, so the dialog itself has to refuse a
    // second run while one is open. The mode list would otherwise hold 0640 more than once.
    d->savePermissions();
    EXPECT_EQ(modes, QList<int>{0640}) << "one call for several presses";

    // Closed while saving: the late answer changes and shows nothing.
    d->close();
    settle();
    EXPECT_TRUE(closed);
    // The answer comes after the dialog is gone. The waiting code resumes here and must not touch
    // the closed dialog or show a success message.
    pending->addResult(true);
    pending->finish();
    settle();
    EXPECT_FALSE(bars->isShowing());
}

TEST_F(FilePropertiesDialogTest, NarrowsBelow600PixelsAndKeepsTheEditAcrossTheSwitch)
{
    FilePropertiesDialog* d =
        open(entry(QStringLiteral("/srv/app.sh"), FileItemType::file, 0644), std::nullopt, chmod());
    ASSERT_TRUE(d);
    // The test has to begin in the wide layout, so that the first step, 599, really is a switch.
    ASSERT_FALSE(d->isCompact());
    click(d, "permissionsEdit");
    // Owner execute makes 0644 into 0744, or "111100100" in boxes. This pending edit has to
    // survive the resizes below.
    click(d, "perm_ox");
    ASSERT_EQ(bits(d), "111100100");

    // Width, compact, dialog width, the header's close button size, the
    // label's place (above the value: the row is taller than one line).
    const struct
    {
        int width;
        bool compact;
        int dialogWidth;
        int closeSize;
    } steps[] = {{599, true, 567, 36}, {600, false, 450, 28}, {390, true, 358, 36}, {1280, false, 450, 28}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.width);
        window.resize(step.width, 800);
        settle();
        // Fetched again after the resize, so the checks look at the dialog that is on top now and
        // do not depend on the old pointer.
        d = qobject_cast<FilePropertiesDialog*>(host->topContent());
        ASSERT_TRUE(d);
        EXPECT_EQ(d->isCompact(), step.compact);
        EXPECT_EQ(d->width(), step.dialogWidth);
        if (step.compact) {
            EXPECT_EQ(d->x(), 16);
        }
        auto* close = child<QVIconButton>(d, "propertiesClose");
        EXPECT_EQ(close->width(), step.closeSize);
        EXPECT_EQ(close->toolTip(), QStringLiteral("Close"));
        // The toggled bit, edit mode and Cancel/Apply all stay.
        EXPECT_EQ(bits(d), "111100100");
        EXPECT_TRUE(d->checkBox(u"or")->isEnabled());
        EXPECT_TRUE(shown(d, "permissionsApply"));
        EXPECT_TRUE(shown(d, "permissionsCancel"));
        const auto* typeRow = child<QWidget>(d, "typeRow");
        // Relies on the caption being the first text widget found in the row.
        const auto* caption = typeRow->findChildren<QVText*>().at(0);
        const auto* value = typeRow->findChild<QWidget*>(QStringLiteral("value"));
        // Compares two truth values, so it checks both layouts: the caption must end above the
        // value when compact, and must not when wide.
        EXPECT_EQ(caption->geometry().bottom() < value->geometry().top(), step.compact);
        if (step.compact) {
            EXPECT_EQ(child<QWidget>(d, "permissionsApply")->height(), 48);
        }
    }
    click(d, "permissionsApply");
    settle();
    // Apply after four resizes sends the mode chosen before the first one, and sends it once.
    EXPECT_EQ(modes, QList<int>{0744});
}
