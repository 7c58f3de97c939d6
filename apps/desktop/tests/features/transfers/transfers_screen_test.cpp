/*
 * Tests the transfers screen twice over: with lists and callbacks held by the test, and on top of
 * a real queue service. Data goes from the source's lists through a refresh and one frame of a
 * manual clock into the model's rows, which the fixtures read back as text or statuses. Control
 * goes the other way, from tiles, bulk buttons, the menu and the confirm tasks to the source's
 * callbacks. After the first fill a changed list shows only once a frame has passed, so the tests
 * change something, advance the clock, then compare.
 */
#include "features/transfers/views/transfers_screen.h"

#include "features/transfers/widgets/frame_coalescer.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_icon_button.h"
#include "support/run_task.h"
#include "transfer_queue_fixture.h"

#include <QCoro/QCoroFuture>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorvanth;
using namespace quorvanth::testing;

namespace {

using T = TransferStatus;

TransferModel transfer(const QString& id, T status, qint64 total = 1000, qint64 done = 0,
                       const QString& server = QStringLiteral("s1"))
{
    TransferModel t;
    t.id = id;
    t.serverId = server;
    t.fileName = id + QStringLiteral(".txt");
    t.status = status;
    t.totalBytes = total;
    t.transferredBytes = done;
    return t;
}

// Never suspends: QCoro runs a task's body as soon as it is called, so the answer is ready before
// the caller awaits it. This lets a plain click() finish its confirmation before it returns.
QCoro::Task<bool> answer(bool yes)
{
    co_return yes;
}

// The four lists of a queue held by the test, and the calls the screen makes.
struct ListsSource
{
    QList<TransferModel> active, queued, paused, history;
    QStringList calls;
    int reads = 0;

    // The callbacks hold `this` and read the lists at the time of the call, so a test changes what
    // the next refresh sees by assigning to a list. The struct must stay where it is and outlive
    // the screen that got the source.
    TransfersScreen::Source source()
    {
        TransfersScreen::Source s;
        s.active = [this] {
            ++reads;
            return active;
        };
        s.queued = [this] { return queued; };
        s.paused = [this] { return paused; };
        s.history = [this] { return history; };
        s.maxRetryAttempts = [] { return 3; };
        // Builds a callback that logs verb and id, so pausing `run` adds "pause run". Only the
        // pointer to the verb is kept, so it must be a literal or live as long as the callback.
        auto record = [this](const char* what) {
            return [this, what](const QString& id) { calls << QLatin1String(what) + QLatin1Char(' ') + id; };
        };
        s.pause = record("pause");
        s.resume = record("resume");
        s.cancel = record("cancel");
        s.retry = record("retry");
        // Unlike the others this one also changes its list: a later read no longer finds the
        // transfer, and its row has to go at the next frame.
        s.removeFromHistory = [this](const QString& id) {
            calls << "remove " + id;
            history.removeIf([&](const TransferModel& t) { return t.id == id; });
        };
        s.cancelAll = [this] { calls << "cancelAll"; };
        s.clearHistory = [this] { calls << "clearHistory"; };
        return s;
    }
};

struct ScreenFixture
{
    // The comma operator makes the initializer set the language and then yield true. As the first
    // member it runs before the rest, so the screen is built with the English texts that the tests
    // compare.
    bool english = (AppLocalizations::setCurrent(appLocalizationsEn()), true);
    std::shared_ptr<ManualClock> frames = std::make_shared<ManualClock>();
    ListsSource lists;
    bool confirmAnswer = false;
    QStringList asked;
    // Last member, so destroyed first: its callbacks point into the lists and the fixture above.
    std::unique_ptr<TransfersScreen> screen;

