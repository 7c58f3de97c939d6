// The image preview and the file properties dialog with realistic data.

#include "screenshot_registry.h"
#include "shot_page.h"

#include "core/layout/overlay_host.h"
#include "core/layout/snack_bar_host.h"
#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "core/utils/clock.h"
#include "features/browser/widgets/file_properties_dialog.h"
#include "features/browser/widgets/image_pan_zoom_view.h"
#include "features/browser/widgets/image_preview_dialog.h"
#include "shared/widgets/qv_button.h"
#include "shared/widgets/qv_empty_state.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDateTime>
#include <QEventLoop>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QTimer>
#include <QVBoxLayout>

using namespace quorvanth;
using namespace quorvanth::screenshots;

namespace {

// A browser-like window with an overlay host and a snack-bar host.
QWidget* previewDialogWindow(const ShotContext& c, const std::function<void(QWidget*)>& open)
{
    auto* window = new ShotPage;
    // main() resizes the widget only after it is built, but the dialog opens during the build, so
    // the window needs its final size now.
    window->resize(c.size);
    auto* l = new QVBoxLayout(window);
    l->addWidget(new QVEmptyState(QVIconId::folderOpen, QStringLiteral("www")));
    // Has to exist before open() runs: the callbacks find their dialog through
    // OverlayHost::of(window).
    new OverlayHost(window);
    // Static because the snack-bar host gets a bare pointer: the one timer source outlives every
    // window built here.
    static SystemTimerSource timers;
    new SnackBarHost(window, &timers);
    open(window);
    return window;
}

// A mountain lake at sunset, 1600 × 1000.
QByteArray landscapePng()
{
    // Painted from back to front, each layer covering part of the one before: sky, sun, two
    // mountain ranges, lake, glints, trees. The horizon is at y = 620, where the sky ends and the
    // lake begins.
    QImage image(1600, 1000, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 620);
    sky.setColorAt(0, QColor(0x1B, 0x26, 0x4F));
    sky.setColorAt(0.55, QColor(0xE0, 0x6C, 0x4C));
    sky.setColorAt(1, QColor(0xF9, 0xC7, 0x6B));
    p.fillRect(0, 0, 1600, 620, sky);
    // The disc reaches down to y = 660, past the horizon; the ranges and the lake painted later
    // hide its lower part. The last stop is fully transparent, so the rim has no hard edge.
    QRadialGradient sun(QPointF(1080, 540), 120);
    sun.setColorAt(0, QColor(255, 244, 214));
    sun.setColorAt(0.5, QColor(255, 214, 120, 220));
    sun.setColorAt(1, QColor(255, 180, 90, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(1080, 540), 120, 120);
    // Fills the area between a ridge line and the horizon. The peaks must run from x = 0 to x =
    // 1600, or the sides of the range would slope in from the image's edges.
    auto range = [&](const QList<QPointF>& peaks, QColor color) {
        QPainterPath path(QPointF(0, 620));
        for (const QPointF& peak : peaks)
            path.lineTo(peak);
        path.lineTo(1600, 620);
        path.closeSubpath();
        p.fillPath(path, color);
    };
    range({{0, 420},
           {180, 300},
           {340, 440},
           {520, 250},
           {760, 470},
           {980, 330},
           {1200, 460},
           {1400, 280},
           {1600, 400}},
          QColor(0x4A, 0x3F, 0x6B));
    range({{0, 520}, {260, 400}, {470, 540}, {700, 430}, {930, 560}, {1150, 450}, {1380, 540}, {1600, 470}},
          QColor(0x2C, 0x2A, 0x4A));
    QLinearGradient lake(0, 620, 0, 1000);
    lake.setColorAt(0, QColor(0xC9, 0x6F, 0x5A));
    lake.setColorAt(1, QColor(0x17, 0x1E, 0x3A));
    p.fillRect(0, 620, 1600, 380, lake);
    p.setPen(QPen(QColor(255, 226, 170, 160), 3));
    // Nine lines centred under the sun at x = 1080, each 12 px shorter than the one above: the
    // first runs from 960 to 1200 at y = 650, the last from 1008 to 1152 at y = 874.
    for (int i = 0; i < 9; ++i)
        p.drawLine(QPointF(1000 + i * 6 - 40, 650 + i * 28), QPointF(1160 - i * 6 + 40, 650 + i * 28));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x12, 0x14, 0x22));
    // Seven trees, 52 px wide with 3 px between them. The remainder varies the height without
    // random numbers: x = 40, 95 and 150 give tips at y = 540, 520 and 560, so each run paints the
    // same picture.
    for (int x = 40; x < 420; x += 55)
        p.drawPolygon(QPolygonF{QPointF(x, 700), QPointF(x + 26, 560 - (x % 3) * 20), QPointF(x + 52, 700)});
    // The painter must let go of the image before it is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Blocks in a nested event loop until the image is loaded. The check comes first because a dialog
// that is already loaded would not emit the signal again, and the loop would never quit.
void waitLoaded(ImagePreviewDialog* dialog)
{
    if (!dialog || !dialog->isLoading())
        return;
    QEventLoop loop;
    QObject::connect(dialog, &ImagePreviewDialog::loaded, &loop, &QEventLoop::quit);
    loop.exec();
}

// Takes the parts as local time, so a dialog that formats in local time shows the same digits in
// any time zone.
Timestamp at(int y, int mo, int d, int h, int mi, int s)
{
    return Timestamp::fromMillisecondsSinceEpoch(
        QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toMSecsSinceEpoch());
}

// Stands in for applying new permissions: finishes at once and reports success.
QCoro::Task<bool> applied(int)
{
    co_return true;
}

} // namespace

