/*
 * Drives UpdateNotifier through checks, downloads, installs and cancelling, against a fake service
 * and a clock that tests move by hand, so nothing waits on real time or a network. A test starts a
 * coroutine, which runs until it needs the fake's reply; the test then answers, finishes or fails
 * that request and reads the notifier's state. Replies to checks show at once, while the end of a
 * download or install is followed by settle() before the state is read. Settings are passed as a
 * callback, so a test can change them while the notifier lives.
 */
#include "features/updater/providers/update_notifier.h"

#include "core/utils/clock.h"
#include "features/updater/fake_update_service.h"

#include <gtest/gtest.h>

using namespace quorvanth;
using namespace std::chrono_literals;
using quorvanth::testing::FakeUpdateService;
using quorvanth::testing::offer;

namespace {

// Tests fill in `settings` or replace `service` first and then call make(), because the notifier
// receives its service there.
struct NotifierFixture : ::testing::Test
{
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(0);
    std::shared_ptr<FakeUpdateService> service = std::make_shared<FakeUpdateService>();
    UpdaterSettings settings;
    std::unique_ptr<UpdateNotifier> notifier;
    std::vector<UpdateStatus> seen;

    // With false the notifier sets no timers, so tests that count requests see just the checks
    // they start themselves.
    void make(bool hasInAppUpdater = true)
    {
        notifier = std::make_unique<UpdateNotifier>(
            service, clock, [this] { return settings; }, hasInAppUpdater);
        // Records the status at each change signal, so a test can check the whole sequence and not
        // just where it ended.
        QObject::connect(notifier.get(), &NotifierBase::changed,
                         [this] { seen.push_back(notifier->state().status); });
    }
    UpdateStatus status() const { return notifier->state().status; }
};

TEST_F(NotifierFixture, AutomaticChecksFollowTheSettingAndStayQuiet)
{
    settings.updateChannel = QStringLiteral("beta");
    make();
    // The first automatic check comes 5 seconds after the start: not at 4999 ms, but at 5000 ms.
    clock->advance(4999ms);
    EXPECT_EQ(service->checks, 0);
    clock->advance(1ms);
    ASSERT_EQ(service->checks, 1);
    EXPECT_EQ(service->lastChannel, QStringLiteral("beta"));
    service->answer(std::nullopt);
    // Silent: no "up to date" flash.
    EXPECT_EQ(seen, (std::vector{UpdateStatus::checking, UpdateStatus::idle}));

    // The setting is read again at each six-hour tick. Switched off, the tick passes without a
    // request; switched on again, the next tick checks, with no new notifier needed.
    settings.checkForUpdates = false;
    clock->advance(6h);
    EXPECT_EQ(service->checks, 1);
    settings.checkForUpdates = true;
    clock->advance(6h);
    EXPECT_EQ(service->checks, 2);
    service->failCheck(QStringLiteral("Exception: offline"));
    EXPECT_EQ(status(), UpdateStatus::idle); // a silent failure shows nothing
}

TEST_F(NotifierFixture, NoUpdaterNoTimersNoRequests)
{
    make(false);
    EXPECT_EQ(clock->pendingTimers(), 0);
    clock->advance(24h);
    EXPECT_EQ(service->checks, 0);
}

TEST_F(NotifierFixture, ConcurrentChecksShareOneRequest)
{
    make(false);
    std::optional<UpdateInfo> first, second;
    // The lambda is kept in a named variable because its captures live in the lambda object and
    // not in the coroutine. A temporary would be gone when the coroutine resumes and writes to
    // `first`.
    auto aBody = [&]() -> QCoro::Task<void> { first = co_await notifier->checkForUpdates(); };
    auto a = aBody();
    auto bBody = [&]() -> QCoro::Task<void> { second = co_await notifier->checkForUpdates(true); };
    auto b = bBody();
    // Both callers are waiting by now, and the second, silent one has joined the request of the
    // first.
    EXPECT_EQ(service->checks, 1);
    service->answer(offer());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, offer());
    EXPECT_EQ(*second, offer());
    EXPECT_EQ(status(), UpdateStatus::available);
}

