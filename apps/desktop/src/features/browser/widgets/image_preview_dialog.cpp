/*
 * Previews one image, given as encoded bytes, either as a card above the window or as a black
 * full-screen page. The constructor builds the layout on its loading page and starts a background
 * decode; `applyDecoded()` then switches to the image or the error page. When the window crosses
 * the compact boundary, `setFullScreen()` throws the widgets away and builds the other layout from
 * the kept state: `m_loading`, `m_loadError` and `m_image`. The widget pointers are therefore good
 * only until the next rebuild. Zoom commands go to `m_view`, whose change signal brings the labels
 * up to date.
 */
#include "features/browser/widgets/image_preview_dialog.h"

#include "core/layout/adaptive_context.h"
#include "core/layout/back_request.h"
#include "core/layout/circular_progress.h"
#include "core/layout/overlay_host.h"
#include "core/layout/size_class_watcher.h"
#include "core/theme/qv_colors.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_spacing.h"
#include "core/theme/qv_theme.h"
#include "core/theme/qv_typography.h"
#include "core/utils/byte_format.h"
#include "core/utils/visible_text.h"
#include "features/browser/widgets/image_pan_zoom_view.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_dialog.h"
#include "shared/widgets/qv_divider.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include <QBuffer>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace quorvanth {

namespace {

constexpr QRgb kImageIconPurple = 0xFFA371F7;
constexpr QRgb kNearBlack = 0xFF0A0C10;
constexpr int kMinContentHeight = 300;
constexpr int kPadding = 16;
// The panel takes at most this share of the window each way.
constexpr double kMaxShare = 0.9;
// Wide enough for the footer's controls and hint.
constexpr int kMinDialogWidth = 480;

// Wraps a plain colour as a colour role that ignores the theme, for texts and glyphs that must
// look the same in light and dark.
QVText::ColorRole fixed(QColor color)
{
    return [color](const QVColorsExtension&) { return color; };
}

// The rounded frame the image sits in: white in the light theme, near black
// in the dark one, black on the full-screen page.
class ImageFrame : public QWidget
{
public:
    ImageFrame(bool fullScreen, QWidget* parent) : QWidget(parent), m_fullScreen(fullScreen) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (m_fullScreen) {
            p.fillRect(rect(), Qt::black);
            return;
        }
        // Read at each paint, so a repaint after a theme change already uses the new colours.
        const QVColorsExtension c = QVColorsExtension::of(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // A one-pixel pen is centred on its path. Inset by half a pixel, the path of a 100 pixel
        // wide frame runs from 0.5 to 99.5 and the line fills whole pixels inside the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), QVSpacing::borderRadiusMd,
                             QVSpacing::borderRadiusMd);
        p.fillPath(shape, c.isDarkMode() ? QColor::fromRgba(kNearBlack) : QColor(Qt::white));
        p.setPen(QPen(c.borderColor(), 1));
        p.drawPath(shape);
    }

private:
    bool m_fullScreen;
};

// Makes a ghost button with no parent; the layout it is added to hands it to that layout's widget.
// On the black page it is larger and its icon white, whatever the theme.
QVIconButton* iconButton(QVIconId icon, std::function<void()> action, const QString& tooltip,
                         const char* name, bool onBlack)
{
    auto* button =
        new QVIconButton(icon, std::move(action), tooltip,
                         onBlack ? QVButtonSize::medium : QVButtonSize::small, QVButtonVariant::ghost);
    button->setObjectName(QLatin1String(name));
    if (onBlack)
        button->setIconColor(Qt::white);
    return button;
}

} // namespace

// The layout is built before loading starts, because the decoded result is put straight into its
// widgets. `context` serves to look up the window, the texts and the colours during construction
// and is not kept.
ImagePreviewDialog::ImagePreviewDialog(Params params, QWidget* context, QWidget* parent)
    : QWidget(parent), m_fileName(std::move(params.fileName)), m_fileSize(params.fileSize),
      m_bytes(std::move(params.imageBytes)), m_onDownload(std::move(params.onDownload)),
      m_fullScreen(params.fullScreen)
{
    setObjectName(QStringLiteral("imagePreviewDialog"));
    // Lets the dialog hold the keyboard focus, which `keyPressEvent()` depends on.
    setFocusPolicy(Qt::StrongFocus);
    const QWidget* window = context ? context->window() : nullptr;
    // Stands in for the available size as long as the dialog has no parent widget.
    m_windowSize = window ? window->size() : QSize(1280, 800);
    build(context);
    startLoading();
    auto* watcher = new SizeClassWatcher(this, m_fullScreen);
    connect(watcher, &SizeClassWatcher::compactChanged, this, &ImagePreviewDialog::setFullScreen);
    // The page's back keys besides its Escape.
    m_back = new BackRequest(this, BackRequest::Keys::notEscape);
    // Enabled only as a page; `setFullScreen()` keeps this in step with the layout.
    m_back->setEnabled(m_fullScreen);
    connect(m_back, &BackRequest::requested, this, &ImagePreviewDialog::close);
}

