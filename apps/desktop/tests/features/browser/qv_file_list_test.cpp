/*
 * Drives the file listing from its pure helpers up to the widget on screen: date wording, cell and
 * grid geometry, visible file names, then content states, mouse and key handling and drawing. Most
 * widget tests build a ShownList, which fixes language, clock and size before showing the list, so
 * that layout and pixels are repeatable. Positions are taken from the view's model and visual
 * rectangles, and simulated events are sent to its viewport. Drawing is judged by comparing
 * grabbed images or sampled pixels with each other, not with stored pictures.
 */
#include "features/browser/widgets/qv_file_list.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "core/utils/clock.h"
#include "features/browser/models/format_modified_date.h"
#include "features/browser/widgets/qv_file_list_delegate.h"
#include "features/browser/widgets/qv_file_list_view.h"
#include "l10n/app_localizations.h"
#include "l10n/lookup_app_localizations.h"

#include <QAbstractItemModel>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

// 2026-03-07 12:00:00 local time.
Timestamp at(qint64 days, qint64 seconds = 0)
{
    // Both offsets count from noon, so at(-1) is noon on 6 March and at(0, -86399) is one second
    // past that noon.
    const QDateTime base(QDate(2026, 3, 7), QTime(12, 0));
    return *Timestamp::fromQDateTime(base.addDays(days).addSecs(seconds));
}

// The clock stands at the same instant as at(0), which keeps the dates drawn in rows independent
// of the day the tests run.
std::shared_ptr<ManualClock> clockAtNow()
{
    return std::make_shared<ManualClock>(at(0).microsecondsSinceEpoch());
}

// The defaults describe an ordinary visible file of 1024 bytes changed one day before the fixed
// "now", so a test names just what matters to it.
QVFileItemData entry(const QString& name, QVFileType type = QVFileType::file,
                     std::optional<qint64> size = 1024, std::optional<Timestamp> modified = at(-1),
                     bool hidden = false)
{
    return QVFileItemData{name, type, size, modified, hidden};
}

// A listing on screen (offscreen) with the English texts and a fixed "now".
struct ShownList
{
    // Must be declared before the list: members are initialised in this order, and the list takes
    // the parent as its owner, which also deletes it.
    QWidget parent;
    QVFileList* list = new QVFileList(&parent);

