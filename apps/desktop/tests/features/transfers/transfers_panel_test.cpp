/*
 * Checks a transfers panel from the outside: how model statuses fold into row statuses, which
 * buttons and header controls appear, how progress is computed, and how new lists reach the item
 * model. Tests build rows with row() and hand them to a PanelFixture, whose manual clock decides
 * when a frame ends. A list given to setTransfers() shows up in the model only after that clock
 * advances, so a test steps a frame before reading the result. Clicks travel the other way,
 * through the callbacks into the fixture's call log, which tests compare with the expected
 * strings.
 */
#include "features/transfers/widgets/transfers_panel.h"

#include "core/utils/clock.h"
#include "features/transfers/widgets/frame_coalescer.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_icon_button.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

using S = TransferItemStatus;

// The file name is derived from the id, so row("a", ...) is "a.bin". An omitted error is nullopt,
// which differs from passing an empty QString; the error line test uses both.
TransferItemData row(const QString& id, S status, qint64 total = 100, qint64 done = 0,
                     std::optional<QString> error = std::nullopt)
{
    TransferItemData r;
    r.id = id;
    r.fileName = id + QStringLiteral(".bin");
    r.status = status;
    r.totalBytes = total;
    r.transferredBytes = done;
    r.errorMessage = std::move(error);
    return r;
}

// A panel whose frames are stepped by hand and whose callbacks are recorded
// as "pause a", "cancel b", "clear", "toggle".
struct PanelFixture
{
    // The English texts, before any view is built.
    bool english = (AppLocalizations::setCurrent(appLocalizationsEn()), true);
    // Members are initialised in declaration order, so this clock and the call log must stay above
    // the panel, whose constructor receives the clock and callbacks that write to the log.
    std::shared_ptr<ManualClock> frames = std::make_shared<ManualClock>();
    QStringList calls;
    TransfersPanel panel;

    explicit PanelFixture(bool withClear = true) : panel(callbacks(withClear), nullptr, frames) {}

    // The lambdas capture this, so they are valid only while this fixture stays alive at the same
    // address.
    TransfersPanel::Callbacks callbacks(bool withClear)
    {
        TransfersPanel::Callbacks c;
        c.onToggleExpand = [this] { calls << "toggle"; };
        // Without the flag the callback stays unset, which lets a test see how the header behaves
        // when no clear action is given.
        if (withClear)
            c.onClearCompleted = [this] { calls << "clear"; };
        c.onTransferPause = [this](const QString& id) { calls << "pause " + id; };
        c.onTransferResume = [this](const QString& id) { calls << "resume " + id; };
        c.onTransferCancel = [this](const QString& id) { calls << "cancel " + id; };
        c.onTransferRetry = [this](const QString& id) { calls << "retry " + id; };
        c.onTransferDismiss = [this](const QString& id) { calls << "dismiss " + id; };
        return c;
    }

    // Hands over the rows and ends the frame at once, so that assertions right after it see the
    // new list and not the previous one.
    void show(QList<TransferItemData> rows)
    {
        panel.setTransfers(std::move(rows));
        frame();
    }
    void frame() { frames->advance(FrameCoalescer::kFrame); }
};

// Eight model statuses share five row statuses: queued reads as pending, connecting as active and
// cancelled as failed. The error text is carried over for each of them, even a completed one, so
// whether to display it is decided later by the view.
TEST(TransfersPanel, FoldsTheModelStatusesIntoFive)
{
    using T = TransferStatus;
    const std::pair<T, S> table[] = {
        {T::pending, S::pending},     {T::queued, S::pending},   {T::connecting, S::active},
        {T::transferring, S::active}, {T::paused, S::paused},    {T::completed, S::completed},
        {T::failed, S::failed},       {T::cancelled, S::failed},
    };
    for (const auto& [model, panel] : table) {
        SCOPED_TRACE(toString(model).toStdString());
        EXPECT_EQ(transferItemStatusOf(model), panel);
        TransferModel t;
        t.id = QStringLiteral("x");
        t.status = model;
        t.errorMessage = QStringLiteral("boom");
        EXPECT_EQ(transferItemOf(t).status, panel);
        EXPECT_EQ(transferItemOf(t).errorMessage, QStringLiteral("boom"));
    }
}