// Either layout must set `m_subtitle`, `m_percent` and, through `buildContent()`, `m_view` and the
// stack, since the label refresh that follows uses them without a check.
void ImagePreviewDialog::build(QWidget* context)
{
    if (m_fullScreen)
        buildFullScreenLayout(context);
    else
        buildDialogLayout(context);
    refreshLabels();
}

// Depends on the layout alone, so it serves both the first showing, before a dialog exists, and a
// later switch of layout. The card's barrier is black at 222 of 255, about 87 % opaque.
OverlayHost::Options ImagePreviewDialog::overlayOptions(bool fullScreen)
{
    OverlayHost::Options options;
    // A full-screen page has no outside to click.
    options.barrierDismissible = !fullScreen;
    options.barrierColor = fullScreen ? QColor(Qt::black) : QColor(0, 0, 0, 222);
    return options;
}

// Rebuilds the dialog in the other layout without decoding again. Nothing may touch the widget
// pointers between the deletion of the children and the end of `build()`.
void ImagePreviewDialog::setFullScreen(bool fullScreen)
{
    if (fullScreen == m_fullScreen)
        return;
    m_fullScreen = fullScreen;
    m_back->setEnabled(fullScreen);
    // The two layouts differ in colours, controls and zoom limits: the old
    // one goes and the new one shows what was loaded, zoomed and panned as
    // it was (within its own limits).
    const std::optional<ImagePanZoom> kept =
        m_view ? std::optional<ImagePanZoom>(m_view->panZoom()) : std::nullopt;
    // A widget holds one layout at a time, so the old one has to go before `build()` installs
    // another. Deleting a layout leaves its widgets alive, hence the next step.
    delete layout();
    // Takes widgets only: the future watcher is a plain QObject child and survives, so a decode
    // still under way reports to the new layout.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    // The constructor's context was not kept; the dialog itself now serves for texts and colours.
    build(this);
    // Three cases: failed, loaded, or still loading, where the new layout simply stays on its
    // loading page until `applyDecoded()` runs.
    if (m_loadError) {
        m_errorText->setText(visibleText(*m_loadError));
        m_stack->setCurrentWidget(m_errorPage);
    } else if (!m_loading) {
        m_view->setImage(m_image);
        if (kept)
            m_view->carryOver(*kept);
        m_stack->setCurrentWidget(m_imagePage);
    }
    refreshLabels();
    // The barrier's colour and its reaction to clicks differ between the layouts, so the host gets
    // the new options for the dialog already open.
    if (OverlayHost* host = OverlayHost::of(this))
        host->setOptions(this, overlayOptions(fullScreen));
    OverlayHost::recentre(this);
    update();
}

ImagePreviewDialog::~ImagePreviewDialog() = default;

// Runs on a worker thread, so it works from its argument alone and touches no widget. The result
// holds either an image or a null image with the reason as text; callers tell them apart by the
// null image.
ImagePreviewDialog::Decoded ImagePreviewDialog::decode(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {QImage(), QStringLiteral("The file is empty")};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kAllocationLimitMb);
    // What the header claims is checked before any pixel is allocated, so
    // the refusal is ours and says why.
    const QSize claimed = reader.size();
    // Counts four bytes a pixel, in 64 bits: 50000 × 50000 × 4 is 10,000,000,000, too much for an
    // int. The shift turns megabytes into bytes; a limit of 256 would be 268,435,456, which 8192 ×
    // 8192 just meets and so passes. A header that gives no size goes on to `read()`, where the
    // reader's own limit applies.
    if (claimed.isValid() && qint64(claimed.width()) * claimed.height() * 4 > qint64(kAllocationLimitMb)
                                                                                  << 20)
        return {QImage(), QStringLiteral("The image is too large to show (%1 × %2 pixels)")
                              .arg(claimed.width())
                              .arg(claimed.height())};
    QImage image = reader.read();
    if (image.isNull())
        return {QImage(), reader.errorString()};
    return {std::move(image), QString()};
}

