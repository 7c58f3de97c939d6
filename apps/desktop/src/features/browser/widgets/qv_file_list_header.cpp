/*
 * Draws the caption bar above the listing and reports a left click on a caption as a
 * captionClicked signal with that column's key. Painting and hit testing both take their cells
 * from fileRowCells over the same rectangle, one pixel short of the widget's height for the bottom
 * line. A click does not touch the sort state here: the arrow moves only when setSort brings the
 * new column and direction. The keys "name", "size" and "modified" must therefore match between
 * columnAt, setSort and paintEvent.
 */
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"
#include "core/theme/qv_theme.h"
#include "core/theme/qv_typography.h"
#include "features/browser/widgets/qv_file_list.h"
#include "features/browser/widgets/qv_file_list_delegate.h"
#include "l10n/app_localizations.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace quorvanth {

namespace m = fileListMetrics;

namespace {

constexpr int kArrowSize = 14;
constexpr int kArrowGap = 4;

} // namespace

QVFileListHeader::QVFileListHeader(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The pointer turns into a hand over a caption.
    setMouseTracking(true);
    connect(QVTheme::instance(), &QVTheme::changed, this, [this] { update(); });
}

// A column that equals none of the three caption keys is accepted and simply leaves the header
// without an arrow.
void QVFileListHeader::setSort(QString column, bool ascending)
{
    m_column = std::move(column);
    m_ascending = ascending;
    update();
}

QSize QVFileListHeader::sizeHint() const
{
    return {400, m::headerHeight};
}

// Returns the key of the caption under the point, or an empty string over the padding. With a
// cellGap of 16, a size cell starting at x = 600 takes clicks from 584 on.
QString QVFileListHeader::columnAt(QPoint pos) const
{
    const QVFileRowCells cells = fileRowCells(QRect(0, 0, width(), height() - 1), true, true);
    // A caption's whole cell, with the gap before the next one, takes the click.
    if (cells.size && pos.x() >= cells.size->left() - m::cellGap && pos.x() <= cells.size->right())
        return QStringLiteral("size");
    if (cells.date && pos.x() >= cells.date->left() - m::cellGap && pos.x() <= cells.date->right())
        return QStringLiteral("modified");
    if (pos.x() >= cells.icon.left() && pos.x() <= cells.name.right())
        return QStringLiteral("name");
    return QString();
}

void QVFileListHeader::mouseMoveEvent(QMouseEvent* event)
{
    setCursor(columnAt(event->position().toPoint()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QWidget::mouseMoveEvent(event);
}

void QVFileListHeader::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // Qt keeps sending mouse events to the pressed widget, so a release can arrive from outside
    // it; that one counts as cancelled.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    const QString column = columnAt(event->position().toPoint());
    if (!column.isEmpty())
        Q_EMIT captionClicked(column);
}

void QVFileListHeader::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Caption texts are fetched anew in paintEvent, so a repaint is enough to switch language.
    if (event->type() == QEvent::LanguageChange)
        update();
}

void QVFileListHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QVColorsExtension colors = QVColorsExtension::of(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);

    p.setPen(colors.borderColor());
    p.drawLine(0, height() - 1, width(), height() - 1);

    // Captions sit in the same cells as a row with every column present.
    const QVFileRowCells cells = fileRowCells(QRect(0, 0, width(), height() - 1), true, true);
    const QFont font = QVTypography::labelMedium().font();
    const QFontMetrics fm(font);
    p.setFont(font);

    struct Caption
    {
        QString key;
        QString text;
        QRect cell;
        Qt::Alignment align;
    };
    // Dereferencing the size and date cells relies on both flags having been passed as true above.
    const Caption captions[] = {
        {QStringLiteral("name"), l10n.fileList_columnName(), cells.name, Qt::AlignLeft},
        {QStringLiteral("size"), l10n.fileList_columnSize(), *cells.size, Qt::AlignRight},
        {QStringLiteral("modified"), l10n.fileList_columnModified(), *cells.date, Qt::AlignRight},
    };
    for (const Caption& caption : captions) {
        const bool active = caption.key == m_column;
        const int arrowRoom = active ? kArrowSize + kArrowGap : 0;
        // The active caption gives up 14 + 4 = 18 pixels to its arrow, so a 100-pixel cell leaves
        // 82 for text. The clamp keeps a very narrow cell from yielding a negative width.
        const int textRoom = std::max(0, caption.cell.width() - arrowRoom);
        const QString text = fm.elidedText(caption.text, Qt::ElideRight, textRoom);
        const int textWidth = std::min(fm.horizontalAdvance(text), textRoom);
        // QRect::right() is the last pixel inside, hence the + 1. For a cell from 500 to 599 with
        // 40 pixels of active text, left is 600 - 40 - 18 = 542, and the arrow runs from 586 to
        // the cell's edge at 600.
        const int left = caption.align == Qt::AlignLeft ? caption.cell.left()
                                                        : caption.cell.right() + 1 - textWidth - arrowRoom;
        p.setPen(active ? colors.accentColor() : colors.textSecondaryColor());
        p.drawText(QRect(left, caption.cell.top(), textWidth, caption.cell.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        if (active) {
            const QRectF arrow(left + textWidth + kArrowGap,
                               caption.cell.top() + (caption.cell.height() - kArrowSize) / 2.0, kArrowSize,
                               kArrowSize);
            QVIcons::paint(p, arrow, m_ascending ? QVIconId::arrowUpward : QVIconId::arrowDownward,
                           kArrowSize, colors.accentColor());
        }
    }
}

} // namespace quorvanth