TEST(TransfersPanel, RowButtonsFollowTheStatusAndCallBackWithTheRowId)
{
    struct Case
    {
        S status;
        QStringList tooltips;
        // The whole log after clicking the buttons from left to right, so entry i belongs to
        // tooltip i.
        QStringList callsAfterClickingEach;
    };
    const Case cases[] = {
        {S::pending, {}, {}},
        {S::active, {"Pause", "Cancel"}, {"pause r", "cancel r"}},
        {S::paused, {"Resume", "Cancel"}, {"resume r", "cancel r"}},
        {S::completed, {}, {}},
        // A failed (or cancelled) row is retried or taken off the list.
        {S::failed, {"Retry", "Dismiss"}, {"retry r", "dismiss r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status));
        PanelFixture f;
        // The row under test sits second, below another active row, so a button wired to the wrong
        // row would log "other" instead of "r".
        f.show({row("other", S::active), row("r", c.status)});
        const QList<TransferRowButton> buttons = f.panel.listView()->buttonsOfRow(1);
        QStringList tooltips;
        for (const TransferRowButton& b : buttons) {
            tooltips << b.tooltip;
            EXPECT_TRUE(b.enabled);
        }
        EXPECT_EQ(tooltips, c.tooltips);
        // The callbacks only record, so the row keeps its status and button i stays in place while
        // the earlier ones are clicked.
        for (int i = 0; i < buttons.size(); ++i)
            EXPECT_TRUE(f.panel.listView()->clickButton(1, i));
        EXPECT_EQ(f.calls, c.callsAfterClickingEach);
    }
}

// The count adds active and pending rows and leaves out paused ones: one active, one pending and
// two paused give 2. Clearing needs both a completed row and a clear callback; failed rows alone
// do not bring it up.
TEST(TransfersPanel, HeaderCountsRunningAndWaitingRowsAndOffersClearOnlyForCompletedOnes)
{
    struct Case
    {
        const char* name;
        QList<S> statuses;
        bool clearGiven;
        int count;
        bool pill;
        bool clear;
    };
    const Case cases[] = {
        {"active, pending, two paused", {S::active, S::pending, S::paused, S::paused}, true, 2, true, false},
        {"only paused", {S::paused, S::paused}, true, 0, false, false},
        {"finished rows all failed", {S::failed, S::failed}, true, 0, false, false},
        {"one completed", {S::failed, S::completed}, true, 0, false, true},
        {"completed, no clear action", {S::completed}, false, 0, false, false},
        {"nothing", {}, true, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFixture f(c.clearGiven);
        QList<TransferItemData> rows;
        // Updates are matched by id, so each row gets its own, "0", "1" and so on.
        for (int i = 0; i < c.statuses.size(); ++i)
            rows << row(QString::number(i), c.statuses[i]);
        f.show(rows);
        EXPECT_EQ(f.panel.activeCount(), c.count);
        EXPECT_EQ(f.panel.showsCountPill(), c.pill);
        // "Pause All" shows with the pill and has no action.
        EXPECT_EQ(f.panel.showsPauseAll(), c.pill);
        EXPECT_FALSE(f.panel.pauseAllButton()->isEnabled());
        EXPECT_EQ(f.panel.offersClearCompleted(), c.clear);
        EXPECT_EQ(f.panel.showsEmptyState(), rows.isEmpty());
        if (c.clear) {
            f.panel.clearButton()->click();
            EXPECT_EQ(f.calls, QStringList{"clear"});
        }
    }
}

// The percentage is cut, not rounded: 999 of 1000 is 99, so 100 is not reached early. A total of
// zero or below gives 0 and avoids the division, and 3 of 2 gives 150 because nothing is clamped.
TEST(TransfersPanel, PercentageIsTheIntegerPartOfTheFraction)
{
    struct Case
    {
        qint64 total;
        qint64 done;
        int percent;
        double fraction;
    };
    for (const Case c :
         {Case{0, 0, 0, 0.0}, Case{0, 50, 0, 0.0}, Case{-1, 5, 0, 0.0}, Case{3, 2, 66, 2.0 / 3},
          Case{1000, 999, 99, 0.999}, Case{2, 3, 150, 1.5}, Case{100, 100, 100, 1.0}}) {
        SCOPED_TRACE(QStringLiteral("%1 of %2").arg(c.done).arg(c.total).toStdString());
        const TransferItemData r = row("x", S::active, c.total, c.done);
        EXPECT_EQ(TransferItem::percentOf(r), c.percent);
        EXPECT_DOUBLE_EQ(TransferItem::fractionOf(r), c.fraction);
    }
}

TEST(TransfersPanel, ErrorLineOnlyForFailedRowsWithAMessage)
{
    PanelFixture f;
    // Only "a" qualifies. "b" has no message, "c" has one that is empty, and "d" has a text but is
    // active, so its message must stay hidden.
    f.show({row("a", S::failed, 1, 0, QStringLiteral("Permission denied")), row("b", S::failed),
            row("c", S::failed, 1, 0, QString()), row("d", S::active, 1, 0, QStringLiteral("stale"))});
    auto height = [&](int r) {
        return f.panel.listView()->visualRect(f.panel.model()->index(r, 0)).height();
    };
    // Row rectangles depend on the view's layout, so the panel gets a size, is shown and has its
    // events processed before heights are compared.
    f.panel.resize(600, 400);
    f.panel.show();
    QCoreApplication::processEvents();
    EXPECT_GT(height(0), height(1));
    EXPECT_EQ(height(1), height(2));
    EXPECT_EQ(height(1), height(3));
}

TEST(TransfersPanel, CollapsingKeepsOnlyTheHeader)
{
    PanelFixture f;
    f.show({row("a", S::active)});
    EXPECT_TRUE(f.panel.showsRows());
    EXPECT_EQ(f.panel.toggleButton()->toolTip(), "Collapse");
    // A click only reports the wish to toggle; the rows stay until setExpanded() is called.
    f.panel.toggleButton()->click();
    EXPECT_EQ(f.calls, QStringList{"toggle"}) << "the browser keeps the flag";
    EXPECT_TRUE(f.panel.showsRows());

    // Takes effect without a frame step, unlike a new list of rows.
    f.panel.setExpanded(false);
    EXPECT_FALSE(f.panel.showsRows());
    EXPECT_EQ(f.panel.toggleButton()->toolTip(), "Expand");
    EXPECT_EQ(f.panel.toggleButton()->iconId(), QVIconId::expandLess);
    EXPECT_TRUE(f.panel.showsCountPill());
    EXPECT_TRUE(f.panel.showsPauseAll());
    // The list becomes empty while collapsed, so the empty state has to wait and then appear on
    // expanding, with no further update.
    f.show({});
    EXPECT_FALSE(f.panel.showsEmptyState());
    f.panel.setExpanded(true);
    EXPECT_TRUE(f.panel.showsEmptyState());
}

TEST(TransfersPanel, UpdatesAreMatchedByIdAndAppliedOncePerFrame)
{
    PanelFixture f;
    f.show({row("a", S::active, 100, 10), row("b", S::pending), row("c", S::paused, 100, 40)});
    TransfersPanelModel* model = f.panel.model();
    // A persistent index follows its row through insertions and moves and turns invalid when the
    // row is removed, which is checked for "c" below.
    const QPersistentModelIndex c(model->index(2, 0));
    // The spies are attached after the first show(), so the initial filling of the model is not
    // counted.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);

    // A storm of progress for "a" within one frame: nothing until it ends.
    for (int done = 11; done <= 90; ++done)
        f.panel.setTransfers(
            {row("a", S::active, 100, done), row("b", S::pending), row("c", S::paused, 100, 40)});
    // Eighty lists have been handed over by now, yet the model still holds the 10 bytes from the
    // first frame.
    EXPECT_EQ(model->rowAt(0).transferredBytes, 10);
    EXPECT_EQ(changed.size(), 0);
    f.frame();
    EXPECT_EQ(model->rowAt(0).transferredBytes, 90);
    ASSERT_EQ(changed.size(), 1);
    // Both corners of the changed range are row 0, so the unchanged "b" and "c" are not announced
    // for repainting.
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);
    EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 0);

    // "b" starts and a new row arrives between "a" and "b"; "c" goes.
    f.panel.setTransfers({row("a", S::active, 100, 90), row("n", S::pending), row("b", S::active)});
    f.frame();
    EXPECT_EQ(inserted.size(), 1);
    // Argument 1 of rowsInserted is the first new row, so "n" went straight in at position 1,
    // between "a" and "b".
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(removed.size(), 1);
    // The spy counts from the start of the test: one change from the progress storm and one for
    // "b" turning active. "a" was sent again with the same 90 bytes and adds nothing.
    EXPECT_EQ(changed.size(), 2) << "only b changed";
    // A reset would drop the view's selection and persistent indexes, so the list must change
    // through single row signals.
    EXPECT_EQ(reset.size(), 0);
    EXPECT_FALSE(c.isValid());
    // "a" and "b" are active and "n" is pending, which makes 3.
    EXPECT_EQ(f.panel.activeCount(), 3);
    f.frame();
    EXPECT_EQ(changed.size(), 2) << "a frame with nothing new does nothing";
}

} // namespace
