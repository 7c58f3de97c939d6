// The one table of file kinds drives the menu, the preview, the icons and the
// MIME type: every kind gets the same answer from each of them.

#include "features/browser/models/file_item_model.h"
#include "features/browser/models/file_kind.h"
#include "features/browser/models/qv_file_item_data.h"
#include "features/browser/services/file_preview_service.h"
#include "features/browser/views/file_browser_screen.h"
#include "features/browser/widgets/file_properties_dialog.h"

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// The name is the one thing that varies between entries: type and size stay fixed, so a difference
// between two answers comes from the name alone.
FileItemModel fileNamed(const QString& name)
{
    FileItemModel item;
    item.name = name;
    item.path = QStringLiteral("/srv/") + name;
    item.type = FileItemType::file;
    item.size = 10;
    return item;
}

struct Answers
{
    bool previewOffered, editOffered, extractOffered, previewable;
    QVFileType icon;
    std::optional<QString> mime;
    QVIconId propertiesIcon;
};

// Asks for the same facts along separate routes. The menu answers come from the display row, while
// previewable and the properties icon are read from the model and the MIME type from the bare
// name. Archive extraction is switched on, so a missing extract entry is due to the kind of file.
// The values fill Answers by position, and four neighbouring bools would still compile if swapped,
// so keep both orders in step.
Answers answersFor(const QString& name)
{
    const FileItemModel item = fileNamed(name);
    const QVFileItemData row = toDisplayRow(item);
    const QList<BrowserContextAction> menu = browserContextActions(row, /*canExtractArchives=*/true);
    return Answers{menu.contains(BrowserContextAction::preview),
                   menu.contains(BrowserContextAction::edit),
                   menu.contains(BrowserContextAction::extract),
                   FilePreviewService::isPreviewable(item),
                   row.type,
                   FileItemModel::guessMimeType(name),
                   FilePropertiesDialog::iconFor(item).icon};
}

} // namespace

TEST(FileKinds, EveryKindGetsTheSameAnswerFromMenuPreviewIconsAndMime)
{
    for (const FileKind& kind : fileKinds()) {
        const QLatin1String match(kind.match);
        // Upper case and a path prefix must not change anything.
        const QString name = match.startsWith(QLatin1Char('.'))
                                 ? QStringLiteral("dir/Some") + match.toString().toUpper()
                                 : match.toString().toUpper();
        SCOPED_TRACE(name.toStdString());
        const Answers a = answersFor(name);
        const bool text = kind.ability == FileKindAbility::text;
        const bool image = kind.ability == FileKindAbility::image;
        // Text kinds offer preview and edit, images preview alone, archives extract alone. A kind
        // with some other ability must get none of the three.
        EXPECT_EQ(a.previewOffered, text || image);
        EXPECT_EQ(a.previewable, a.previewOffered) << "the menu offers what the preview shows";
        EXPECT_EQ(a.editOffered, text);
        EXPECT_EQ(a.extractOffered, kind.ability == FileKindAbility::archive);
        EXPECT_EQ(a.icon, kind.type);
        // The null check matters: fromLatin1 on a null pointer gives a null string inside a filled
        // optional, which does not equal nullopt.
        EXPECT_EQ(a.mime, kind.mime ? std::optional<QString>(QString::fromLatin1(kind.mime)) : std::nullopt);
        // A kind added to the table therefore needs an icon of its own in the properties dialog,
        // or this line fails.
        EXPECT_NE(a.propertiesIcon, QVIconId::file) << "the properties show the kind's icon too";
    }
}

// Names on which the tables used to disagree, and names of no kind.
TEST(FileKinds, NamesTheTablesUsedToDisagreeOn)
{
    // The expected values are written out here instead of being read from the kinds table, so a
    // wrong table entry shows up too. An SVG has the image icon but no preview, "backup.tar.GZ" is
    // judged by its last suffix, and "env." has nothing after its dot and so counts as a plain
    // file.
    const struct
    {
        const char* name;
        bool preview, edit, extract;
        QVFileType icon;
        const char* mime;
    } cases[] = {
        {"site.nginx", true, true, false, QVFileType::code, nullptr},
        {"data.csv", true, true, false, QVFileType::document, "text/csv"},
        {"logo.svg", false, false, false, QVFileType::image, "image/svg+xml"},
        {"backup.tar.GZ", false, false, true, QVFileType::archive, "application/gzip"},
        {"Makefile", true, true, false, QVFileType::code, nullptr},
        {"README", false, false, false, QVFileType::file, nullptr},
        {"env.", false, false, false, QVFileType::file, nullptr},
        {"data.bin", false, false, false, QVFileType::file, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Answers a = answersFor(QString::fromLatin1(c.name));
        EXPECT_EQ(a.previewOffered, c.preview);
        EXPECT_EQ(a.previewable, c.preview);
        EXPECT_EQ(a.editOffered, c.edit);
        EXPECT_EQ(a.extractOffered, c.extract);
        EXPECT_EQ(a.icon, c.icon);
        EXPECT_EQ(a.mime, c.mime ? std::optional<QString>(QString::fromLatin1(c.mime)) : std::nullopt);
    }
}