// The user's check joins a silent automatic one; when that one fails, the
// user hears of the failure, not that the app is up to date.
TEST_F(NotifierFixture, CheckOnRequestReportsTheJoinedCheckOutcome)
{
    struct Case
    {
        const char* name;
        bool silentFirst;
        std::function<void(FakeUpdateService&)> finish;
        UpdateCheckStatus outcome;
        UpdateStatus status;
    };
    // The user's result and the shown status can differ. A silent check that fails gives the user
    // "failed" but leaves the status idle, while a failure of the user's own check also shows as
    // an error. An offer of 1.1.0 counts as up to date.
    const std::vector<Case> cases = {
        {"joined silent failure", true,
         [](FakeUpdateService& s) { s.failCheck(QStringLiteral("Exception: down")); },
         UpdateCheckStatus::failed, UpdateStatus::idle},
        {"own failure", false, [](FakeUpdateService& s) { s.failCheck(QStringLiteral("Exception: down")); },
         UpdateCheckStatus::failed, UpdateStatus::error},
        {"joined silent, none", true, [](FakeUpdateService& s) { s.answer(std::nullopt); },
         UpdateCheckStatus::upToDate, UpdateStatus::idle},
        {"own, none", false, [](FakeUpdateService& s) { s.answer(std::nullopt); },
         UpdateCheckStatus::upToDate, UpdateStatus::upToDate},
        {"older offer", false, [](FakeUpdateService& s) { s.answer(offer("1.1.0")); },
         UpdateCheckStatus::upToDate, UpdateStatus::upToDate},
        {"offer", true, [](FakeUpdateService& s) { s.answer(offer()); }, UpdateCheckStatus::updateAvailable,
         UpdateStatus::available},
    };
    for (const Case& c : cases) {
        // A fresh fake for each case, so its request count starts over. It has to be in place
        // before make() hands it to the notifier.
        service = std::make_shared<FakeUpdateService>();
        make(false);
        auto background = notifier->checkForUpdates(c.silentFirst);
        std::optional<UpdateCheckResult> result;
        auto askedBody = [&]() -> QCoro::Task<void> { result = co_await notifier->checkOnRequest(); };
        auto asked = askedBody();
        // The check on request joined the one under way and sent no request of its own.
        EXPECT_EQ(service->checks, 1) << c.name;
        c.finish(*service);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->outcome, c.outcome) << c.name;
        EXPECT_EQ(status(), c.status) << c.name;
        if (c.outcome == UpdateCheckStatus::failed) {
            EXPECT_EQ(result->error, QStringLiteral("Exception: down")) << c.name;
        }
    }
}

TEST_F(NotifierFixture, UpToDateFadesAndFailureKeepsTheOffer)
{
    make(false);
    auto first = notifier->checkForUpdates();
    service->answer(offer());
    auto second = notifier->checkForUpdates();
    service->answer(std::nullopt);
    EXPECT_EQ(status(), UpdateStatus::upToDate);
    // "Up to date" is shown for 3 seconds: still there at 2999 ms, gone at 3000 ms.
    clock->advance(2999ms);
    EXPECT_EQ(status(), UpdateStatus::upToDate);
    clock->advance(1ms);
    EXPECT_EQ(status(), UpdateStatus::idle);

    auto third = notifier->checkForUpdates();
    service->failCheck(QStringLiteral("HttpException: Update server responded with 500, uri = x"));
    EXPECT_EQ(status(), UpdateStatus::error);
    EXPECT_EQ(notifier->state().error,
              QStringLiteral("HttpException: Update server responded with 500, uri = x"));
    // The offer from the first check has outlived both the empty answer and the failure, so the
    // user can still act on it.
    EXPECT_EQ(notifier->state().updateInfo, offer());
    notifier->clearError();
    EXPECT_EQ(status(), UpdateStatus::idle);
    EXPECT_FALSE(notifier->state().error);
}

