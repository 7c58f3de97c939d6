// The directory listing as rows and as tiles, with a realistic folder.

#include "screenshot_registry.h"

#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "features/browser/widgets/qv_file_list.h"

#include <QDateTime>
#include <QPainter>
#include <QVBoxLayout>

using namespace quorvanth;
using namespace quorvanth::screenshots;

namespace {

// Stacks a header over the file list and paints the theme's background behind both. The two shots
// differ only in the mode passed in, so the same files can be compared as rows and as tiles.
class ListingPage : public QWidget
{
public:
    explicit ListingPage(QVFileListMode mode)
    {
        QVMotion::setAnimationsEnabled(false);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new QVFileListHeader);
        auto* list = new QVFileList;
        list->setMode(mode);
        list->setFiles(fixtureFiles());
        // Selection goes by name, so these must match entries in fixtureFiles(). They are set
        // after the files, when there is something to select.
        list->setSelectedNames({QStringLiteral("deploy.sh"), QStringLiteral(".env")});
        // The fixture has files, so this text stays out of both pictures.
        list->setEmptyMessage(QStringLiteral("This folder is empty"));
        column->addWidget(list, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), QVColorsExtension::of(this).pick(QVColors::background));
    }

private:
    // Times are counted back from now, so ages such as "3 hours" stay the same from run to run.
    // The hours are 64-bit because the product is large: 24 * 200 is 4'800 hours, or
    // 17'280'000'000 milliseconds, which does not fit in 32 bits.
    static Timestamp hoursAgo(qint64 hours)
    {
        return Timestamp::fromMillisecondsSinceEpoch(QDateTime::currentMSecsSinceEpoch() - hours * 3'600'000);
    }

    // Mixes plain entries with awkward ones: hidden files, a very long name, a name with a line
    // break in it, and a log with neither size nor time.
    static QList<QVFileItemData> fixtureFiles()
    {
        using T = QVFileType;
        // Folders have no size and are not marked hidden, so .git is listed as an ordinary folder
        // here in spite of its leading dot.
        const auto dir = [](const char* name, qint64 hours) {
            return QVFileItemData{QString::fromUtf8(name), T::folder, std::nullopt, hoursAgo(hours), false};
        };
        const auto file = [](const char* name, T type, qint64 size, qint64 hours, bool hidden = false) {
            return QVFileItemData{QString::fromUtf8(name), type, size, hoursAgo(hours), hidden};
        };
        return {
            dir(".git", 2),
            dir("assets", 30),
            dir("config", 24 * 12),
            dir("node_modules", 24 * 3),
            dir("public", 24 * 40),
            dir("src", 1),
            file(".env", T::file, 412, 24 * 5, true),
            file(".htaccess", T::code, 1'284, 24 * 90, true),
            file("README.md", T::document, 6'930, 26),
            file("backup-2026-03-01.tar.gz", T::archive, 734'003'200, 24 * 15),
            file("deploy.sh", T::code, 2'318, 3),
            file("hero-banner@2x.png", T::image, 1'843'200, 24 * 2),
            file("intro-video-final-final-v3 (edited for the landing page).mp4", T::media, 98'566'144,
                 24 * 6),
            file("package.json", T::code, 1'544, 5),
            file("quarterly report\nQ1.pdf", T::document, 421'888, 24 * 8),
            {QStringLiteral("server.log"), T::file, std::nullopt, std::nullopt, false},
            file("yarn.lock", T::file, 512'311, 24 * 200),
        };
    }
};

QV_SCREENSHOT("file_list", [](const ShotContext&) { return new ListingPage(QVFileListMode::list); });
QV_SCREENSHOT("file_grid", [](const ShotContext&) { return new ListingPage(QVFileListMode::grid); });

} // namespace
