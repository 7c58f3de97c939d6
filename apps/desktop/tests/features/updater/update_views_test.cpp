// The banner and the dialog through every state, offscreen.
#include "features/updater/views/update_dialog.h"
#include "features/updater/widgets/update_banner.h"

#include "core/utils/byte_format.h"
#include "core/utils/clock.h"
#include "core/layout/circular_progress.h"
#include "features/updater/fake_update_service.h"
#include "features/updater/providers/update_notifier.h"
#include "l10n/app_localizations.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::FakeUpdateService;
using quorvanth::testing::offer;

namespace {

// The views read their texts from the current catalogue when they are built.
struct EnglishCatalogue
{
    EnglishCatalogue() { AppLocalizations::setCurrent(appLocalizationsEn()); }
};

struct ViewsFixture : ::testing::Test, EnglishCatalogue
{
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(0);
    std::shared_ptr<FakeUpdateService> service = std::make_shared<FakeUpdateService>();
    UpdateNotifier notifier{service, clock, [] { return UpdaterSettings{}; }, false};
    int closes = 0;
    bool bannerOpened = false;
    UpdateBanner banner{&notifier, [this] { bannerOpened = true; }};
    UpdateDialog dialog{&notifier};

    ViewsFixture()
    {
        QObject::connect(&dialog, &UpdateDialog::closeRequested, [this] { ++closes; });
    }
    void offered(UpdateInfo info)
    {
        auto check = notifier.checkForUpdates();
        service->answer(info);
    }
};

TEST_F(ViewsFixture, DialogAndBannerFollowEveryState)
{
    EXPECT_TRUE(banner.isHidden());
    EXPECT_EQ(dialog.titleText(), QStringLiteral("Up to Date"));
    EXPECT_EQ(dialog.buttonTexts(), QStringList{QStringLiteral("Close")});

    UpdateInfo info = offer();
    info.releaseNotes = QStringLiteral("\n<b>x</b>");
    info.releaseNotesHtml = QStringLiteral("<h1>never shown</h1>");
    info.fileSizeBytes = 3 * 1024 * 1024;
    offered(info);
    EXPECT_FALSE(banner.isHidden());
    EXPECT_EQ(banner.text(), QStringLiteral("Version 1.3.0 is available"));
    EXPECT_EQ(dialog.titleText(), QStringLiteral("Update Available"));
    const QStringList body = dialog.bodyTexts();
    EXPECT_TRUE(body.contains(QStringLiteral("New Version: 1.3.0")));
    EXPECT_TRUE(body.contains(QStringLiteral("Current Version: 1.2.0")));
    EXPECT_TRUE(body.contains(QStringLiteral("Download Size: ") + ByteFormat::size(3 * 1024 * 1024)));
    EXPECT_TRUE(body.contains(QStringLiteral("What's New")));
    // The notes appear literally, markup and all; the HTML form nowhere.
    auto* notes = dialog.findChild<QLabel*>(QStringLiteral("UpdateDialogReleaseNotes"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->text(), QStringLiteral("\n<b>x</b>"));
    EXPECT_EQ(notes->textFormat(), Qt::PlainText);
    EXPECT_FALSE(body.join(QLatin1Char('|')).contains(QStringLiteral("never shown")));
    EXPECT_EQ(dialog.buttonTexts(), (QStringList{QStringLiteral("Later"), QStringLiteral("Download")}));

    // Downloading: starts at 0 of 0 as "0 bytes / 0 bytes" and "0%".
    ASSERT_TRUE(dialog.press(QStringLiteral("Download")));
    EXPECT_TRUE(banner.isHidden());
    EXPECT_EQ(dialog.titleText(), QStringLiteral("Downloading Update"));
    EXPECT_EQ(dialog.bodyTexts(),
              (QStringList{ByteFormat::size(0) + QStringLiteral(" / ") + ByteFormat::size(0),
                           QStringLiteral("0%")}));
    EXPECT_EQ(dialog.buttonTexts(), QStringList{QStringLiteral("Cancel")});
    service->sink(UpdateProgress{1024 * 1024, 2 * 1024 * 1024});
    EXPECT_EQ(dialog.bodyTexts().last(), QStringLiteral("50%"));
    service->download->finish();
    FakeUpdateService::settle();

    EXPECT_EQ(dialog.titleText(), QStringLiteral("Ready to Install"));
    EXPECT_EQ(
        dialog.bodyTexts(),
        QStringList{QStringLiteral("Download complete! Click \"Install & Restart\" to apply the update.")});
    EXPECT_EQ(dialog.buttonTexts(),
              (QStringList{QStringLiteral("Later"), QStringLiteral("Install & Restart")}));
    ASSERT_TRUE(dialog.press(QStringLiteral("Install & Restart")));
    EXPECT_EQ(dialog.titleText(), QStringLiteral("Installing..."));
    EXPECT_EQ(dialog.buttonTexts(), QStringList());
    // A spinner above the text and a small one where the buttons were.
    EXPECT_TRUE(dialog.findChild<CircularProgress*>(QStringLiteral("UpdateDialogInstallingSpinner")));
    EXPECT_TRUE(dialog.findChild<CircularProgress*>(QStringLiteral("UpdateDialogFooterSpinner")));

    FakeUpdateService::fail(*service->install, ManualInstallRequired());
    FakeUpdateService::settle();
    EXPECT_EQ(dialog.titleText(), QStringLiteral("Finish installing"));
    EXPECT_EQ(dialog.bodyTexts().size(), 1);
    EXPECT_TRUE(dialog.bodyTexts().first().contains(QStringLiteral("file manager")));
    EXPECT_EQ(dialog.buttonTexts(), (QStringList{QStringLiteral("Close"), QStringLiteral("Retry")}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog.findChild<CircularProgress*>(QStringLiteral("UpdateDialogInstallingSpinner")));
    EXPECT_FALSE(dialog.findChild<CircularProgress*>(QStringLiteral("UpdateDialogFooterSpinner")));

    // Retry runs a new check; a failure shows its text.
    ASSERT_TRUE(dialog.press(QStringLiteral("Retry")));
    EXPECT_EQ(dialog.titleText(), QStringLiteral("Up to Date"));
    service->failCheck(QStringLiteral("Exception: offline"));
    EXPECT_EQ(dialog.titleText(), QStringLiteral("Update Error"));
    EXPECT_EQ(dialog.bodyTexts(), QStringList{QStringLiteral("Exception: offline")});
    ASSERT_TRUE(dialog.press(QStringLiteral("Close")));
    EXPECT_EQ(notifier.state().status, UpdateStatus::idle);
    EXPECT_EQ(closes, 1);
}

TEST_F(ViewsFixture, MandatoryUpdateHasNoLaterButTheBannerCanBeDismissed)
{
    UpdateInfo info = offer();
    info.isMandatory = true;
    offered(info);
    EXPECT_EQ(dialog.buttonTexts(), QStringList{QStringLiteral("Download")});
    EXPECT_TRUE(dialog.bodyTexts().contains(
        QStringLiteral("This is a mandatory update and must be installed to continue using the app.")));
    EXPECT_FALSE(banner.isHidden());
    auto* dismiss = banner.findChild<QAbstractButton*>(QStringLiteral("UpdateBannerDismiss"));
    ASSERT_TRUE(dismiss);
    dismiss->click();
    EXPECT_TRUE(banner.isHidden());
    EXPECT_EQ(notifier.state().status, UpdateStatus::idle);
}

TEST_F(ViewsFixture, CancelWhileDownloadingClosesAndStopsAtOnce)
{
    offered(offer());
    ASSERT_TRUE(dialog.press(QStringLiteral("Download")));
    ASSERT_TRUE(dialog.press(QStringLiteral("Cancel")));
    EXPECT_EQ(service->cancels, 1);
    EXPECT_EQ(closes, 1);
    FakeUpdateService::settle();
    EXPECT_EQ(notifier.state().status, UpdateStatus::idle);
}

} // namespace
