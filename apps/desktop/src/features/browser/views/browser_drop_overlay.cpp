/*
 * Shows where dragged files would be uploaded and picks the local files out of a drop. The
 * constructor builds the card with its icon, title and path line once, and later calls change the
 * path line alone. The overlay tints its whole area while the card paints its own surface, and
 * both look up the theme colours at each paint, so a repaint is enough to follow a theme change.
 * The drop helper stands apart and keeps no state.
 */
#include "features/browser/views/browser_drop_overlay.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_typography.h"
#include "features/browser/views/browser_view_parts.h"
#include "features/browser/views/file_browser_screen.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_text.h"

#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// The rounded card in the middle, outlined in the accent colour.
class DropCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QVColorsExtension colors = QVColorsExtension::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The 2-pixel pen is centred on the path and reaches 1 pixel to either side. Shrinking by
        // 1 keeps the outline inside the widget: a 200 by 100 card gets a 198 by 98 path, whose
        // outer edge meets the widget's bounds.
        path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        p.fillPath(path, colors.pick(QVColors::cardSurface));
        p.setPen(QPen(colors.accentColor(), 2));
        p.drawPath(path);
    }
};

} // namespace

DropOverlay::DropOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("browserDropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    m_card = new DropCard(this);
    outer->addWidget(m_card);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(48, 32, 48, 32);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignHCenter);
    auto* icon = new QVGlyph(
        QVIconId::cloudUploadOutlined, 64, [](const QVColorsExtension& c) { return c.accentColor(); },
        m_card);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    m_title = new QVText(AppLocalizations::of(this).browser_dropToUpload(), QVTypography::headlineSmall(),
                         primaryText, m_card);
    m_title->setAlignment(Qt::AlignCenter);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    // Empty until setPath is called, so the path must be set before the overlay is shown.
    m_path = new QVText(
        QString(), QVTypography::bodyMedium(),
        [](const QVColorsExtension& c) { return c.textSecondaryColor(); }, m_card);
    m_path->setObjectName(QStringLiteral("browserDropPath"));
    m_path->setAlignment(Qt::AlignCenter);
    column->addWidget(m_path, 0, Qt::AlignHCenter);
    // Must stay last: findChildren returns the descendants that exist at this moment, at any
    // depth, so a widget added below this loop would be missed.
    for (QWidget* child : findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DropOverlay::setPath(const QString& path)
{
    m_path->setText(AppLocalizations::of(this).browser_uploadTo(path));
}

void DropOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A tenth of full opacity leaves the page readable beneath the tint.
    p.fillRect(rect(), QVColors::withOpacity(QVColorsExtension::of(this).accentColor(), 0.1));
}

// Qt gives a drop event a null source when the drag began in another application. A non-null
// source therefore means a drag from inside this one, which is no upload and yields an empty list,
// as does missing data.
QStringList droppedLocalPaths(const QMimeData* data, const QObject* source)
{
    QStringList paths;
    if (source || !data)
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

} // namespace quorvanth