// The lake in the preview; `zoom` above 1 pinches in on the sun's
// reflection, once the window is shown and laid out (two turns of the event
// loop).
static QWidget* imagePreview(const ShotContext& c, double zoom)
{
    return previewDialogWindow(c, [zoom](QWidget* w) {
        const QByteArray png = landscapePng();
        showImagePreviewDialog(w, QStringLiteral("lake-sunset.png"), png.size(), png, [] {});
        auto* dialog = qobject_cast<ImagePreviewDialog*>(OverlayHost::of(w)->topContent());
        // Comes before the timers are set: its nested loop would otherwise run them while the
        // window is still hidden and not laid out.
        waitLoaded(dialog);
        if (!dialog || zoom <= 1)
            return;
        // The dialog may be gone when the inner timer fires, so the guard is checked again before
        // the view is used. The event turns main() runs after show() are what fire both timers
        // before the grab.
        QPointer<ImagePreviewDialog> guard(dialog);
        QTimer::singleShot(0, dialog, [guard, zoom] {
            QTimer::singleShot(0, guard, [guard, zoom] {
                // A point in the view's own coordinates, about two thirds across and down; the
                // sun's column is at 1080 of 1600, or 0.675 of the image's width.
                if (ImagePanZoomView* view = guard ? guard->view() : nullptr)
                    view->zoomAt(QPointF(view->width() * 0.66, view->height() * 0.66), zoom);
            });
        });
    });
}

QV_SCREENSHOT("image_preview_dialog", [](const ShotContext& c) { return imagePreview(c, 2.5); });

static void openScriptProperties(QWidget* w)
{
    FileItemModel file;
    file.name = QStringLiteral("deploy.sh");
    file.path = QStringLiteral("/var/www/example.com/scripts/deploy.sh");
    file.type = FileItemType::file;
    file.size = 18432;
    file.modifiedAt = at(2024, 3, 5, 9, 4, 7);
    // An octal literal, rwxr-xr-x; without the leading zero it would be another number.
    file.permissions = FilePermissions::fromOctal(0755);
    file.mimeType = QStringLiteral("application/x-sh");
    showFilePropertiesDialog(w, file, std::nullopt, applied);
    if (auto* dialog = qobject_cast<FilePropertiesDialog*>(OverlayHost::of(w)->topContent())) {
        // Editing starts before the toggle, so the shot shows a changed permission that is not
        // applied yet.
        dialog->startEditing();
        dialog->togglePermission(u"gw");
    }
}

static QWidget* scriptPropertiesShot(const ShotContext& c)
{
    return previewDialogWindow(c, openScriptProperties);
}

QV_SCREENSHOT("file_properties_dialog", scriptPropertiesShot);
QV_COMPACT_SCREENSHOT("file_properties_compact", scriptPropertiesShot);
// A zoom of 1 returns before the timers, so the image stays as the dialog first shows it.
QV_COMPACT_SCREENSHOT("image_preview_page", [](const ShotContext& c) { return imagePreview(c, 1); });
QV_COMPACT_SCREENSHOT("image_preview_page_zoomed", [](const ShotContext& c) { return imagePreview(c, 3); });

QV_SCREENSHOT("file_properties_folder", [](const ShotContext& c) -> QWidget* {
    return previewDialogWindow(c, [](QWidget* w) {
        FileItemModel folder;
        folder.name = QStringLiteral("uploads");
        folder.path = QStringLiteral("/var/www/example.com/uploads");
        folder.type = FileItemType::directory;
        folder.modifiedAt = at(2024, 11, 18, 16, 42, 3);
        // The leading 2 is the setgid bit on top of rwxrwxr-x, a case the script's 0755 doesn't
        // cover.
        folder.permissions = FilePermissions::fromOctal(02775);
        showFilePropertiesDialog(w, folder, 128, applied);
    });
});
