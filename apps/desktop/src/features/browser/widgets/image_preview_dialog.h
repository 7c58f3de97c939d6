#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "core/layout/overlay_host.h"

#include <functional>
#include <optional>

class QStackedLayout;

namespace quorvanth {

class BackRequest;
class ImagePanZoomView;
class QVText;

// Shows a downloaded image with its pixel size and file size, to zoom and
// pan. In a dialog (wide windows): keys = and + zoom in, - zooms out, 0
// resets, Escape closes. Full-screen (compact windows): a black page where
// a double click zooms in around the pointer or back out.
class ImagePreviewDialog : public QWidget
{
    Q_OBJECT
public:
    struct Params
    {
        QString fileName;
        std::optional<qint64> fileSize;
        QByteArray imageBytes;
        std::function<void()> onDownload; // none: Download is disabled
        bool fullScreen = false;
    };

    // A decoded image or the reason there is none.
    struct Decoded
    {
        QImage image;
        QString error;
    };

    // Decoding stops before allocating more than this for the pixels, so a
    // small file that claims a huge image cannot exhaust memory.
    static constexpr int kAllocationLimitMb = 256;

    ImagePreviewDialog(Params params, QWidget* context, QWidget* parent = nullptr);
    ~ImagePreviewDialog() override;

    // Safe on any thread.
    static Decoded decode(const QByteArray& bytes);
    // "1920 × 1080 • 244.1 KB"; either part alone; none without both.
    static std::optional<QString> subtitleFor(std::optional<QSize> imageSize, std::optional<qint64> fileSize);

    bool isFullScreen() const { return m_fullScreen; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString>& loadError() const { return m_loadError; }
    const std::optional<QSize>& imageSize() const { return m_imageSize; }
    std::optional<QString> subtitle() const { return subtitleFor(m_imageSize, m_fileSize); }
    double scale() const;
    QString percentText() const;
    ImagePanZoomView* view() const { return m_view; }

    void zoomIn();
    void zoomOut();
    void resetZoom();
    // Closes the preview (its overlay).
    void close();
    // Rebuilds the other layout around the same image, file and state.
    void setFullScreen(bool fullScreen);
    // The barrier under the preview in a layout.
    static OverlayHost::Options overlayOptions(bool fullScreen);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Decoding ended, with an image or an error.
    void loaded();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build(QWidget* context);
    void buildDialogLayout(QWidget* context);
    void buildFullScreenLayout(QWidget* context);
    QWidget* buildContent(QWidget* context);
    void startLoading();
    void applyDecoded(Decoded decoded);
    void refreshLabels();
    QSize availableSize() const;

    QString m_fileName;
    std::optional<qint64> m_fileSize;
    QByteArray m_bytes;
    std::function<void()> m_onDownload;
    bool m_fullScreen;
    QSize m_windowSize;

    bool m_loading = true;
    std::optional<QString> m_loadError;
    std::optional<QSize> m_imageSize;
    QImage m_image;

    BackRequest* m_back = nullptr;
    QStackedLayout* m_stack = nullptr;
    ImagePanZoomView* m_view = nullptr;
    QVText* m_subtitle = nullptr;
    QVText* m_percent = nullptr;
    QVText* m_errorText = nullptr;
    QWidget* m_loadingPage = nullptr;
    QWidget* m_errorPage = nullptr;
    QWidget* m_imagePage = nullptr;
};

// Opens the preview above `parent`'s window: full-screen on a compact
// window, otherwise a dialog over a dark backdrop that a click outside
// closes. Returns when the preview has closed.
QCoro::Task<void> showImagePreviewDialog(QWidget* parent, QString fileName, std::optional<qint64> fileSize,
                                         QByteArray imageBytes, std::function<void()> onDownload);

} // namespace quorvanth
