/*
 * Drives the image preview through a real host window with keys, mouse, wheel and touch. Bytes are
 * decoded first, and the result is either an image in the pan and zoom view or an error text in
 * its place. From 600 px of window width the preview is a dialog with an outside to click; below
 * that it is a full-screen page with other zoom limits and ways to leave. The fixture opens a
 * preview, waits for decoding and records when its coroutine ends, so tests must let events run
 * before checking that it closed.
 */
#include "features/browser/widgets/image_preview_dialog.h"

#include "core/layout/overlay_host.h"
#include "core/theme/qv_motion.h"
#include "features/browser/widgets/image_pan_zoom_view.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"
#include "support/back_keys.h"
#include "support/dialog_window_test.h"
#include "support/touch.h"

#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace quorvanth;

namespace {

QByteArray encode(const QImage& image, const char* format = "PNG")
{
    // The buffer writes straight into this array, so the array has to outlive it; declared first,
    // it does.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray pngOf(QSize size)
{
    // A new QImage has undefined pixels; the gradient covers the whole rectangle, so the result is
    // the same on each run.
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x87, 0xCE, 0xEB));
    sky.setColorAt(1, QColor(0xFF, 0xE4, 0xB5));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(0x2E, 0x8B, 0x57));
    p.drawEllipse(QRect(-size.width() / 4, size.height() / 2, size.width(), size.height()));
    // Ends painting before the image is read for encoding.
    p.end();
    return encode(image);
}

// The CRC-32 used by PNG chunks, one bit at a time: start from all ones, invert at the end. Empty
// input therefore gives ~0xFFFFFFFF = 0.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char c : data) {
        // The cast matters where char is signed: a byte such as 0x89 would otherwise be extended
        // to 0xFFFFFF89 and disturb the upper bits.
        crc ^= quint8(c);
        // 0 - (crc & 1) is all ones when the low bit is set and zero when not, so the polynomial
        // is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A real, tiny PNG whose header claims `width` × `height` pixels (its CRC
// fixed, so the claim is believed).
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray png = pngOf({4, 4});
    // Signature (8), length (4), "IHDR" at 12, width at 16, height at 20, CRC at 29.
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    // The checksum covers the chunk type and its 13 data bytes, 17 from offset 12, but not the
    // length. It must be computed after both sizes are written.
    qToBigEndian(crc32(png.mid(12, 17)), png.data() + 29);
    return png;
}

// Keeps the running preview and its closed flag for one test at a time; opening another preview
// replaces both.
class ImagePreviewDialogTest : public quorvanth::testing::DialogWindowTest
{
protected:
    // Opens a preview and returns it once decoding has ended, well or badly. The result is null
    // when the top of the host is no preview, so callers assert it first.
    ImagePreviewDialog* open(QString name, std::optional<qint64> size, QByteArray bytes,
                             std::function<void()> onDownload = {})
    {
        closed = false;
        task = track(
            showImagePreviewDialog(&window, std::move(name), size, std::move(bytes), std::move(onDownload)));
        auto* dialog = qobject_cast<ImagePreviewDialog*>(host->topContent());
        // Waits only while loading: if decoding has already ended, the signal is past and the spy
        // would sit out the full 20 seconds.
        if (dialog && dialog->isLoading()) {
            QSignalSpy loaded(dialog, &ImagePreviewDialog::loaded);
            loaded.wait(20000);
        }
        return dialog;
    }
    // Sets the flag only after the preview's own task has finished, so closed means that the
    // awaiting code has resumed, not just that a widget is gone.
    QCoro::Task<void> track(QCoro::Task<void> shown)
    {
        co_await std::move(shown);
        closed = true;
    }
    // Several passes, because handling one event can post others, such as a layout after a resize
    // or a resumed coroutine.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // A label that is missing or hidden gives an empty string, so comparing with a text also
    // checks visibility. isVisibleTo() asks about the label within the dialog, whether or not the
    // window itself is on screen.
    static QString label(ImagePreviewDialog* d, const char* name)
    {
        auto* text = d->findChild<QVText*>(QLatin1String(name));
        return text && text->isVisibleTo(d) ? text->text() : QString();
    }
    // Delivers the key straight to the widget, so the outcome does not depend on which window has
    // the focus.
    static void press(QWidget* w, Qt::Key key, const QString& text, bool autoRepeat = false)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text, autoRepeat);
        QApplication::sendEvent(w, &event);
    }

    QCoro::Task<void> task;
    bool closed = false;
};

} // namespace

