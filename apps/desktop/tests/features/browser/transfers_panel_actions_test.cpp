// The browser's transfers panel over the real queue: what its row buttons do
// to failed, cancelled and retrying transfers, wired as the browser page
// wires them.
#include "app/screen_wrappers/file_browser_screen_wrapper.h"
#include "features/transfers/services/transfer_files.h"
#include "features/transfers/widgets/transfers_panel.h"

#include "features/browser/browser_controller_fixture.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace quorvanth;
using namespace quorvanth::testing;

namespace {

using S = TransferItemStatus;

struct PanelOverQueue
{
    BrowserControllerFixture f;
    BrowserController* c = nullptr;
    std::unique_ptr<TransfersPanel> panel;

    PanelOverQueue()
    {
        AppLocalizations::setCurrent(appLocalizationsEn());
        c = &f.connected({});
        panel = std::make_unique<TransfersPanel>(
            browserTransfersPanelCallbacks(QPointer<BrowserController>(c), [] {}));
    }
    // The panel as the browser page shows it once the queue's updates have
    // reached the controller.
    void settle()
    {
        EXPECT_TRUE(f.until([this] { return f.transfersDelivered(); }))
            << "the queue's updates did not arrive";
        panel->setTransfers(c->transfersDisplay());
        panel->flush();
    }
    // Until nothing of the queue runs or waits for a slot.
    bool queueIdle() { return f.untilIdle(); }
    // Until the engine has been called `n` times for `operation`.
    bool engineCalled(const QString& operation, qsizetype n)
    {
        return waitOnSignal(f.engine->activity(), &bridge::FakeEngineActivity::happened,
                            [&] { return f.engine->callsOf(operation).size() >= n; });
    }
    QList<TransferItemData> rows() const { return panel->model()->rows(); }
    // Clicks the row's button with that tooltip; false when it has none.
    bool click(const QString& id, const QString& tooltip)
    {
        const QList<TransferItemData> shown = rows();
        for (int r = 0; r < shown.size(); ++r) {
            if (shown[r].id != id)
                continue;
            const QList<TransferRowButton> buttons = panel->listView()->buttonsOfRow(r);
            for (int i = 0; i < buttons.size(); ++i) {
                if (buttons[i].tooltip == tooltip)
                    return panel->listView()->clickButton(r, i);
            }
        }
        return false;
    }
    std::optional<TransferItemData> row(const QString& id) const
    {
        for (const TransferItemData& r : rows()) {
            if (r.id == id)
                return r;
        }
        return std::nullopt;
    }
};

// Downloads write their whole file and answer its size.
void downloadsSucceed(bridge::FakeEngineApi& engine)
{
    engine.answerWith(QStringLiteral("downloadFileTracked"), [](const bridge::FakeEngineApi::Call& call) {
        TransferQueueFixture::writeFile(call.args.value(QStringLiteral("localPath")).toString(), 100);
        return bridge::FakeEngineApi::Answer{quint64(100), nullptr};
    });
}

} // namespace