    explicit ShownList(QList<QVFileItemData> files, QSize size = {700, 400})
    {
        // The language is process-wide and is set before the entries go in, so rows are laid out
        // and drawn with English texts.
        AppLocalizations::setCurrent(appLocalizationsEn());
        list->setClock(clockAtNow());
        list->setFiles(std::move(files));
        parent.resize(size);
        // The parent has no layout, so the list has to be sized by itself as well.
        list->resize(size);
        parent.show();
        // Waiting for exposure lets the first layout happen before a test asks for row rectangles
        // or grabs an image.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    QWidget* viewport() const { return list->view()->viewport(); }
    // The result is in viewport coordinates, which is what the simulated mouse events expect. It
    // works for rows and tiles alike, since both come from the view's visualRect.
    QPoint centreOf(int row) const
    {
        return list->view()->visualRect(list->view()->model()->index(row, 0)).center();
    }
    QImage shot() const { return list->grab().toImage(); }
};

TEST(FormatModifiedDate, RelativeDaysThenTheLocaleDate)
{
    const auto& en = appLocalizationsEn();
    const qint64 now = at(0).microsecondsSinceEpoch();
    // Days are whole 24-hour spans, not calendar dates: 86399 seconds ago falls on 6 March but
    // still reads "Today". Spans of two to six days are counted, and from seven on the date
    // appears, here 28 February. A time three hours ahead reads "Today", while one three days
    // ahead gets its date.
    const struct
    {
        const char* label;
        Timestamp modified;
        QString text;
    } cases[] = {
        {"this instant", at(0), "Today"},     {"a second short of a day", at(0, -86399), "Today"},
        {"one day", at(-1), "Yesterday"},     {"two days", at(-2), "2 days ago"},
        {"six days", at(-6), "6 days ago"},   {"seven days", at(-7), "2/28/2026"},
        {"years ago", at(-400), "1/31/2025"}, {"hours ahead", at(0, 3 * 3600), "Today"},
        {"days ahead", at(3), "3/10/2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(formatModifiedDate(en, QLocale(QStringLiteral("en")), c.modified, now), c.text);
    }
    // Other languages: their words and their date order, always a four-digit year.
    const auto& fr = lookupAppLocalizations(QStringLiteral("fr"));
    EXPECT_EQ(formatModifiedDate(fr, QLocale(QStringLiteral("fr")), at(-1), now),
              fr.file_modifiedYesterday());
    EXPECT_EQ(formatModifiedDate(fr, QLocale(QStringLiteral("fr")), at(-7), now), "28/02/2026");
    // English texts with a Japanese locale show that the words come from the first argument and
    // the date order from the second.
    EXPECT_EQ(formatModifiedDate(en, QLocale(QStringLiteral("ja")), at(-7), now), "2026/02/28");
}

TEST(FileRowCells, SizeAndDateKeepTheirColumnsWhenPresentOrAbsent)
{
    // The row starts at y 40 so that cells computed from zero instead of from the row's top would
    // be noticed.
    const QRect row(0, 40, 800, 40);
    // With both cells present this is the reference layout, the one the column captions follow.
    const QVFileRowCells full = fileRowCells(row, true, true);
    ASSERT_TRUE(full.size && full.date);
    // QRect::right() is the last pixel inside the rectangle, so one is added to compare it with an
    // exclusive edge.
    EXPECT_EQ(full.date->right() + 1, 800 - fileListMetrics::listPadding);
    EXPECT_EQ(full.date->width(), fileListMetrics::dateWidth);
    // Four parts to one between name and size.
    EXPECT_NEAR(double(full.name.width()) / full.size->width(), 4.0, 0.2);
    EXPECT_LT(full.icon.right(), full.name.left());
    EXPECT_LT(full.name.right(), full.size->left());
    EXPECT_LT(full.size->right(), full.date->left());

    // Without a size the name grows up to the gap before the date. Without a date it keeps its
    // width, because the size still stands in its own column. With neither it runs to the padding
    // at the row's end.
    const struct
    {
        bool hasSize;
        bool hasDate;
        int nameRight; // exclusive
    } cases[] = {
        {true, true, full.name.right() + 1},
        {false, true, full.date->left() - fileListMetrics::cellGap},
        {true, false, full.name.right() + 1},
        {false, false, 800 - fileListMetrics::listPadding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.hasSize << ", date " << c.hasDate);
        const QVFileRowCells cells = fileRowCells(row, c.hasSize, c.hasDate);
        EXPECT_EQ(cells.size.has_value(), c.hasSize);
        EXPECT_EQ(cells.date.has_value(), c.hasDate);
        // Present cells stay under their captions.
        if (cells.size) {
            EXPECT_EQ(*cells.size, *full.size);
        }
        if (cells.date) {
            EXPECT_EQ(*cells.date, *full.date);
        }
        EXPECT_EQ(cells.name.left(), full.name.left());
        EXPECT_EQ(cells.name.right() + 1, c.nameRight);
        EXPECT_EQ(cells.name.top(), 40);
    }
    // Too narrow for anything: no cell runs backwards.
    const QVFileRowCells tiny = fileRowCells(QRect(0, 0, 60, 40), true, true);
    EXPECT_GE(tiny.name.width(), 0);
    EXPECT_GE(tiny.size->width(), 0);
}

TEST(QVFileListHeader, TheActiveColumnIsDrawnInTheAccentColourOverItsRowCell)
{
    AppLocalizations::setCurrent(appLocalizationsEn());
    QVFileListHeader header;
    header.resize(800, fileListMetrics::headerHeight);
    const QRgb accent = QVColorsExtension::of(&header).accentColor().rgb();
    // The expected columns come from the same function that places the row cells, so a caption
    // drifting away from its column fails here.
    const QVFileRowCells cells =
        fileRowCells(QRect(0, 0, 800, fileListMetrics::headerHeight - 1), true, true);
    // Counts exact matches, so pixels blended at glyph edges do not count. Both loops include the
    // last index because bottom() and right() lie inside the rectangle. Cell and image coordinates
    // agree at a device pixel ratio of 1.
    const auto accentPixelsIn = [&](const QImage& image, const QRect& cell) {
        int count = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                count += image.pixel(x, y) == accent;
        return count;
    };
    const struct
    {
        const char* column;
        QRect cell;
    } columns[] = {{"name", cells.name}, {"size", *cells.size}, {"modified", *cells.date}};
    for (const auto& active : columns) {
        SCOPED_TRACE(active.column);
        header.setSort(active.column, true);
        const QImage image = header.grab().toImage();
        for (const auto& other : columns) {
            SCOPED_TRACE(other.column);
            // Both loops walk the same array by reference, so comparing addresses tells whether
            // this is the active column.
            if (&other == &active)
                EXPECT_GT(accentPixelsIn(image, other.cell), 0);
            else
                EXPECT_EQ(accentPixelsIn(image, other.cell), 0);
        }
        header.setSort(active.column, false);
        EXPECT_NE(header.grab().toImage(), image) << "the arrow turns with the direction";
    }
}

TEST(FileGridGeometry, ColumnsFollowTheWidthWithTilesAtMost120Wide)
{
    // The numbers fit a gap of 12 pixels between tiles. At 121 one tile would be wider than 120,
    // so there are two of (121 - 12) / 2 = 54, rounded down. At 252 two tiles are exactly 120
    // wide, and one pixel more brings a third: (253 - 24) / 3 = 76.
    const struct
    {
        int width;
        int columns;
        int tileWidth;
    } cases[] = {
        {50, 1, 50}, {120, 1, 120}, {121, 2, 54}, {252, 2, 120}, {253, 3, 76}, {1000, 8, 114},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const QVFileGridGeometry grid = fileGridGeometry(c.width);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.tile.width(), c.tileWidth);
        EXPECT_LE(grid.tile.width(), 120);
        // The height follows from the width at a ratio of 0.9, and the tolerance absorbs rounding
        // to whole pixels.
        EXPECT_NEAR(double(grid.tile.width()) / grid.tile.height(), 0.9, 0.02);
    }
}

TEST(QVFileList, GridLaysOutAsManyColumnsAsTheWidthAllows)
{
    QList<QVFileItemData> files;
    // Forty entries fill more than one row at each width below, so the tile at index "columns"
    // exists.
    for (int i = 0; i < 40; ++i)
        files << entry(QStringLiteral("file%1.txt").arg(i));
    ShownList shown(files, {700, 500});
    shown.list->setMode(QVFileListMode::grid);
    for (const int width : {300, 700, 1100}) {
        SCOPED_TRACE(width);
        shown.parent.resize(width, 500);
        shown.list->resize(width, 500);
        // Layout work posted by the resize has to run before the column count and rectangles are
        // read.
        QCoreApplication::processEvents();
        auto* view = static_cast<QVFileListView*>(shown.list->view());
        const int columns = view->gridColumns();
        const int scrollBar = view->verticalScrollBar()->sizeHint().width();
        // Room for the scroll bar is taken off by its size hint, whether or not it is showing,
        // along with the padding on both sides.
        EXPECT_EQ(columns, fileGridGeometry(width - 2 * fileListMetrics::gridPadding - scrollBar).columns);
        const QAbstractItemModel* model = view->model();
        // The last tile of the first row and the first of the second.
        const QRect lastOfRow = view->visualRect(model->index(columns - 1, 0));
        const QRect nextRow = view->visualRect(model->index(columns, 0));
        EXPECT_EQ(lastOfRow.top(), view->visualRect(model->index(0, 0)).top());
        EXPECT_GT(nextRow.top(), lastOfRow.top());
        EXPECT_LE(lastOfRow.right(), view->viewport()->width());
    }
}

TEST(QVFileList, LoadingShowsOnlyTheSpinnerEvenWithEntries)
{
    ShownList shown({entry("a.txt"), entry("b.txt")});
    EXPECT_EQ(shown.list->content(), QVFileList::Content::entries);
    EXPECT_TRUE(shown.list->view()->isVisible());

    // Loading wins over the entries, which stay in place beneath it and need not be set again
    // afterwards.
    shown.list->setLoading(true);
    EXPECT_EQ(shown.list->content(), QVFileList::Content::spinner);
    EXPECT_FALSE(shown.list->view()->isVisible());

    shown.list->setLoading(false);
    // With loading off and no entries the empty message takes over; new entries then bring the
    // view back without any further call.
    shown.list->setFiles({});
    shown.list->setEmptyMessage("This folder is empty");
    EXPECT_EQ(shown.list->content(), QVFileList::Content::empty);
    EXPECT_FALSE(shown.list->view()->isVisible());
    EXPECT_EQ(shown.list->emptyMessage(), "This folder is empty");

    shown.list->setFiles({entry("c.txt")});
    EXPECT_EQ(shown.list->content(), QVFileList::Content::entries);
    EXPECT_TRUE(shown.list->view()->isVisible());
}

TEST(QVFileList, SetFilesReplacesTheEntriesWithOneReset)
{
    ShownList shown({entry("a.txt")});
    // Attached after ShownList has set its first entry, so the spies count just the setFiles call
    // below. A single reset spares the view a thousand separate row insertions.
    QSignalSpy resets(shown.list->view()->model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(shown.list->view()->model(), &QAbstractItemModel::rowsInserted);
    QList<QVFileItemData> many;
    for (int i = 0; i < 1000; ++i)
        many << entry(QString::number(i));
    shown.list->setFiles(many);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(shown.list->view()->model()->rowCount(), 1000);
}

// Writes the three listing signals into one log, so their order can be compared as well as their
// content. The lambdas capture this object, so it must stay alive and in place while the list can
// still emit.
struct Events
{
    QStringList log;
    void watch(QVFileList* list)
    {
        QObject::connect(list, &QVFileList::itemTapped,
                         [this](const QVFileItemData& i) { log << "tap " + i.name; });
        QObject::connect(list, &QVFileList::itemDoubleTapped,
                         [this](const QVFileItemData& i) { log << "double " + i.name; });
        QObject::connect(list, &QVFileList::itemContextMenu, [this](const QVFileItemData& i, QPoint pos) {
            log << QStringLiteral("menu %1 at %2,%3").arg(i.name).arg(pos.x()).arg(pos.y());
        });
    }
};

TEST(QVFileList, TapsDoubleTapsAndSecondaryClicksReportTheEntryUnderThePointer)
{
    for (const QVFileListMode mode : {QVFileListMode::list, QVFileListMode::grid}) {
        SCOPED_TRACE(toString(mode).toStdString());
        // Each mode gets a fresh listing, with row 0 a folder without a size, so taps are checked
        // on folders as well as files.
        ShownList shown({entry("docs", QVFileType::folder, std::nullopt), entry("b.txt"), entry("c.png")});
        shown.list->setMode(mode);
        QCoreApplication::processEvents();
        Events events;
        events.watch(shown.list);

        QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, shown.centreOf(1));
        // A double click as the platform delivers it: a click, then a press,
        // the double-click event and a release. Only its first click taps.
        QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, shown.centreOf(0));
        QTest::mousePress(shown.viewport(), Qt::LeftButton, {}, shown.centreOf(0));
        QTest::mouseDClick(shown.viewport(), Qt::LeftButton, {}, shown.centreOf(0));
        QTest::mouseRelease(shown.viewport(), Qt::LeftButton, {}, shown.centreOf(0));
        const QPoint menuAt = shown.centreOf(2);
        QTest::mouseClick(shown.viewport(), Qt::RightButton, {}, menuAt);
        // The menu signal carries screen coordinates, ready for placing a popup, while the click
        // is given in viewport coordinates.
        const QPoint global = shown.viewport()->mapToGlobal(menuAt);
        EXPECT_EQ(events.log,
                  QStringList({"tap b.txt", "tap docs", "double docs",
                               QStringLiteral("menu c.png at %1,%2").arg(global.x()).arg(global.y())}))
            << events.log.join(" | ").toStdString();

        // A press on one entry released over another is no tap; nor is a
        // click below the last entry.
        events.log.clear();
        // A tap needs press and release on the same entry, so dragging from one to another logs
        // nothing for either.
        QTest::mousePress(shown.viewport(), Qt::LeftButton, {}, shown.centreOf(0));
        QTest::mouseRelease(shown.viewport(), Qt::LeftButton, {}, shown.centreOf(1));
        QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, QPoint(20, shown.viewport()->height() - 4));
        EXPECT_TRUE(events.log.isEmpty()) << events.log.join(" | ").toStdString();
    }
}