TEST(ImagePreviewSubtitle, DimensionsAndSizeAsKnown)
{
    // Sizes use steps of 1024: 250000 / 1024 = 244.14, shown as 244.1 KB. With nothing known the
    // result is no subtitle at all, not an empty one.
    const struct
    {
        const char* what;
        std::optional<QSize> image;
        std::optional<qint64> size;
        std::optional<QString> expected;
    } cases[] = {
        {"both", QSize(1920, 1080), 250000, QStringLiteral("1920 × 1080 • 244.1 KB")},
        {"no file size", QSize(1920, 1080), std::nullopt, QStringLiteral("1920 × 1080")},
        {"not decoded", std::nullopt, 250000, QStringLiteral("244.1 KB")},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ImagePreviewDialog::subtitleFor(c.image, c.size), c.expected);
    }
}

TEST(ImagePreviewDecode, HostileAndBrokenBytesAreRefusedWithAReason)
{
    const struct
    {
        const char* what;
        QByteArray bytes;
        const char* reasonContains;
    } cases[] = {
        {"claims 40000 × 40000", pngClaiming(40000, 40000), "too large"},
        {"claims 16000 × 5000", pngClaiming(16000, 5000), "too large"},
        {"claims 1 × 300000000", pngClaiming(1, 300000000), ""},
        {"not an image", QByteArrayLiteral("just some text, not pixels"), ""},
        {"truncated PNG", pngOf({64, 64}).left(60), ""},
        {"empty", QByteArray(), "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ImagePreviewDialog::Decoded decoded = ImagePreviewDialog::decode(c.bytes);
        EXPECT_TRUE(decoded.image.isNull());
        EXPECT_FALSE(decoded.error.isEmpty());
        EXPECT_TRUE(decoded.error.contains(QLatin1String(c.reasonContains))) << decoded.error.toStdString();
    }
    // The counterpart: success has an image and an empty error, so the two fields never contradict
    // each other in these cases.
    const ImagePreviewDialog::Decoded fine = ImagePreviewDialog::decode(pngOf({320, 200}));
    EXPECT_EQ(fine.image.size(), QSize(320, 200));
    EXPECT_TRUE(fine.error.isEmpty());
}

TEST_F(ImagePreviewDialogTest, ShowsTheImageAndZoomsWithKeys)
{
    ImagePreviewDialog* d = open(QStringLiteral("holiday.png"), 250000, pngOf({1920, 1080}));
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->isFullScreen());
    EXPECT_FALSE(d->loadError());
    EXPECT_EQ(label(d, "previewTitle"), "holiday.png");
    EXPECT_EQ(label(d, "previewSubtitle"), QStringLiteral("1920 × 1080 • 244.1 KB"));
    EXPECT_EQ(label(d, "previewPercent"), "100%");
    EXPECT_EQ(d->view()->image().size(), QSize(1920, 1080));
    // Within 90 % of the window.
    EXPECT_LE(d->width(), 1152);
    // 1152 × 720 is 90 % of a 1280 × 800 window.
    EXPECT_LE(d->height(), 720);

    // The steps build on each other: 1.25, then 1.5625 shown as 156%. A held key's repeat changes
    // nothing, nor does a letter, and "=" works like "+" without Shift.
    const struct
    {
        Qt::Key key;
        const char* text;
        bool repeat;
        const char* shown;
    } steps[] = {
        {Qt::Key_Plus, "+", false, "125%"}, {Qt::Key_Equal, "=", false, "156%"},
        {Qt::Key_Plus, "+", true, "156%"},  {Qt::Key_Minus, "-", false, "125%"},
        {Qt::Key_0, "0", false, "100%"},    {Qt::Key_Minus, "-", false, "80%"},
        {Qt::Key_A, "a", false, "80%"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.text);
        press(d, s.key, QLatin1String(s.text), s.repeat);
        EXPECT_EQ(label(d, "previewPercent"), QLatin1String(s.shown));
    }

    // "0" after scrolling and panning: 100 % without panning.
    ImagePanZoomView* view = d->view();
    // An angle delta of 240 is two notches of an ordinary wheel.
    QWheelEvent wheel(QPointF(view->width() / 2.0, view->height() / 2.0), view->mapToGlobal(QPointF(10, 10)),
                      QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_GT(d->scale(), 1.0);
    EXPECT_EQ(label(d, "previewPercent"), d->percentText()) << "the label follows the gesture";
    // Dragging comes after the wheel, because at 100 % the content cannot be moved.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(view, QPoint(60, 80));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(60, 80));
    EXPECT_NE(view->panZoom().translation(), QPointF());
    press(d, Qt::Key_0, QStringLiteral("0"));
    EXPECT_EQ(view->panZoom().transform(), QTransform());

    press(d, Qt::Key_Escape, QString());
    // The flag is set when the awaiting coroutine resumes, which needs the event loop to run.
    settle();
    EXPECT_TRUE(closed);
    EXPECT_EQ(host->depth(), 0);
}

TEST_F(ImagePreviewDialogTest, UndecodableBytesShowTheFailureWithCloseAndDownloadUsable)
{
    int downloads = 0;
    // The size of 26 is the length of this text, and the subtitle shows it although nothing could
    // be decoded.
    ImagePreviewDialog* d = open(QStringLiteral("photo.png"), 26,
                                 QByteArrayLiteral("just some text, not pixels"), [&] { ++downloads; });
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->loadError());
    EXPECT_TRUE(d->findChild<QWidget*>("previewError")->isVisibleTo(d));
    EXPECT_EQ(label(d, "previewErrorText"), *d->loadError());
    EXPECT_FALSE(d->imageSize());
    EXPECT_EQ(label(d, "previewSubtitle"), "26 B") << "no dimensions";
    // Zooming without an image must not fail; the scale and its label move even though nothing is
    // drawn.
    d->zoomIn();
    EXPECT_EQ(label(d, "previewPercent"), "125%") << "only the label changes";

    QTest::mouseClick(d->findChild<QVIconButton*>("previewDownload"), Qt::LeftButton);
    EXPECT_EQ(downloads, 1);
    EXPECT_FALSE(closed) << "downloading leaves the preview open";
    QTest::mouseClick(d->findChild<QVIconButton*>("previewClose"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(closed);
}

TEST_F(ImagePreviewDialogTest, AnOversizedImageIsRefusedInTheView)
{
    // The header claims 60000 × 60000 while the data is tiny, so the refusal has to come from the
    // claimed size. The 90 is merely the listed file size and need not match.
    ImagePreviewDialog* d = open(QStringLiteral("bomb.png"), 90, pngClaiming(60000, 60000));
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->loadError());
    EXPECT_TRUE(d->loadError()->contains(QLatin1String("too large")));
    EXPECT_TRUE(d->view()->image().isNull());
    // A click outside closes the dialog.
    EXPECT_TRUE(host->dismissTop());
    settle();
    EXPECT_TRUE(closed);
}

TEST_F(ImagePreviewDialogTest, ServerNamesArePlainTextAndDownloadNeedsAnAction)
{
    ImagePreviewDialog* d = open(QStringLiteral("<b>x</b>\n.png"), std::nullopt, pngOf({40, 30}));
    ASSERT_TRUE(d);
    // The tags appear as typed and the line break turns into a visible symbol, so a name can
    // neither format the title nor add a line to it.
    EXPECT_EQ(label(d, "previewTitle"), QStringLiteral("<b>x</b>␊.png"));
    EXPECT_EQ(label(d, "previewSubtitle"), QStringLiteral("40 × 30"));
    // No download callback was given, so the button is there but disabled.
    EXPECT_FALSE(d->findChild<QVIconButton*>("previewDownload")->isEnabled());
    d->close();
    settle();
    EXPECT_TRUE(closed);
}

TEST_F(ImagePreviewDialogTest, CompactWindowGetsTheFullScreenPage)
{
    // Resized before opening, so the preview starts as a page instead of switching to one.
    window.resize(500, 800);
    settle();
    ImagePreviewDialog* d = open(QStringLiteral("phone.jpg"), 1000, pngOf({800, 600}));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->isFullScreen());
    EXPECT_EQ(d->size(), window.size());
    EXPECT_EQ(label(d, "previewHint"), appLocalizationsEn().preview_pinchHint());
    EXPECT_FALSE(host->dismissTop()) << "no outside to click";

    // No keys here; a double click zooms in and back.
    press(d, Qt::Key_Plus, QStringLiteral("+"));
    EXPECT_EQ(d->percentText(), "100%");
    // The page's lower limit is 100 %, so zooming out from there has no effect.
    d->zoomOut();
    EXPECT_EQ(d->percentText(), "100%");
    QTest::mouseDClick(d->view(), Qt::LeftButton, {}, QPoint(50, 60));
    EXPECT_EQ(label(d, "previewPercent"), "250%");
    QTest::mouseDClick(d->view(), Qt::LeftButton, {}, QPoint(50, 60));
    EXPECT_EQ(label(d, "previewPercent"), "100%");

    QTest::mouseClick(d->findChild<QVIconButton*>("previewClose"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(closed);
}

TEST_F(ImagePreviewDialogTest, SwitchesLayoutAt600PixelsKeepingTheImageAndItsBarrier)
{
    ImagePreviewDialog* d = open(QStringLiteral("lake.png"), 250000, pngOf({1920, 1080}));
    ASSERT_TRUE(d);
    ASSERT_FALSE(d->isFullScreen());
    // Kept for comparison after each switch; QImage's == compares content, so it holds whether the
    // image is shared or copied.
    const QImage image = d->view()->image();
    ASSERT_FALSE(image.isNull());

    // Width, layout, hint, zoom-out limit from 100 %.
    const struct
    {
        int width;
        bool page;
        QString hint;
        const char* afterZoomOut;
    } steps[] = {
        {599, true, appLocalizationsEn().preview_pinchHint(), "100%"},
        {600, false, appLocalizationsEn().preview_zoomHint(), "80%"},
        {390, true, appLocalizationsEn().preview_pinchHint(), "100%"},
    };
    // 599 and 600 lie on either side of the boundary, and 390 goes back to the page, so both
    // directions are covered on one open preview.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.width);
        window.resize(step.width, 800);
        settle();
        EXPECT_EQ(d->isFullScreen(), step.page);
        // Checks both ways: the page must fill the window exactly, and the dialog must not.
        EXPECT_EQ(d->geometry() == window.rect(), step.page);
        EXPECT_EQ(label(d, "previewHint"), step.hint);
        EXPECT_EQ(label(d, "previewSubtitle"), QStringLiteral("1920 × 1080 • 244.1 KB"));
        EXPECT_EQ(d->view()->image(), image);
        // One step out reveals which limits apply: the dialog goes to 80%, the page stays at 100%.
        // The zoom is then reset so that the next width starts from 100 % again.
        d->zoomOut();
        EXPECT_EQ(label(d, "previewPercent"), QString::fromLatin1(step.afterZoomOut));
        d->resetZoom();
    }
    // The page has no outside to click; Escape is its back action.
    EXPECT_FALSE(host->dismissTop());
    press(d, Qt::Key_Escape, QString());
    settle();
    EXPECT_TRUE(closed);

    // Back on a wide window, a click outside closes the dialog again.
    window.resize(390, 800);
    d = open(QStringLiteral("lake.png"), 250000, pngOf({64, 64}));
    // Opened as a page and widened afterwards, so dismissal from outside has to follow the present
    // layout, not the one it was opened with.
    window.resize(1280, 800);
    settle();
    ASSERT_FALSE(d->isFullScreen());
    EXPECT_TRUE(host->dismissTop());
    settle();
    EXPECT_TRUE(closed);
}

TEST_F(ImagePreviewDialogTest, UndecodableBytesStayAFailureAcrossTheSwitch)
{
    ImagePreviewDialog* d = open(QStringLiteral("bad.png"), 10, QByteArray("not an image"));
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->loadError());
    window.resize(390, 800);
    settle();
    ASSERT_TRUE(d->isFullScreen());
    // Looked up only after the switch, since changing the layout rebuilds the controls and an
    // earlier pointer could be left dangling.
    auto* error = d->findChild<QWidget*>(QStringLiteral("previewError"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisibleTo(d));
    EXPECT_EQ(label(d, "previewErrorText"), *d->loadError());
}

// Two fingers on a touch screen pinch: the zoom follows the change of their
// span and the content point between them stays between them.
TEST_F(ImagePreviewDialogTest, TwoFingersPinchAboutTheirCentre)
{
    using namespace quorvanth::testing;
    window.resize(390, 844);
    settle();
    ImagePreviewDialog* d = open(QStringLiteral("phone.jpg"), 1000, pngOf({800, 600}));
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->isFullScreen());
    QWidget* view = d->view();
    // Off the middle on purpose: a pinch that zoomed about the centre of the view would move this
    // content point and fail below.
    const QPointF centre(view->width() / 2.0 + 30, view->height() / 2.0 - 40);
    const QPointF contentBefore = d->view()->panZoom().transform().inverted().map(centre);

    // From 60 px apart to 150 px apart in steps: 2.5 times.
    auto fingers = [&](double halfSpan) {
        return std::pair{(centre + QPointF(-halfSpan, 0)).toPoint(),
                         (centre + QPointF(halfSpan, 0)).toPoint()};
    };
    // The half span goes from 30 to 75 px, and 75 / 30 = 2.5, hence 250%. Positions are rounded to
    // whole pixels, which is why the content point is compared within 1.0.
    auto [a, b] = fingers(30);
    QTest::touchEvent(view, touchScreen()).press(0, a, view).press(1, b, view);
    for (double half = 40; half <= 75; half += 5) {
        std::tie(a, b) = fingers(half);
        // Both fingers move in a single event, so the midpoint stays put; moving them one after
        // the other would shift it between events.
        QTest::touchEvent(view, touchScreen()).move(0, a, view).move(1, b, view);
    }
    QTest::touchEvent(view, touchScreen()).release(0, a, view).release(1, b, view);
    settle();
    EXPECT_EQ(label(d, "previewPercent"), "250%");
    const QPointF contentAfter = d->view()->panZoom().transform().inverted().map(centre);
    EXPECT_NEAR(contentAfter.x(), contentBefore.x(), 1.0) << "the point between the fingers stays";
    EXPECT_NEAR(contentAfter.y(), contentBefore.y(), 1.0);

    // One finger then pans.
    const QPointF translation = d->view()->panZoom().translation();
    // The same touch input with one finger changes only the translation; the percentage checked
    // next has to stay.
    touchDrag(view, centre.toPoint(), centre.toPoint() + QPoint(40, 30));
    EXPECT_NE(d->view()->panZoom().translation(), translation);
    EXPECT_EQ(label(d, "previewPercent"), "250%");
}