TEST_F(NotifierFixture, TheManualRouteIsToldByTheFailuresTypeNotByItsText)
{
    make(false);
    auto check = notifier->checkForUpdates();
    service->answer(offer());
    auto download = notifier->downloadUpdate();
    service->download->finish();
    FakeUpdateService::settle();
    ASSERT_EQ(status(), UpdateStatus::readyToInstall);

    // Another failure that happens to use the same words is an ordinary error.
    const QString words = QString::fromLatin1(ManualInstallRequired::kText);
    auto install = notifier->installUpdate();
    FakeUpdateService::fail(*service->install, UpdateError(words));
    FakeUpdateService::settle();
    EXPECT_EQ(status(), UpdateStatus::error);
    EXPECT_EQ(notifier->state().error, words);
    EXPECT_FALSE(notifier->state().isManualInstall());
    // Whatever leaves the error state leaves the manual route with it.
    UpdateState manual = notifier->state().withStatus(UpdateStatus::error, words, true);
    EXPECT_TRUE(manual.isManualInstall());
    EXPECT_FALSE(manual.withStatus(UpdateStatus::idle).isManualInstall());
}

TEST_F(NotifierFixture, DownloadInstallAndCancel)
{
    make(false);
    auto check = notifier->checkForUpdates();
    service->answer(offer());

    auto download = notifier->downloadUpdate();
    EXPECT_EQ(status(), UpdateStatus::downloading);
    EXPECT_EQ(notifier->state().progress, (UpdateProgress{0, 0}));
    // A check while downloading answers the known offer without a request.
    std::optional<UpdateInfo> during;
    // Nothing answers this check: `during` must be filled as soon as the coroutine starts, from
    // the offer already known.
    auto duringCheckBody = [&]() -> QCoro::Task<void> { during = co_await notifier->checkForUpdates(); };
    auto duringCheck = duringCheckBody();
    EXPECT_EQ(during, offer());
    EXPECT_EQ(service->checks, 1);

    service->sink(UpdateProgress{10, 100});
    EXPECT_EQ(notifier->state().progress, (UpdateProgress{10, 100}));
    service->download->finish();
    FakeUpdateService::settle();
    EXPECT_EQ(status(), UpdateStatus::readyToInstall);

    auto install = notifier->installUpdate();
    EXPECT_EQ(status(), UpdateStatus::installing);
    FakeUpdateService::fail(*service->install, ManualInstallRequired());
    FakeUpdateService::settle();
    EXPECT_EQ(status(), UpdateStatus::error);
    EXPECT_TRUE(notifier->state().isManualInstall());
    // Install only from readyToInstall.
    auto again = notifier->installUpdate();
    // The status is now error, so the second call did not reach the service and the count stays at
    // 1.
    EXPECT_EQ(service->installs, 1);

    // Cancelling a running download: idle at once, the download ends at once
    // and its failure does not overwrite the state.
    notifier->clearError();
    auto second = notifier->downloadUpdate();
    EXPECT_EQ(service->downloads, 2);
    notifier->dismissUpdate();
    EXPECT_EQ(status(), UpdateStatus::idle);
    EXPECT_EQ(service->cancels, 1);
    // Lets the cancelled download's failure arrive, which must not turn idle into an error.
    FakeUpdateService::settle();
    EXPECT_EQ(status(), UpdateStatus::idle);
    EXPECT_FALSE(notifier->state().error);

    // A failed download shows its failure.
    auto third = notifier->downloadUpdate();
    // plain() puts "Exception: " before the text, as the check below shows, while an UpdateError
    // built directly from a text keeps it as it is.
    FakeUpdateService::fail(*service->download,
                            UpdateError::plain(QStringLiteral("Checksum verification failed")));
    FakeUpdateService::settle();
    EXPECT_EQ(status(), UpdateStatus::error);
    EXPECT_EQ(notifier->state().error, QStringLiteral("Exception: Checksum verification failed"));
}

} // namespace