    // Fill the lists before calling this: the rows are there straight after it, with no frame
    // needed for the first fill.
    void make()
    {
        TransfersScreen::Params p;
        p.source = lists.source();
        p.frames = frames;
        // Logs the question before answering, with the title first although it is the second text
        // argument. confirmAnswer is read at the call, so a test can refuse and then accept with
        // the same screen.
        p.confirm = [this](QWidget*, QVIconId, QString message, QString title, QString label) {
            asked << title + " | " + message + " | " + label;
            return answer(confirmAnswer);
        };
        screen = std::make_unique<TransfersScreen>(std::move(p));
    }
    void frame() { frames->advance(FrameCoalescer::kFrame); }

    // "#Active 2", "a", "b", "#History 1", "c": the list as drawn.
    QStringList drawn() const
    {
        QStringList out;
        // Indexed by the numeric value of the section, so the order must follow the enum.
        const char* titles[] = {"Active", "Queued", "Paused", "History"};
        for (const TransferEntry& e : screen->model()->rows())
            out << (e.isHeader
                        ? QStringLiteral("#%1 %2").arg(QLatin1String(titles[int(e.section)])).arg(e.count)
                        : e.transfer.id);
        return out;
    }
    // Gives the position among all rows, headers included, or -1 when no row has the id. With one
    // active and one queued transfer the queued one is row 3, after two headers and a row.
    int rowOf(const QString& id) const
    {
        const auto& rows = screen->model()->rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (!rows[i].isHeader && rows[i].transfer.id == id)
                return i;
        }
        return -1;
    }
    QStringList tooltipsOf(const QString& id) const
    {
        QStringList out;
        for (const TransferRowButton& b : screen->listView()->buttonsOfRow(rowOf(id)))
            out << b.tooltip;
        return out;
    }
};

TEST(TransfersScreen, ListsTheFourSectionsInOrderWithCounts)
{
    ScreenFixture f;
    f.lists.active = {transfer("a1", T::transferring), transfer("a2", T::connecting)};
    f.lists.paused = {transfer("p1", T::paused)};
    f.lists.history = {transfer("h1", T::completed), transfer("h2", T::failed), transfer("h3", T::cancelled)};
    f.make();
    EXPECT_EQ(f.drawn(),
              (QStringList{"#Active 2", "a1", "a2", "#Paused 1", "p1", "#History 3", "h1", "h2", "h3"}));
    EXPECT_FALSE(f.screen->showsEmptyState());

    // One moves from Active to History: it leaves one section and enters the other.
    f.lists.active = {transfer("a2", T::transferring)};
    f.lists.history.prepend(transfer("a1", T::completed));
    f.lists.queued = {transfer("q1", T::queued)};
    f.screen->refresh();
    // The source holds one active transfer by now; the rows still show the two from the first fill
    // until the frame comes.
    EXPECT_EQ(f.drawn()[0], "#Active 2") << "nothing before the frame";
    f.frame();
    EXPECT_EQ(f.drawn(), (QStringList{"#Active 1", "a2", "#Queued 1", "q1", "#Paused 1", "p1", "#History 4",
                                      "a1", "h1", "h2", "h3"}));

    // Assigning in place keeps the object that the screen's callbacks point to. With all lists
    // empty the headers go as well, so no row is left.
    f.lists = {};
    f.screen->refresh();
    f.frame();
    EXPECT_TRUE(f.screen->showsEmptyState());
    EXPECT_EQ(f.screen->model()->rowCount(), 0);
}