TEST(QVFileList, ShortcutKeysReachTheScreenThroughTheListing)
{
    // Stands in for the browser screen as the list's parent. Qt offers a key event that a widget
    // ignores to its parent, so keys arrive here if neither the view nor the list accepts them.
    struct Screen : QWidget
    {
        QList<int> keys;
        void keyPressEvent(QKeyEvent* e) override
        {
            // QTest sends a press of the Control key itself before the A that carries the
            // modifier, and that extra press is left out.
            if (e->key() != Qt::Key_Control)
                keys << e->key();
        }
    } screen;
    auto* list = new QVFileList(&screen);
    list->setFiles({entry("a.txt")});
    // Without a focus policy, a click in the listing does not take keyboard focus from the widget
    // that handles the shortcuts.
    EXPECT_EQ(list->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(list->view()->focusPolicy(), Qt::NoFocus);
    const int keys[] = {Qt::Key_Space,  Qt::Key_Return, Qt::Key_Delete,
                        Qt::Key_Escape, Qt::Key_Down,   Qt::Key_A};
    // Sent straight to the inner view, the deepest starting point. An item view would normally use
    // several of these keys itself, such as Down, Ctrl+A and Space.
    for (const int key : keys)
        QTest::keyClick(list->view(), Qt::Key(key), key == Qt::Key_A ? Qt::ControlModifier : Qt::NoModifier);
    EXPECT_EQ(screen.keys, QList<int>(std::begin(keys), std::end(keys)));
}

// The colour just inside a row's background, left of its icon.
QRgb rowFill(const ShownList& shown, const QImage& image, int row)
{
    // The image shows the whole list, so the row's centre is mapped from the viewport to the list
    // before its y is used.
    const QPoint centre = shown.viewport()->mapTo(shown.list, shown.centreOf(row));
    return image.pixel(fileListMetrics::rowInset + 3, centre.y());
}

TEST(QVFileList, EveryEntryWhoseNameIsSelectedIsDrawnSelected)
{
    // Two entries share a name and one is hidden. Selection goes by name, so both rows 0 and 2
    // must change, and the hidden row must get the same fill. Row 1 stays unselected for
    // comparison.
    ShownList shown({entry("same.txt"), entry("other.txt"), entry("same.txt"),
                     entry(".hidden", QVFileType::file, 1, at(-1), true)});
    const QImage before = shown.shot();
    const QRgb plain = rowFill(shown, before, 1);
    EXPECT_EQ(rowFill(shown, before, 0), plain);

    shown.list->setSelectedNames({"same.txt", ".hidden"});
    const QImage after = shown.shot();
    EXPECT_NE(rowFill(shown, after, 0), plain);
    EXPECT_EQ(rowFill(shown, after, 2), rowFill(shown, after, 0));
    EXPECT_EQ(rowFill(shown, after, 3), rowFill(shown, after, 0));
    EXPECT_EQ(rowFill(shown, after, 1), plain);
}

TEST(QVFileList, TheRowUnderThePointerIsTintedUntilThePointerLeaves)
{
    // With animations on, a grab right after the move could catch the tint halfway. The switch is
    // global, so it is turned on again at the end.
    QVMotion::setAnimationsEnabled(false);
    ShownList shown({entry("a.txt"), entry("b.txt"), entry("c.txt")});
    const QRgb plain = rowFill(shown, shown.shot(), 1);
    const auto moveTo = [&](QPoint pos) {
        // A hand-made event goes directly to the viewport, so the result does not depend on where
        // the real pointer is. No button is held, as in plain hovering.
        QMouseEvent move(QEvent::MouseMove, pos, shown.viewport()->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(shown.viewport(), &move);
    };
    moveTo(shown.centreOf(1));
    QImage image = shown.shot();
    EXPECT_NE(rowFill(shown, image, 1), plain);
    EXPECT_EQ(rowFill(shown, image, 0), plain);

    moveTo(shown.centreOf(2));
    image = shown.shot();
    EXPECT_EQ(rowFill(shown, image, 1), plain);
    EXPECT_NE(rowFill(shown, image, 2), plain);

    // A move covers going from row to row, but when the pointer leaves the viewport no further
    // move arrives, so the leave event has to clear the tint.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(shown.viewport(), &leave);
    EXPECT_EQ(rowFill(shown, shown.shot(), 2), plain);
    QVMotion::setAnimationsEnabled(true);
}

TEST(VisibleFileName, ControlCharactersBecomeVisible)
{
    // Control characters become a backslash, x and two upper-case hex digits: a newline, value 10,
    // turns into \x0A. That covers 0x7F and 0x9B too. The direction override U+202E and the line
    // separator U+2028 take the <U+...> form, while accented and Japanese letters pass through
    // unchanged.
    const struct
    {
        QString name;
        QString shown;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {QString::fromUtf8("caf\u00e9 \u65e5\u672c.txt"), QString::fromUtf8("caf\u00e9 \u65e5\u672c.txt")},
        {QStringLiteral("a\nb\tc"), "a\\x0Ab\\x09c"},
        {QString(QChar(0)) + "x\x7f", "\\x00x\\x7F"},
        {QString(QChar(0x9B)) + "31m", "\\x9B31m"},
        {QString::fromUtf8("invoice\u202Efdp.exe"), "invoice<U+202E>fdp.exe"},
        {QString::fromUtf8("line\u2028two"), "line<U+2028>two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        EXPECT_EQ(visibleFileName(c.name), c.shown);
    }
}

TEST(QVFileList, AControlCharacterNameIsDrawnWithItsVisibleForm)
{
    // Every shot uses a new listing with the same size, clock and entry defaults, so two images
    // can differ only through the name.
    const auto shotOf = [](const QString& name) {
        ShownList shown({entry(name)});
        return shown.shot();
    };
    const QImage raw = shotOf(QStringLiteral("a\nb\x1b[31m"));
    // Equality with the typed-out text shows that the delegate draws the visible form, and that a
    // literal backslash in a name is not escaped again.
    EXPECT_EQ(raw, shotOf(QStringLiteral("a\\x0Ab\\x1B[31m")));
    // Guards against a false match: if control characters were merely dropped, or names not drawn
    // at all, these two images would be equal.
    EXPECT_NE(raw, shotOf(QStringLiteral("ab[31m")));
}

} // namespace
