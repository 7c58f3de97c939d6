#include "app/update_check_binding.h"

#include "core/di/provider_container.h"
#include "core/utils/clock.h"
#include "features/updater/fake_update_service.h"
#include "features/updater/providers/update_notifier.h"
#include "features/updater/providers/update_providers.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::FakeUpdateService;
using quorvanth::testing::offer;
using quorvanth::testing::runTask;

// "Check Now" in the settings runs the app's updater: its answer, a joined
// silent check's failure as a failure, and no error left on the updater.
TEST(UpdateCheckBinding, TheSettingsCheckAnswersWhatTheUpdaterFound)
{
    auto clock = std::make_shared<ManualClock>(0);
    auto service = std::make_shared<FakeUpdateService>();
    ProviderContainer container;
    auto notifier = std::make_shared<UpdateNotifier>(
        service, clock, [] { return UpdaterSettings{}; }, true);
    container.overrideWithValue(updateProvider, notifier);
    const UpdateCheckHook check = updateCheckHookFor(container);

    auto failed = check();
    service->failCheck(QStringLiteral("Exception: offline"));
    const UpdateCheckOutcome failure = runTask(std::move(failed));
    EXPECT_EQ(failure.kind, UpdateCheckOutcome::Kind::failed);
    EXPECT_EQ(notifier->state().status, UpdateStatus::idle) << "the settings page reports the failure itself";

    // A silent check already running is joined: its failure is this one's.
    clock->advance(std::chrono::seconds(5));
    ASSERT_EQ(service->checks, 2);
    auto joined = check();
    EXPECT_EQ(service->checks, 2);
    service->failCheck(QStringLiteral("Exception: offline"));
    EXPECT_EQ(runTask(std::move(joined)).kind, UpdateCheckOutcome::Kind::failed);

    auto found = check();
    service->answer(offer("1.3.0"));
    const UpdateCheckOutcome update = runTask(std::move(found));
    EXPECT_EQ(update.kind, UpdateCheckOutcome::Kind::updateAvailable);
    EXPECT_EQ(update.version, QStringLiteral("1.3.0"));
    EXPECT_TRUE(bool(update.present));
}