TEST(TransfersPanelOverQueue, RetryAndDismissActOnFailedAndCancelledRows)
{
    // cancelledStillStopping: Retry is pressed before the stopped engine
    // call has ended.
    enum class Ending
    {
        failed,
        cancelled,
        cancelledStillStopping
    };
    enum class Press
    {
        retry,
        dismiss
    };
    struct Case
    {
        const char* name;
        TransferDirection direction;
        Ending ending;
        Press press;
    };
    const Case cases[] = {
        {"failed download, retried", TransferDirection::download, Ending::failed, Press::retry},
        {"cancelled download, retried", TransferDirection::download, Ending::cancelled, Press::retry},
        {"failed upload, retried", TransferDirection::upload, Ending::failed, Press::retry},
        {"cancelled upload, retried", TransferDirection::upload, Ending::cancelled, Press::retry},
        {"cancelled download, retried at once", TransferDirection::download, Ending::cancelledStillStopping,
         Press::retry},
        {"cancelled upload, retried at once", TransferDirection::upload, Ending::cancelledStillStopping,
         Press::retry},
        {"failed download, dismissed", TransferDirection::download, Ending::failed, Press::dismiss},
        {"cancelled download, dismissed", TransferDirection::download, Ending::cancelled, Press::dismiss},
        {"failed upload, dismissed", TransferDirection::upload, Ending::failed, Press::dismiss},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        PanelOverQueue p;
        auto& f = p.f;
        const bool download = k.direction == TransferDirection::download;
        const QString operation =
            download ? QStringLiteral("downloadFileTracked") : QStringLiteral("uploadFileTracked");
        f.writeLocal(QStringLiteral("up.bin"), QByteArray(100, 'u'));
        const TransferModel t =
            download ? f.download(QStringLiteral("a.bin"), 100) : f.upload(QStringLiteral("up.bin"), 100);
        if (k.ending == Ending::failed) {
            // A failure that waiting cannot mend, after part of the file.
            f.engine->answerWith(operation, [](const bridge::FakeEngineApi::Call& call) {
                if (call.operation == QLatin1String("downloadFileTracked"))
                    TransferQueueFixture::writeFile(call.args.value(QStringLiteral("localPath")).toString(),
                                                    40);
                return bridge::FakeEngineApi::Answer{{},
                                                     std::make_exception_ptr(bridge::ApiError(
                                                         "PERMISSION_DENIED", "denied", std::nullopt, 40))};
            });
            f.service->enqueue(t);
            ASSERT_TRUE(p.queueIdle());
            p.settle();
        } else {
            // Cancelled from the panel while its engine call runs; the call
            // then ends as the engine ends a stopped one.
            f.engine->failOnce(operation, bridge::ApiError("CANCELLED", "cancelled", std::nullopt, 40));
            f.engine->setManualCompletion(true);
            f.service->enqueue(t);
            ASSERT_TRUE(p.engineCalled(operation, 1));
            p.settle();
            ASSERT_EQ(p.row(t.id)->status, S::active);
            ASSERT_TRUE(p.click(t.id, QStringLiteral("Cancel")));
            if (k.ending == Ending::cancelled) {
                f.engine->completeAll();
                f.engine->setManualCompletion(false);
            }
            // The ended call's outcome is handed back through posted events.
            f.finishHandedOutWork();
            p.settle();
        }
        ASSERT_TRUE(p.row(t.id));
        ASSERT_EQ(p.row(t.id)->status, S::failed);
        const auto callsBefore = f.engine->callsOf(operation).size();
        if (download)
            downloadsSucceed(*f.engine);
        else
            f.engine->answer(operation, quint64(100));

        if (k.press == Press::retry) {
            ASSERT_TRUE(p.click(t.id, QStringLiteral("Retry")));
            if (k.ending == Ending::cancelledStillStopping) {
                // The new attempt's first turns are handed out: it finds the
                // stopped call still running.
                f.finishHandedOutWork();
                p.settle();
                EXPECT_EQ(f.engine->callsOf(operation).size(), callsBefore)
                    << "it waits for the stopped call";
                f.engine->setManualCompletion(false);
                f.engine->completeAll();
            }
            ASSERT_TRUE(p.queueIdle());
            p.settle();
            EXPECT_EQ(f.engine->callsOf(operation).size(), callsBefore + 1) << "one new attempt";
            ASSERT_TRUE(p.row(t.id));
            EXPECT_EQ(p.row(t.id)->status, S::completed)
                << p.row(t.id)->errorMessage.value_or("").toStdString();
            ASSERT_EQ(f.service->historyTransfers().size(), 1);
            EXPECT_EQ(f.service->historyTransfers()[0].status, TransferStatus::completed);
            if (download) {
                EXPECT_EQ(QFileInfo(f.local("a.bin")).size(), 100);
            }
        } else {
            ASSERT_TRUE(p.click(t.id, QStringLiteral("Dismiss")));
            if (!download && k.ending == Ending::failed) {
                // Its temporary file on the server goes through the engine.
                ASSERT_TRUE(p.engineCalled(QStringLiteral("deleteFile"), 1));
            }
            p.settle();
            EXPECT_FALSE(p.row(t.id)) << "the row leaves the panel";
            EXPECT_TRUE(f.service->historyTransfers().isEmpty()) << "and the history";
            EXPECT_EQ(f.engine->callsOf(operation).size(), callsBefore) << "nothing runs again";
            if (!download && k.ending == Ending::failed) {
                EXPECT_EQ(f.callPaths(QStringLiteral("deleteFile")),
                          QStringList{TransferFiles::remotePartPath(t.remotePath, t.id)})
                    << "its temporary file on the server goes with it";
            }
        }
        EXPECT_TRUE(QDir(f.localDir()).entryList({QStringLiteral("*.part")}, QDir::Files).isEmpty());
    }
}