// Crossing 600 px rebuilds the page's controls but keeps what the user
// zoomed into.
TEST_F(ImagePreviewDialogTest, ZoomAndPanSurviveTheSwitchAt600Pixels)
{
    window.resize(480, 800);
    settle();
    ImagePreviewDialog* d = open(QStringLiteral("lake.png"), 250000, pngOf({1920, 1080}));
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->isFullScreen());
    // Zooming about a point near the corner leaves a translation other than zero, so a lost pan
    // can be told from a kept one.
    d->view()->zoomAt(QPointF(100, 100), 3.0);
    settle();
    const QPointF translation = d->view()->panZoom().translation();
    ASSERT_NE(translation, QPointF());
    // Each width lies on the other side of 600 from the one before, starting from 480, so the
    // layout changes three times.
    for (const int width : {700, 390, 1280}) {
        SCOPED_TRACE(width);
        window.resize(width, 800);
        settle();
        EXPECT_EQ(label(d, "previewPercent"), "300%");
        EXPECT_EQ(d->view()->panZoom().scale(), 3.0);
        // Only a pan other than zero is required, as the view's size, and with it the allowed
        // range, changes with the window.
        EXPECT_NE(d->view()->panZoom().translation(), QPointF()) << "the pan stays";
    }
}

TEST_F(ImagePreviewDialogTest, AltLeftAndTheMouseBackButtonLeaveThePage)
{
    using namespace quorvanth::testing;
    const std::function<void(QWidget*)> gestures[] = {pressAltLeft, clickMouseBack};
    for (const auto& gesture : gestures) {
        // Set anew for each gesture, and open() clears the closed flag, so the second gesture
        // cannot pass on the first one's result.
        window.resize(390, 844);
        settle();
        ImagePreviewDialog* d = open(QStringLiteral("phone.jpg"), 1000, pngOf({80, 60}));
        ASSERT_TRUE(d);
        d->setFocus();
        gesture(d->view());
        settle();
        EXPECT_TRUE(closed);
    }
    // The dialog is no page: Alt+Left and the back button are not its.
    window.resize(1280, 800);
    settle();
    ImagePreviewDialog* d = open(QStringLiteral("phone.jpg"), 1000, pngOf({80, 60}));
    ASSERT_TRUE(d);
    d->setFocus();
    // Both gestures are sent before the check, so the dialog must ignore each of them to stay
    // open.
    pressAltLeft(d->view());
    clickMouseBack(d->view());
    settle();
    EXPECT_FALSE(closed);
}