// Joins the parts that are known, as in "1920 × 1080 • " followed by the file size. Before
// decoding, or after a failure, the file size can stand alone; with neither there is no subtitle.
// A size of zero is still a known size and is shown.
std::optional<QString> ImagePreviewDialog::subtitleFor(std::optional<QSize> imageSize,
                                                       std::optional<qint64> fileSize)
{
    QStringList parts;
    if (imageSize)
        parts << QStringLiteral("%1 × %2").arg(imageSize->width()).arg(imageSize->height());
    if (fileSize)
        parts << ByteFormat::size(*fileSize);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral(" • "));
}

// The card from top to bottom: header, divider, body and footer. Only the body stretches, so extra
// height goes to the image.
void ImagePreviewDialog::buildDialogLayout(QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kPadding, 12, 12, 12);
    headerRow->setSpacing(12);
    headerRow->addWidget(new QVGlyph(QVIconId::image, 24, fixed(QColor::fromRgba(kImageIconPurple)), header),
                         0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QVText(visibleText(m_fileName), QVTypography::titleMedium(),
                             colorRole(&QVColorsExtension::textPrimaryColor), header);
    title->setObjectName(QStringLiteral("previewTitle"));
    title->setElide(true);
    // With eliding and no minimum width, a long file name is cut short instead of forcing the card
    // wider.
    title->setMinimumWidth(0);
    titles->addWidget(title);
    // Left empty here; `refreshLabels()` fills it or hides it.
    m_subtitle = new QVText(QString(), QVTypography::bodySmall(),
                            colorRole(&QVColorsExtension::textSecondaryColor), header);
    m_subtitle->setObjectName(QStringLiteral("previewSubtitle"));
    m_subtitle->setElide(true);
    titles->addWidget(m_subtitle);
    headerRow->addLayout(titles, 1);
    // The callback is copied, not moved: a rebuild for the other layout needs it again.
    headerRow->addWidget(
        iconButton(QVIconId::download, m_onDownload, l10n.preview_download(), "previewDownload", false));
    headerRow->addWidget(iconButton(
        QVIconId::close, [this] { close(); }, l10n.common_close(), "previewClose", false));
    column->addWidget(header);
    column->addWidget(new QVDivider(this));

    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    // Keeps room for the spinner or the error text while no image gives the body a size.
    body->setMinimumHeight(kMinContentHeight);
    bodyLayout->addWidget(buildContent(context));
    column->addWidget(body, 1);

    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(kPadding, 0, kPadding, 12);
    footerRow->setSpacing(4);
    footerRow->addWidget(iconButton(
        QVIconId::remove, [this] { zoomOut(); }, l10n.preview_zoomOut(), "previewZoomOut", false));
    m_percent = new QVText(QString(), QVTypography::labelMedium(),
                           colorRole(&QVColorsExtension::textPrimaryColor), footer);
    m_percent->setObjectName(QStringLiteral("previewPercent"));
    m_percent->setAlignment(Qt::AlignCenter);
    // A fixed width keeps the zoom buttons in place as the text changes length, say from 50% to
    // 100%.
    m_percent->setFixedWidth(60);
    footerRow->addWidget(m_percent);
    footerRow->addWidget(iconButton(
        QVIconId::add, [this] { zoomIn(); }, l10n.preview_zoomIn(), "previewZoomIn", false));
    footerRow->addWidget(iconButton(
        QVIconId::fitScreen, [this] { resetZoom(); }, l10n.preview_resetZoom(), "previewReset", false));
    footerRow->addSpacing(12);
    auto* hint = new QVText(l10n.preview_zoomHint(), QVTypography::bodySmall(),
                            colorRole(&QVColorsExtension::textTertiaryColor), footer);
    hint->setObjectName(QStringLiteral("previewHint"));
    hint->setElide(true);
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footerRow->addWidget(hint, 1);
    column->addWidget(footer);
}