TEST(TransfersScreen, StatusLabelsDetailsAndProgress)
{
    ScreenFixture f;
    f.make();
    const QDateTime now = QDateTime(QDate(2026, 3, 14), QTime(15, 0));
    auto at = [](const QDateTime& d) { return *Timestamp::fromQDateTime(d); };
    struct Case
    {
        const char* name;
        TransferModel t;
        QString label;
        std::optional<QString> detail;
        bool progress;
    };
    TransferModel retrying = transfer("r", T::queued);
    retrying.retryCount = 2;
    // Still waiting, but with 400 of 1000 bytes from before: it keeps its progress bar, while the
    // detail names the total only.
    TransferModel resumed = transfer("q", T::queued, 1000, 400);
    TransferModel speedy = transfer("s", T::transferring, 2048, 1024);
    speedy.speedBytesPerSecond = 1536;
    TransferModel doneToday = transfer("c", T::completed, 2048, 2048);
    doneToday.completedAt = at(QDateTime(QDate(2026, 3, 14), QTime(9, 5)));
    TransferModel doneEarlier = transfer("c2", T::completed, 2048, 2048);
    doneEarlier.completedAt = at(QDateTime(QDate(2026, 1, 2), QTime(9, 5)));
    TransferModel failed = transfer("f", T::failed);
    // The blanks around the message are trimmed; a message of blanks alone, as in the next one,
    // leaves no detail at all.
    failed.errorMessage = QStringLiteral("  Permission denied \n");
    TransferModel failedSilently = transfer("f2", T::failed);
    failedSilently.errorMessage = QStringLiteral("  ");
    // Formatted with the machine's own locale, so the expected text fits a 12-hour and a 24-hour
    // clock alike.
    const QString today = QLocale::system().toString(QTime(9, 5), QLocale::ShortFormat);
    // Sizes are in units of 1024: 1000 stays "1000 B", 2048 becomes "2.0 KB" and a speed of 1536
    // becomes "1.5 KB/s". A total of 0 gives no detail for a waiting or cancelled transfer.
    const Case cases[] = {
        {"queued", transfer("q0", T::queued, 0), "Queued", std::nullopt, false},
        {"queued with a size", transfer("q1", T::pending, 2048), "Queued", "2.0 KB", false},
        {"second automatic retry", retrying, "Retrying (2/3)", "1000 B", false},
        {"resumed, waiting", resumed, "Queued", "1000 B", true},
        {"connecting", transfer("k", T::connecting, 2048, 0), "Connecting…", "0 B / 2.0 KB", true},
        {"transferring", speedy, "Transferring", "1.0 KB / 2.0 KB · 1.5 KB/s", true},
        {"paused", transfer("p", T::paused, 2048, 1024), "Paused", "1.0 KB / 2.0 KB", true},
        {"completed today", doneToday, "Completed", "2.0 KB · " + today, false},
        {"completed earlier", doneEarlier, "Completed", "2.0 KB · Jan 2", false},
        {"completed, time unknown", transfer("c3", T::completed, 2048, 2048), "Completed", "2.0 KB", false},
        {"failed", failed, "Failed", "Permission denied", false},
        {"failed, empty message", failedSilently, "Failed", std::nullopt, false},
        {"cancelled", transfer("x", T::cancelled, 0), "Cancelled", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TransferTile::statusLabel(c.t, 3, f.screen.get()), c.label);
        EXPECT_EQ(TransferTile::detailOf(c.t, now), c.detail);
        EXPECT_EQ(TransferTile::showsProgress(c.t), c.progress);
    }
    EXPECT_DOUBLE_EQ(TransferTile::fractionOf(resumed), 0.4);
    EXPECT_EQ(resumed.progressPercent(), 40);
    // With a total of 0 there is nothing to divide by, so the fraction is 0 even though 5 bytes
    // have been counted.
    EXPECT_DOUBLE_EQ(TransferTile::fractionOf(transfer("z", T::paused, 0, 5)), 0.0);
}