TEST(TransfersPanelOverQueue, ARowWaitingForItsAutomaticRetrySaysSoInsteadOfSpinning)
{
    PanelOverQueue p;
    auto& f = p.f;
    f.engine->failOnce(QStringLiteral("downloadFileTracked"), bridge::ApiError("CONNECTION_FAILED", "reset"));
    downloadsSucceed(*f.engine);
    const TransferModel t = f.download(QStringLiteral("a.bin"), 100);
    f.service->enqueue(t);
    // The first attempt fails and the transfer waits for its retry.
    ASSERT_TRUE(f.TransferQueueFixture::until([&] { return f.find(t.id)->retryCount == 1; }));
    p.settle();
    ASSERT_TRUE(p.row(t.id));
    EXPECT_EQ(p.row(t.id)->status, S::pending);
    EXPECT_EQ(TransferItem::waitingTextOf(*p.row(t.id), p.panel.get()), QStringLiteral("Retrying (1/3)"));
    EXPECT_FALSE(p.panel->listView()->isAnimating()) << "no spinner for a row that waits for its retry";
    // A row that merely waits for a slot spins as before.
    TransferItemData queued = *p.row(t.id);
    queued.retryCount = 0;
    EXPECT_EQ(TransferItem::waitingTextOf(queued, p.panel.get()), QString());
    f.advance(2000);
    ASSERT_TRUE(p.queueIdle());
    p.settle();
    EXPECT_EQ(p.row(t.id)->status, S::completed);
}

TEST(TransfersPanelOverQueue, ARetryThatFailsAgainTheSameWayShowsThatItRan)
{
    // The server refuses the file each time: the second failure reads as
    // the first, so the row must show something of the new attempt.
    PanelOverQueue p;
    auto& f = p.f;
    f.engine->answerWith(QStringLiteral("downloadFileTracked"), [](const bridge::FakeEngineApi::Call&) {
        return bridge::FakeEngineApi::Answer{
            {}, std::make_exception_ptr(bridge::ApiError("PERMISSION_DENIED", "denied"))};
    });
    const TransferModel t = f.download(QStringLiteral("locked.bin"), 100);
    f.service->enqueue(t);
    ASSERT_TRUE(p.queueIdle());
    p.settle();
    ASSERT_TRUE(p.row(t.id));
    ASSERT_EQ(p.row(t.id)->status, S::failed);
    const std::optional<QString> firstError = p.row(t.id)->errorMessage;
    p.panel->resize(420, 300);
    p.panel->show();
    auto shown = [&] { return p.panel->listView()->viewport()->grab().toImage(); };
    const QImage before = shown();

    f.advance(7000);
    ASSERT_TRUE(p.click(t.id, QStringLiteral("Retry")));
    ASSERT_TRUE(p.queueIdle());
    p.settle();
    ASSERT_EQ(p.row(t.id)->status, S::failed);
    ASSERT_EQ(p.row(t.id)->errorMessage, firstError) << "it failed the same way";
    EXPECT_FALSE(shown() == before) << "the row looks as before the Retry";
}
