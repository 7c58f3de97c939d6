// One version of the running application wherever it is named.
#include "app/screen_wrappers/settings_screen_wrapper.h"
#include "core/di/provider_container.h"
#include "core/utils/clock.h"
#include "features/updater/providers/update_notifier.h"
#include "features/updater/providers/update_providers.h"
#include "features/updater/services/update_service.h"
#include "features/updater/views/update_dialog.h"
#include "l10n/app_localizations.h"
#include "support/https_test_server.h"
#include "support/run_task.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::HttpsTestServer;
using quorvanth::testing::runTask;
using quorvanth::testing::TestCertificate;

namespace {

// Points the app's account and update addresses at `base` while it lives.
struct AccountAddress
{
    AccountAddress(const QString& base, const QString& caFile)
    {
        qputenv("QUORVANTH_ACCOUNT_API_URL", base.toUtf8());
        qputenv("QUORVANTH_ACCOUNT_CA_FILE", caFile.toUtf8());
    }
    ~AccountAddress()
    {
        qunsetenv("QUORVANTH_ACCOUNT_API_URL");
        qunsetenv("QUORVANTH_ACCOUNT_CA_FILE");
    }
};

} // namespace

// The settings page names the version that the app's own update check sends
// as the current one and that the update dialog then shows: a build suffix
// in one place made the same program look like two versions.
TEST(AppVersion, TheSettingsTheUpdateCheckAndTheUpdateDialogNameOneVersion)
{
    AppLocalizations::setCurrent(appLocalizationsEn());
    HttpsTestServer feed;
    feed.route("/api/updates/latest", [](const httplib::Request&, httplib::Response& response) {
        response.status = 200;
        response.set_content(R"({"update_available":true,"version":"99.0.0","download_url":"https://d/x",)"
                             R"("release_date":"2026-01-01T00:00:00Z"})",
                             "application/json");
    });
    const AccountAddress address(feed.baseUrl(), TestCertificate::server().certFile);

    ProviderContainer container;
    const std::shared_ptr<UpdateService> service = container.read(updateServiceProvider.ref());
    auto notifier = std::make_shared<UpdateNotifier>(
        service, std::make_shared<ManualClock>(0), [] { return UpdaterSettings{}; }, false);
    container.overrideWithValue(updateProvider, notifier);
    ASSERT_TRUE(runTask(notifier->checkForUpdates()).has_value());

    const QString shown = SettingsScreenWrapper::appOptions(container).appVersion;
    ASSERT_FALSE(shown.isEmpty());
    const auto seen = feed.seen();
    ASSERT_EQ(seen.size(), 1u);
    const QUrlQuery sent(QUrl(QString::fromStdString(seen[0].path)).query());
    EXPECT_EQ(sent.queryItemValue(QStringLiteral("current")), shown) << "the update check's current version";
    EXPECT_EQ(QString::fromStdString(seen[0].header("user-agent")),
              QStringLiteral("Quorvanth/%1 (linux)").arg(shown));
    UpdateDialog dialog(notifier.get());
    EXPECT_TRUE(dialog.bodyTexts().contains(QStringLiteral("Current Version: ") + shown))
        << dialog.bodyTexts().join(QLatin1Char('|')).toStdString();
}