TEST(TransfersScreen, TileActionsByStatusReachTheQueue)
{
    ScreenFixture f;
    f.lists.active = {transfer("run", T::transferring)};
    f.lists.queued = {transfer("wait", T::queued)};
    f.lists.paused = {transfer("held", T::paused)};
    f.lists.history = {transfer("done", T::completed), transfer("bad", T::failed),
                       transfer("off", T::cancelled)};
    f.make();
    struct Case
    {
        const char* id;
        QStringList tooltips;
        QStringList calls;
    };
    const Case cases[] = {
        {"run", {"Pause", "Cancel"}, {"pause run", "cancel run"}},
        {"wait", {"Cancel"}, {"cancel wait"}},
        {"held", {"Resume", "Cancel"}, {"resume held", "cancel held"}},
        {"done", {"Remove from history"}, {"remove done"}},
        {"bad", {"Retry", "Remove from history"}, {"retry bad", "remove bad"}},
        {"off", {"Retry", "Remove from history"}, {"retry off", "remove off"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(f.tooltipsOf(c.id), c.tooltips);
        f.lists.calls.clear();
        const int buttons = int(c.tooltips.size());
        for (int i = 0; i < buttons; ++i) {
            // Removing reads the lists again; the row must still be there
            // for the next button.
            ASSERT_TRUE(f.screen->listView()->clickButton(f.rowOf(QString::fromLatin1(c.id)), i));
        }
        EXPECT_EQ(f.lists.calls, c.calls);
    }
    // Removing publishes nothing, so the screen reads the lists itself.
    f.frame();
    EXPECT_EQ(f.rowOf("done"), -1);
    EXPECT_EQ(f.rowOf("bad"), -1);
}

TEST(TransfersScreen, BulkButtonsFollowTheSections)
{
    struct Case
    {
        const char* name;
        QList<TransferModel> active, queued, paused, history;
        // Pause-all and resume-all are hidden without an active or a paused transfer, while clear
        // and cancel stay in view and are only disabled. A queued transfer alone is enough for
        // cancel-all, though not for pause-all.
        bool pauseAll, resumeAll, clearEnabled, cancelEnabled;
    };
    const Case cases[] = {
        {"nothing at all", {}, {}, {}, {}, false, false, false, false},
        {"only history", {}, {}, {}, {transfer("h", T::completed)}, false, false, true, false},
        {"only queued", {}, {transfer("q", T::queued)}, {}, {}, false, false, false, true},
        {"running and paused",
         {transfer("a", T::transferring)},
         {},
         {transfer("p", T::paused)},
         {},
         true,
         true,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenFixture f;
        f.lists.active = c.active;
        f.lists.queued = c.queued;
        f.lists.paused = c.paused;
        f.lists.history = c.history;
        f.make();
        // The screen is never shown here, so isVisible() would be false for each button;
        // isHidden() tells whether the screen itself hid it.
        EXPECT_EQ(!f.screen->pauseAllButton()->isHidden(), c.pauseAll);
        EXPECT_EQ(!f.screen->resumeAllButton()->isHidden(), c.resumeAll);
        EXPECT_FALSE(f.screen->clearHistoryButton()->isHidden());
        EXPECT_FALSE(f.screen->cancelAllButton()->isHidden());
        EXPECT_TRUE(f.screen->moreButton()->isHidden()) << "not on a wide window";
        EXPECT_EQ(f.screen->clearHistoryButton()->isEnabled(), c.clearEnabled);
        EXPECT_EQ(f.screen->cancelAllButton()->isEnabled(), c.cancelEnabled);
    }
}

TEST(TransfersScreen, CompactWindowFoldsClearAndCancelIntoAMenuThatActsOnTheQueue)
{
    struct Case
    {
        const char* name;
        QList<TransferModel> queued, history;
        QStringList entries; // empty: no menu button
        QStringList calls;   // after choosing every entry, confirmed
    };
    const Case cases[] = {
        {"nothing at all", {}, {}, {}, {}},
        {"only history", {}, {transfer("h", T::completed)}, {"Clear history"}, {"clearHistory"}},
        {"only pending", {transfer("q", T::queued)}, {}, {"Cancel all"}, {"cancelAll"}},
        {"both",
         {transfer("q", T::queued)},
         {transfer("h", T::failed)},
         {"Clear history", "Cancel all"},
         {"clearHistory", "cancelAll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window; // outlives nothing of the fixture: destroyed after it
        ScreenFixture f;
        f.lists.queued = c.queued;
        f.lists.history = c.history;
        f.make();
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(f.screen.get());
        window.resize(390, 844);
        window.show();
        // The show's layout requests are posted; hand them out.
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(f.screen->isCompact());
        EXPECT_TRUE(f.screen->clearHistoryButton()->isHidden());
        EXPECT_TRUE(f.screen->cancelAllButton()->isHidden());
        EXPECT_EQ(f.screen->moreButton()->isVisible(), !c.entries.isEmpty());
        EXPECT_EQ(f.screen->moreButton()->toolTip(), QStringLiteral("More actions"));

        // The test owns the returned menu and triggers its entries without opening it. Declared
        // after the fixture, it is gone before the screen it acts on.
        std::unique_ptr<QMenu> menu(f.screen->createMoreMenu());
        QStringList entries;
        for (QAction* action : menu->actions())
            entries << action->text();
        EXPECT_EQ(entries, c.entries);
        f.confirmAnswer = true;
        for (QAction* action : menu->actions())
            action->trigger();
        // The answers are ready: each entry has acted when it returns; hand
        // out anything it posted.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(f.lists.calls, c.calls);
        EXPECT_EQ(f.asked.size(), c.calls.size()) << "each entry asks first";
        layout->removeWidget(f.screen.get());
        f.screen->setParent(nullptr);
    }
}

TEST(TransfersScreen, BulkControlsSwitchAt600PixelsKeepingTheList)
{
    ScreenFixture f;
    f.lists.active = {transfer("a", T::transferring)};
    f.lists.history = {transfer("h", T::completed)};
    f.make();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(f.screen.get());
    window.resize(1280, 800);
    window.show();
    const QStringList drawn = f.drawn();
    // Width, compact: buttons on a wide window, one menu button on a compact one.
    const std::pair<int, bool> steps[] = {{599, true}, {600, false}, {390, true}, {1280, false}};
    // 599 and 600 lie on either side of the switch, so 600 is already wide. Each step changes the
    // mode, which tries both directions twice.
    for (const auto& [width, compact] : steps) {
        SCOPED_TRACE(width);
        window.resize(width, 800);
        // The resize's layout requests are posted; hand them out.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(f.screen->isCompact(), compact);
        EXPECT_EQ(f.screen->moreButton()->isVisible(), compact);
        EXPECT_EQ(f.screen->clearHistoryButton()->isVisible(), !compact);
        EXPECT_EQ(f.screen->cancelAllButton()->isVisible(), !compact);
        EXPECT_TRUE(f.screen->pauseAllButton()->isVisible());
        EXPECT_EQ(f.drawn(), drawn);
    }
    layout->removeWidget(f.screen.get());
    // The window is declared after the fixture and so destroyed first. It would delete a screen
    // that is still its child, and the fixture's unique_ptr would then delete it a second time.
    f.screen->setParent(nullptr);
}

TEST(TransfersScreen, PauseAllAndResumeAllWorkOnTheSectionsAsDrawn)
{
    ScreenFixture f;
    f.lists.active = {transfer("a", T::transferring), transfer("b", T::connecting)};
    f.lists.paused = {transfer("p", T::paused), transfer("q", T::paused), transfer("r", T::paused)};
    f.make();
    // The queue has moved on since the last frame; the buttons act on what
    // the user sees.
    f.lists.active = {transfer("c", T::transferring)};
    f.screen->refresh();
    f.screen->pauseAllButton()->click();
    f.screen->resumeAllButton()->click();
    // c is active in the source but not drawn yet, so it gets no call. The ids go out in row
    // order, active ones from one button and paused ones from the other.
    EXPECT_EQ(f.lists.calls, (QStringList{"pause a", "pause b", "resume p", "resume q", "resume r"}));
}

TEST(TransfersScreen, CancelAllAndClearHistoryAskFirst)
{
    ScreenFixture f;
    f.lists.queued = {transfer("q", T::queued)};
    f.lists.history = {transfer("h", T::completed)};
    f.make();

    f.confirmAnswer = false;
    f.screen->cancelAllButton()->click();
    f.screen->clearHistoryButton()->click();
    // The answers are ready: both clicks have been answered when they
    // return; hand out anything they posted.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(f.asked,
              (QStringList{
                  "Cancel all transfers? | Active, queued and paused transfers will be stopped. Partially "
                  "transferred files stay as they are. | Cancel all",
                  "Clear history? | Completed, failed and cancelled transfers will be removed from the list. "
                  "Files on disk are not affected. | Clear history"}));
    EXPECT_TRUE(f.lists.calls.isEmpty()) << "refused: nothing changes";
    // A refused question must not even schedule a refresh.
    EXPECT_FALSE(f.frames->pendingTimers());

    f.confirmAnswer = true;
    runTask(f.screen->confirmCancelAll());
    runTask(f.screen->confirmClearHistory());
    EXPECT_EQ(f.lists.calls, (QStringList{"cancelAll", "clearHistory"}));
}

TEST(TransfersScreen, AnAnswerAfterTheScreenClosedDoesNothing)
{
    ScreenFixture f;
    f.lists.queued = {transfer("q", T::queued)};
    f.make();
    // The test keeps this promise open, so the question stays unanswered until after the screen is
    // gone.
    QPromise<bool> pending;
    TransfersScreen::Params p;
    p.source = f.lists.source();
    p.frames = f.frames;
    auto future = pending.future();
    p.confirm = [future](QWidget*, QVIconId, QString, QString, QString) -> QCoro::Task<bool> {
        co_return co_await future;
    };
    auto screen = std::make_unique<TransfersScreen>(std::move(p));
    pending.start();
    // Dropping the returned task does not stop it: a QCoro coroutine lives on until it finishes.
    // It is suspended in confirm when the screen is destroyed on the next line.
    screen->confirmCancelAll();
    screen.reset();
    // The answer is yes, the one that would cancel everything if the resumed coroutine still went
    // to the source.
    pending.addResult(true);
    pending.finish();
    // The answer comes back through a posted event.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(f.lists.calls.isEmpty());
}

// The screen over the real queue.
struct QueueScreenFixture : TransferQueueFixture
{
    bool english = (AppLocalizations::setCurrent(appLocalizationsEn()), true);
    // A member rather than a local of makeScreen(): with no shared pointer left, the screen's weak
    // one would have expired. Its deleter does nothing, as `service` is the owner.
    std::shared_ptr<TransferQueueService> queue;
    std::unique_ptr<TransfersScreen> screen;
    bool confirmAnswer = false;
    int reads = 0;

    // Call make() first, since this uses the service the fixture holds at that moment. Transfers
    // already in the queue are in the first fill; later ones need a delivery and a frame.
    void makeScreen()
    {
        // The screen holds the queue weakly; the fixture owns it.
        queue = std::shared_ptr<TransferQueueService>(service.get(), [](TransferQueueService*) {});
        TransfersScreen::Params p;
        p.source = TransfersScreen::sourceOf(queue);
        // Copied before the member is replaced, so the wrapper calls the original reader and not
        // itself. A refresh reads the active list once, so `reads` counts refreshes.
        auto active = p.source.active;
        p.source.active = [this, active] {
            ++reads;
            return active();
        };
        p.frames = clock;
        p.confirm = [this](QWidget*, QVIconId, QString, QString, QString) { return answer(confirmAnswer); };
        screen = std::make_unique<TransfersScreen>(std::move(p));
        // The screen is the receiver, so Qt drops the connection when it is destroyed. The queue's
        // signal takes the place of the refresh() that the tests with plain lists call by hand.
        QObject::connect(service.get(), &TransferQueueService::transferUpdates, screen.get(),
                         &TransfersScreen::onTransferUpdates);
    }
    void frame() { advance(int(FrameCoalescer::kFrame.count())); }
    QList<TransferStatus> statuses() const
    {
        QList<TransferStatus> out;
        for (const TransferEntry& e : screen->model()->rows()) {
            if (!e.isHeader)
                out << e.transfer.status;
        }
        return out;
    }
};

TEST(TransfersScreen, CancelAllConfirmedCancelsEverythingRefusedChangesNothing)
{
    QueueScreenFixture f;
    f.engine->setManualCompletion(true);
    auto& q = f.make();
    // Three of the five reach the engine and two wait. Pausing one frees a slot for a fourth,
    // which leaves 3 active, 1 queued and 1 paused: something in each section that cancel-all
    // covers.
    for (int i = 0; i < 5; ++i)
        q.enqueue(f.download(QStringLiteral("f%1").arg(i), 100));
    ASSERT_TRUE(f.until([&] { return f.engine->pendingCount() == 3; }));
    q.pause(q.activeTransfers().first().id);
    // The paused one's slot goes to the next in the queue.
    ASSERT_TRUE(f.until([&] { return f.engineTransferIds().size() == 4; }));
    f.makeScreen();
    ASSERT_EQ(f.screen->activeList().size(), 3);
    ASSERT_EQ(f.screen->queuedList().size(), 1);
    ASSERT_EQ(f.screen->pausedList().size(), 1);
    const auto before = f.statuses();

    f.confirmAnswer = false;
    runTask(f.screen->confirmCancelAll());
    f.frame();
    EXPECT_EQ(f.statuses(), before);
    EXPECT_EQ(q.historyTransfers().size(), 0);

    f.confirmAnswer = true;
    runTask(f.screen->confirmCancelAll());
    f.frame();
    EXPECT_TRUE(f.screen->activeList().isEmpty());
    EXPECT_TRUE(f.screen->queuedList().isEmpty());
    EXPECT_TRUE(f.screen->pausedList().isEmpty());
    EXPECT_EQ(f.statuses(), QList<TransferStatus>(5, TransferStatus::cancelled));
    EXPECT_FALSE(f.screen->cancelAllButton()->isEnabled());
}

TEST(TransfersScreen, ClearHistoryClearsEveryServer)
{
    QueueScreenFixture f;
    f.engine->setManualCompletion(true);
    auto& q = f.make();
    q.enqueue(f.download(QStringLiteral("one"), 100, QStringLiteral("s1")));
    q.enqueue(f.download(QStringLiteral("two"), 100, QStringLiteral("s2")));
    q.enqueue(f.download(QStringLiteral("three"), 100, QStringLiteral("s2")));
    ASSERT_TRUE(f.until([&] { return f.engine->pendingCount() == 3; }));
    q.cancel(q.activeTransfers()[0].id);
    // The first cancelled one has left the active list, so index 0 now names another transfer.
    q.cancel(q.activeTransfers()[0].id);
    f.flushPosted();
    f.makeScreen();
    ASSERT_EQ(f.screen->historyList().size(), 2);
    f.confirmAnswer = true;
    runTask(f.screen->confirmClearHistory());
    f.frame();
    EXPECT_TRUE(f.screen->historyList().isEmpty());
    EXPECT_EQ(f.screen->activeList().size(), 1) << "running transfers stay";
    EXPECT_FALSE(f.screen->clearHistoryButton()->isEnabled());
}

// Counts paints of a widget.
struct PaintCounter : QObject
{
    int paints = 0;
    // Returns false so the event goes on to the widget: the paints are counted, not swallowed.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST(TransfersScreen, TenThousandTransfersAndAStormOfUpdatesRefreshOncePerFrame)
{
    QueueScreenFixture f;
    f.engine->setManualCompletion(true);
    bridge::TransferProgress progress{0, 100};
    f.engine->answerWith(QStringLiteral("getTransferProgress"), [&](const bridge::FakeEngineApi::Call&) {
        return bridge::FakeEngineApi::Answer{std::optional<bridge::TransferProgress>(progress), nullptr};
    });
    auto& q = f.make();
    f.makeScreen();
    f.screen->resize(900, 700);
    f.screen->show();
    // The show's layout and paint requests are posted; hand them out.
    QCoreApplication::sendPostedEvents();
    PaintCounter painted;
    // A list view draws on its viewport, so the filter goes there. It is installed after the show,
    // whose own paints are thus not counted.
    f.screen->listView()->viewport()->installEventFilter(&painted);
    TransfersScreenModel* model = f.screen->model();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    const int readsAtStart = f.reads;

    constexpr int n = 10000;
    for (int i = 0; i < n; ++i)
        q.enqueue(f.download(QStringLiteral("file-%1").arg(i), 100));
    // The three that run reach the engine; what they published on the way
    // is delivered too.
    ASSERT_TRUE(f.until([&] { return f.engine->pendingCount() == 3; }));
    f.flushPosted();
    // Without a delivery the empty model below would prove nothing about waiting for the frame.
    ASSERT_GE(f.deliveries, 1);
    EXPECT_EQ(model->rowCount(), 0) << "nothing is applied before the frame";
    EXPECT_EQ(f.reads, readsAtStart);
    f.frame();
    EXPECT_EQ(f.reads, readsAtStart + 1);
    EXPECT_EQ(model->rowCount(), n + 2) << "Active and Queued with their headers";
    EXPECT_EQ(inserted.size(), 1) << "one insertion for the whole first fill";

    // Progress polls of the running transfers, then one frame, ten times:
    // one signal and one paint per frame. The first fill is painted first.
    f.flushPosted();
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE(round);
        // Goes from 5 to 50 of 100 bytes: each round brings a new value, and no transfer finishes
        // and leaves its section.
        progress.bytesTransferred = round * 5;
        painted.paints = 0;
        f.advance(250);
        EXPECT_EQ(painted.paints, 0);
        const int changes = int(changed.size());
        f.frame();
        // The running rows are neighbours right under the Active header, so one dataChanged covers
        // all three.
        EXPECT_EQ(changed.size(), changes + 1) << "the three running rows are one run";
        EXPECT_EQ(painted.paints, 1);
    }
    // One read for the first fill and one for each of the ten rounds.
    EXPECT_EQ(f.reads, readsAtStart + 11);

    // A hundred deliveries within one frame: one refresh, one removal from
    // Queued, one insertion into History.
    f.flushPosted();
    painted.paints = 0;
    // A copy taken before the cancels: the queue's own list shrinks with each, and its indices
    // would shift.
    const QList<TransferModel> waiting = q.queuedTransfers();
    const int removals = int(removed.size());
    const int insertions = int(inserted.size());
    // The first hundred waiting rows are neighbours, so they can go in one removal. Handing out
    // posted events after each cancel makes separate deliveries, which the screen must merge into
    // one read.
    for (int i = 0; i < 100; ++i) {
        q.cancel(waiting[i].id);
        // The cancel is delivered on the next turn.
        f.flushPosted();
    }
    EXPECT_EQ(painted.paints, 0) << "nothing to paint before the frame";
    EXPECT_EQ(f.reads, readsAtStart + 11);
    f.frame();
    EXPECT_EQ(f.reads, readsAtStart + 12);
    EXPECT_EQ(removed.size(), removals + 1);
    EXPECT_EQ(inserted.size(), insertions + 1);
    // There are still 10000 transfers; the third header is that of the new History section.
    EXPECT_EQ(model->rowCount(), n + 3);
    // The paints the frame asked for.
    f.flushPosted();
    // The changed rows, then the list laid out again around its new rows.
    EXPECT_LE(painted.paints, 2);
    // A reset would make the view drop its selection and current item, so the model has to report
    // the rows inserted, removed and changed instead.
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(layout.size(), 0);
}

} // namespace
