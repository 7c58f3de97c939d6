// The banner and the dialog through every state, offscreen.
#include "features/updater/views/update_dialog.h"
#include "features/updater/widgets/update_banner.h"

#include "core/layout/circular_progress.h"
#include "core/utils/byte_format.h"
#include "core/utils/clock.h"
#include "features/updater/fake_update_service.h"
#include "features/updater/providers/update_notifier.h"
#include "l10n/app_localizations.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_theme.h"
#include "shared/widgets/qv_button.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>

#include <cmath>

#include <gtest/gtest.h>

using namespace quorvanth;
using quorvanth::testing::FakeUpdateService;
using quorvanth::testing::offer;

namespace {

// The views read their texts from the current catalogue when they are built.
struct EnglishCatalogue
{
    // A base class of the fixture and not a member, because bases are constructed first: the
    // catalogue is set before the banner and the dialog are built.
    EnglishCatalogue() { AppLocalizations::setCurrent(appLocalizationsEn()); }
};

// WCAG 2 contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b)
{
    // Weighted sum of the linear channels, from 0 for black to 1 for white; the lambda inside
    // undoes the sRGB curve, which is a straight line near black.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments doesn't matter. Black on white
    // gives 1.05 / 0.05 = 21, and a colour on itself gives 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct ViewsFixture : ::testing::Test, EnglishCatalogue
{
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(0);
    std::shared_ptr<FakeUpdateService> service = std::make_shared<FakeUpdateService>();
    // Declared ahead of the two views, which keep a pointer to it: it is built before them and
    // destroyed after them.
    UpdateNotifier notifier{service, clock, [] { return UpdaterSettings{}; }, false};
    int closes = 0;
    bool bannerOpened = false;
    UpdateBanner banner{&notifier, [this] { bannerOpened = true; }};
    UpdateDialog dialog{&notifier};

    ViewsFixture()
    {
        // Counts the dialog's requests to be closed; the dialog doesn't need to be shown or really
        // closed for that.
        QObject::connect(&dialog, &UpdateDialog::closeRequested, [this] { ++closes; });
    }
    void offered(UpdateInfo info)
    {
        // The check has to be started first, since the answer goes to the one that is waiting. The
        // returned task is held until the answer has been given.
        auto check = notifier.checkForUpdates();
        service->answer(info);
    }
};

TEST_F(ViewsFixture, DialogAndBannerFollowEveryState)
{
    // Nothing has been checked yet, and the idle state already has a title and a button.
    EXPECT_TRUE(banner.isHidden());
    EXPECT_EQ(dialog.titleText(), QStringLiteral("Up to Date"));
    EXPECT_EQ(dialog.buttonTexts(), QStringList{QStringLiteral("Close")});

    UpdateInfo info = offer();
    // The leading line break and the tags would both disappear if the label took the text for rich
    // text.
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
    // The expected size is formatted by the same helper the app uses, so this checks that it is
    // shown, not how it is written.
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
    // Stands in for the service's progress callback: 1 MiB of 2 MiB is 50%.
    service->sink(UpdateProgress{1024 * 1024, 2 * 1024 * 1024});
    EXPECT_EQ(dialog.bodyTexts().last(), QStringLiteral("50%"));
    service->download->finish();
    // Lets the finished download reach the notifier before the next state is read.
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

    // This failure isn't treated as an ordinary one: the dialog asks the user to finish by hand
    // instead of showing "Update Error".
    FakeUpdateService::fail(*service->install, ManualInstallRequired());
    FakeUpdateService::settle();
    EXPECT_EQ(dialog.titleText(), QStringLiteral("Finish installing"));
    EXPECT_EQ(dialog.bodyTexts().size(), 1);
    EXPECT_TRUE(dialog.bodyTexts().first().contains(QStringLiteral("file manager")));
    EXPECT_EQ(dialog.buttonTexts(), (QStringList{QStringLiteral("Close"), QStringLiteral("Retry")}));
    // A widget passed to `deleteLater()` remains a child until its event is delivered, and no
    // event loop runs here. Without this line `findChild()` could still find the old spinners.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog.findChild<CircularProgress*>(QStringLiteral("UpdateDialogInstallingSpinner")));
    EXPECT_FALSE(dialog.findChild<CircularProgress*>(QStringLiteral("UpdateDialogFooterSpinner")));

    // Retry runs a new check; a failure shows its text.
    ASSERT_TRUE(dialog.press(QStringLiteral("Retry")));
    // While the new check is pending the dialog shows the same title as when idle.
    EXPECT_EQ(dialog.titleText(), QStringLiteral("Up to Date"));
    service->failCheck(QStringLiteral("Exception: offline"));
    EXPECT_EQ(dialog.titleText(), QStringLiteral("Update Error"));
    EXPECT_EQ(dialog.bodyTexts(), QStringList{QStringLiteral("Exception: offline")});
    ASSERT_TRUE(dialog.press(QStringLiteral("Close")));
    EXPECT_EQ(notifier.state().status, UpdateStatus::idle);
    // One request in the whole run: Download, Install & Restart and Retry keep the dialog open,
    // and only Close asks for it to go.
    EXPECT_EQ(closes, 1);
}

TEST_F(ViewsFixture, MandatoryUpdateHasNoLaterButTheBannerCanBeDismissed)
{
    UpdateInfo info = offer();
    info.isMandatory = true;
    offered(info);
    // Only "Later" is missing; the update still waits for the user to press Download.
    EXPECT_EQ(dialog.buttonTexts(), QStringList{QStringLiteral("Download")});
    EXPECT_TRUE(dialog.bodyTexts().contains(
        QStringLiteral("This is a mandatory update and must be installed to continue using the app.")));
    EXPECT_FALSE(banner.isHidden());
    auto* dismiss = banner.findChild<QAbstractButton*>(QStringLiteral("UpdateBannerDismiss"));
    ASSERT_TRUE(dismiss);
    dismiss->click();
    EXPECT_TRUE(banner.isHidden());
    // Dismissing resets the notifier's state and doesn't merely hide the banner.
    EXPECT_EQ(notifier.state().status, UpdateStatus::idle);
}

// The banner's button is read on the banner's own accent fill: what it draws
// must stand out from that fill as the banner's own text does, in both
// themes (accent text on the accent band could not be read at all).
TEST_F(ViewsFixture, TheBannersUpdateNowIsReadableOnTheBanner)
{
    offered(offer());
    ASSERT_FALSE(banner.isHidden());
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QVTheme::apply(dark);
        // The banner is never shown, so no layout from a window gives it a size; it is set by
        // hand, again for each theme because the height hint may differ.
        banner.resize(900, banner.sizeHint().height());
        auto* updateNow = banner.findChild<QVButton*>(QStringLiteral("UpdateBannerUpdateNow"));
        ASSERT_TRUE(updateNow);
        EXPECT_EQ(updateNow->label(), QStringLiteral("Update Now"));
        QLabel* text = nullptr;
        // The text label is found by its content, as the banner may hold other labels; it has to
        // be told apart from them for the comparison.
        for (QLabel* label : banner.findChildren<QLabel*>())
            text = label->text() == banner.text() ? label : text;
        ASSERT_TRUE(text);
        const QImage shot = banner.grab().toImage();
        const QColor band = QVColorsExtension::of(&banner).accentColor();
        // The strongest contrast to the band of any pixel drawn inside `w`.
        auto strongest = [&](const QWidget* w) {
            // Child positions are relative to their parent, so the area is moved into the banner's
            // coordinates, which are those of the picture.
            const QRect drawn(w->mapTo(&banner, QPoint(0, 0)), w->size());
            // The lowest ratio there is, so an area filled with nothing but the band's colour ends
            // at 1.
            double best = 1.0;
            for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
                // The picture can have more pixels than the widget has units, so positions are
                // scaled: at a ratio of 2 the banner is 900 wide, the picture 1800, and x = 10
                // reads column 20.
                for (int x = drawn.left(); x <= drawn.right(); ++x)
                    best = std::max(best, contrast(QColor(shot.pixel(x * shot.width() / banner.width(),
                                                                     y * shot.height() / banner.height())),
                                                   band));
            }
            return best;
        };
        const double bannerText = strongest(text);
        // Makes the yardstick itself valid: if the banner's text were invisible too, a button just
        // as invisible would pass the next check.
        ASSERT_GT(bannerText, 2.0) << "the banner's own text";
        // The button may fall a tenth short: with 5.0 for the text, 4.5 is enough.
        EXPECT_GE(strongest(updateNow), 0.9 * bannerText) << "the button's label against the band";
    }
    // The loop ends on the dark theme, which applies beyond this fixture, so the light one is put
    // back.
    QVTheme::apply(false);
}

TEST_F(ViewsFixture, CancelWhileDownloadingClosesAndStopsAtOnce)
{
    offered(offer());
    ASSERT_TRUE(dialog.press(QStringLiteral("Download")));
    ASSERT_TRUE(dialog.press(QStringLiteral("Cancel")));
    // Checked before `settle()`: the cancel and the request to close must happen within the press
    // itself, not once the download has ended.
    EXPECT_EQ(service->cancels, 1);
    EXPECT_EQ(closes, 1);
    FakeUpdateService::settle();
    // The end of the cancelled download must not turn into an error state afterwards.
    EXPECT_EQ(notifier.state().status, UpdateStatus::idle);
}

} // namespace