// The same controls as the card, with close at the left and download at the right. Colours are
// fixed whites instead of theme roles, because the page is black in the light theme too.
void ImagePreviewDialog::buildFullScreenLayout(QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    const QColor dimWhite = QVColors::withOpacity(Qt::white, 0.7);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QWidget(this);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(4, 4, 4, 4);
    topRow->setSpacing(8);
    topRow->addWidget(iconButton(
        QVIconId::close, [this] { close(); }, l10n.common_close(), "previewClose", true));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    auto* title = new QVText(visibleText(m_fileName), QVTypography::titleMedium(), fixed(Qt::white), top);
    title->setObjectName(QStringLiteral("previewTitle"));
    title->setElide(true);
    title->setMinimumWidth(0);
    titles->addWidget(title);
    m_subtitle = new QVText(QString(), QVTypography::bodySmall(), fixed(dimWhite), top);
    m_subtitle->setObjectName(QStringLiteral("previewSubtitle"));
    m_subtitle->setElide(true);
    titles->addWidget(m_subtitle);
    topRow->addLayout(titles, 1);
    topRow->addWidget(
        iconButton(QVIconId::download, m_onDownload, l10n.preview_download(), "previewDownload", true));
    column->addWidget(top);

    column->addWidget(buildContent(context), 1);

    auto* bottom = new QWidget(this);
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(8, 4, 16, 8);
    bottomRow->setSpacing(4);
    bottomRow->addWidget(iconButton(
        QVIconId::remove, [this] { zoomOut(); }, l10n.preview_zoomOut(), "previewZoomOut", true));
    m_percent = new QVText(QString(), QVTypography::labelMedium(), fixed(dimWhite), bottom);
    m_percent->setObjectName(QStringLiteral("previewPercent"));
    m_percent->setAlignment(Qt::AlignCenter);
    m_percent->setFixedWidth(56);
    bottomRow->addWidget(m_percent);
    bottomRow->addWidget(iconButton(
        QVIconId::add, [this] { zoomIn(); }, l10n.preview_zoomIn(), "previewZoomIn", true));
    bottomRow->addWidget(iconButton(
        QVIconId::fitScreen, [this] { resetZoom(); }, l10n.preview_resetZoom(), "previewReset", true));
    auto* hint = new QVText(l10n.preview_pinchHint(), QVTypography::bodySmall(), fixed(dimWhite), bottom);
    hint->setObjectName(QStringLiteral("previewHint"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Wraps to two lines at most, so a long translation cannot take height from the image: a line
    // height of 16 caps it at 32.
    hint->setMaximumHeight(2 * hint->textStyle().lineHeight());
    bottomRow->addWidget(hint, 1);
    column->addWidget(bottom);
}

// Builds the part both layouts share: a stack of loading, error and image pages, of which one
// shows at a time. All three are made up front, so a later switch only changes the current page.
// The member pointers are replaced on each build.
QWidget* ImagePreviewDialog::buildContent(QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    const bool onBlack = m_fullScreen;
    auto* content = new QWidget(this);
    m_stack = new QStackedLayout(content);

    m_loadingPage = new QWidget(content);
    auto* loading = new QVBoxLayout(m_loadingPage);
    loading->addStretch(1);
    auto* spinner = new CircularProgress(32, 3, m_loadingPage);
    spinner->setColor(onBlack ? QColor(Qt::white) : QVColorsExtension::of(context).accentColor());
    loading->addWidget(spinner, 0, Qt::AlignHCenter);
    loading->addSpacing(16);
    auto* loadingText = new QVText(l10n.preview_loadingFile(), QVTypography::bodyMedium(),
                                   onBlack ? fixed(QVColors::withOpacity(Qt::white, 0.7))
                                           : colorRole(&QVColorsExtension::textSecondaryColor),
                                   m_loadingPage);
    loading->addWidget(loadingText, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_stack->addWidget(m_loadingPage);

    m_errorPage = new QWidget(content);
    m_errorPage->setObjectName(QStringLiteral("previewError"));
    auto* error = new QVBoxLayout(m_errorPage);
    error->addStretch(1);
    error->addWidget(
        new QVGlyph(QVIconId::brokenImage, 48, colorRole(&QVColorsExtension::errorColor), m_errorPage), 0,
        Qt::AlignHCenter);
    error->addSpacing(16);
    auto* failed =
        new QVText(l10n.preview_failedToLoad(), QVTypography::titleMedium(),
                   onBlack ? fixed(Qt::white) : colorRole(&QVColorsExtension::textPrimaryColor), m_errorPage);
    failed->setObjectName(QStringLiteral("previewFailedTitle"));
    error->addWidget(failed, 0, Qt::AlignHCenter);
    error->addSpacing(8);
    // Empty until a decode fails; `applyDecoded()` or a rebuild fills in the reason.
    m_errorText = new QVText(QString(), QVTypography::bodySmall(),
                             onBlack ? fixed(QVColors::withOpacity(Qt::white, 0.7))
                                     : colorRole(&QVColorsExtension::textSecondaryColor),
                             m_errorPage);
    m_errorText->setObjectName(QStringLiteral("previewErrorText"));
    m_errorText->setWordWrap(true);
    m_errorText->setAlignment(Qt::AlignCenter);
    error->addWidget(m_errorText);
    error->addStretch(1);
    m_stack->addWidget(m_errorPage);

    m_imagePage = new ImageFrame(m_fullScreen, content);
    auto* frame = new QVBoxLayout(m_imagePage);
    // The card's frame draws a one-pixel border, which the margin keeps clear of the image. The
    // full-screen frame has no border and gives the view its whole area.
    frame->setContentsMargins(m_fullScreen ? 0 : 1, m_fullScreen ? 0 : 1, m_fullScreen ? 0 : 1,
                              m_fullScreen ? 0 : 1);
    // Starts with a null image, which paints nothing; the real one follows from `applyDecoded()`
    // or, after a rebuild, from `setFullScreen()`. The layout value also decides whether a double
    // click or double tap zooms.
    m_view = new ImagePanZoomView(
        QImage(), m_fullScreen ? ImagePanZoom::Layout::fullScreen : ImagePanZoom::Layout::dialog,
        m_imagePage);
    // Covers wheel, drag and pinch as well as the buttons, so the percentage follows however the
    // zoom changed. The connection goes away with the view on a rebuild.
    connect(m_view, &ImagePanZoomView::transformChanged, this, [this] { refreshLabels(); });
    frame->addWidget(m_view);
    m_stack->addWidget(m_imagePage);
    m_stack->setCurrentWidget(m_loadingPage);
    return content;
}

// Called once, from the constructor. The watcher is a child of the dialog, so if the dialog is
// deleted first, the result is dropped and `applyDecoded()` does not run.
void ImagePreviewDialog::startLoading()
{
    auto* watcher = new QFutureWatcher<Decoded>(this);
    // Connected before the future is set, so that even a very quick decode cannot finish
    // unnoticed.
    connect(watcher, &QFutureWatcher<Decoded>::finished, this, [this, watcher] {
        applyDecoded(watcher->result());
        watcher->deleteLater();
    });
    // Decoding a large photo takes a while: off the UI thread, so the
    // spinner turns and the preview can be closed meanwhile.
    watcher->setFuture(QtConcurrent::run([bytes = m_bytes] { return decode(bytes); }));
}

// Runs on the UI thread once the decode has finished, in whichever layout is current by then.
void ImagePreviewDialog::applyDecoded(Decoded decoded)
{
    // From here on `setFullScreen()` restores the image or the error instead of the loading page.
    m_loading = false;
    // The pixels (or the error) are all the preview needs from now on.
    m_bytes = QByteArray();
    if (decoded.image.isNull()) {
        m_loadError = decoded.error;
        m_errorText->setText(visibleText(decoded.error));
        m_stack->setCurrentWidget(m_errorPage);
    } else {
        m_imageSize = decoded.image.size();
        // Kept beside the view's own image for later rebuilds; QImage shares its pixels, so this
        // costs no second copy. It must come before the move in the next step, which empties
        // `decoded.image`.
        m_image = decoded.image;
        m_view->setImage(std::move(decoded.image));
        m_stack->setCurrentWidget(m_imagePage);
    }
    refreshLabels();
    // The image or error text may have changed the natural size, so the size hint has to be asked
    // for again.
    updateGeometry();
    Q_EMIT loaded();
}

// Read from the view each time; the dialog stores no scale of its own that could drift from it.
double ImagePreviewDialog::scale() const
{
    return m_view->panZoom().scale();
}

QString ImagePreviewDialog::percentText() const
{
    return m_view->panZoom().percentText();
}

void ImagePreviewDialog::refreshLabels()
{
    const std::optional<QString> text = subtitle();
    m_subtitle->setText(text.value_or(QString()));
    // Hidden when there is nothing to say, so the title does not share its space with an empty
    // row.
    m_subtitle->setVisible(text.has_value());
    m_percent->setText(percentText());
}

// The percentage is not set here: the view's `transformChanged()` refreshes it, as for the other
// zoom commands.
void ImagePreviewDialog::zoomIn()
{
    m_view->zoomIn();
}

void ImagePreviewDialog::zoomOut()
{
    m_view->zoomOut();
}

void ImagePreviewDialog::resetZoom()
{
    m_view->reset();
}

// Closing is the overlay host's work; without a host around the dialog this does nothing.
void ImagePreviewDialog::close()
{
    if (OverlayHost* host = OverlayHost::of(this))
        host->close(this);
}

QSize ImagePreviewDialog::availableSize() const
{
    return parentWidget() ? parentWidget()->size() : m_windowSize;
}

// In a 1280 × 800 area the card may take 1152 × 720. A natural 400 × 500 becomes 480 × 500, and
// 3000 × 2000 is cut to 1152 × 720. The limit is applied last, so in an area 500 wide it wins over
// the minimum width and gives 450.
QSize ImagePreviewDialog::sizeHint() const
{
    const QSize available = availableSize();
    if (m_fullScreen)
        return available;
    // Shrinks to the image at its natural size, within 90 % of the window.
    const QSize natural = layout() ? layout()->sizeHint() : QSize();
    const QSize limit(int(available.width() * kMaxShare), int(available.height() * kMaxShare));
    return QSize(std::max(natural.width(), kMinDialogWidth), natural.height()).boundedTo(limit);
}

// Equal to the size hint, so a layout does not squeeze the dialog below the size worked out there.
QSize ImagePreviewDialog::minimumSizeHint() const
{
    return sizeHint();
}

bool ImagePreviewDialog::event(QEvent* event)
{
    // The decoded image changes the natural size: stay centred.
    if (event->type() == QEvent::LayoutRequest)
        OverlayHost::recentre(this);
    return QWidget::event(event);
}

void ImagePreviewDialog::keyPressEvent(QKeyEvent* event)
{
    if (m_fullScreen) {
        // Escape is the page's back action; no zoom keys here.
        if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    // Swallows repeats of every key in the card, so holding plus zooms by one step and a held
    // Escape does not close it.
    if (event->isAutoRepeat()) {
        event->accept();
        return;
    }
    // Compares the typed text, not key codes, so plus and minus work wherever a keyboard layout
    // puts them. "=" counts as plus because on many keyboards it is the same key without Shift.
    const QString text = event->text();
    if (event->key() == Qt::Key_Escape)
        close();
    else if (text == QLatin1String("=") || text == QLatin1String("+"))
        zoomIn();
    else if (text == QLatin1String("-"))
        zoomOut();
    else if (text == QLatin1String("0"))
        resetZoom();
    else {
        // Other keys go on to QWidget and must skip the accept below, so that a parent can still
        // use them.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ImagePreviewDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_fullScreen) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    paintDialogCard(p, rect(), QVColorsExtension::of(this), true);
}

// Takes its arguments by value, since a coroutine may run on after the caller's own variables are
// gone. Without an overlay host around `parent` it finishes at once and shows nothing.
QCoro::Task<void> showImagePreviewDialog(QWidget* parent, QString fileName, std::optional<qint64> fileSize,
                                         QByteArray imageBytes, std::function<void()> onDownload)
{
    OverlayHost* host = parent ? OverlayHost::of(parent) : nullptr;
    if (!host)
        co_return;
    ImagePreviewDialog::Params params;
    params.fileName = std::move(fileName);
    params.fileSize = fileSize;
    params.imageBytes = std::move(imageBytes);
    params.onDownload = std::move(onDownload);
    // Only the starting layout; from then on the dialog's size class watcher switches it.
    params.fullScreen = AdaptiveContext::isCompact(*parent);
    // Worked out before `params` is moved into the dialog.
    const OverlayHost::Options options = ImagePreviewDialog::overlayOptions(params.fullScreen);
    co_await host->show(new ImagePreviewDialog(std::move(params), parent), options);
}

} // namespace quorvanth
