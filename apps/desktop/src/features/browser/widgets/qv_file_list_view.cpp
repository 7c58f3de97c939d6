/*
 * Shows the model as rows or tiles and turns raw mouse events into signals by row, bypassing
 * QListView's own selection. The view pushes mode, tile size, hover and per-frame data into the
 * delegate, which does the drawing. Hover and clicks both find their entry through rowAt, and the
 * row numbers they remember are dropped when the model is about to reset.
 */
#include "features/browser/widgets/qv_file_list_view.h"

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_motion.h"
#include "core/theme/qv_theme.h"
#include "core/utils/byte_format.h"
#include "core/utils/clock.h"
#include "features/browser/widgets/qv_file_list.h"
#include "features/browser/widgets/qv_file_list_delegate.h"
#include "features/browser/widgets/qv_file_list_model.h"
#include "l10n/app_localizations.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVariantAnimation>

namespace quorvanth {

namespace m = fileListMetrics;

QVFileListView::QVFileListView(QVFileListModel* model, QWidget* parent)
    : QListView(parent), m_model(model), m_delegate(new QVFileListDelegate(model, this)),
      m_hoverFade(new QVariantAnimation(this)), m_clock(std::make_shared<SystemClock>()),
      m_mode(QVFileListMode::list)
{
    setModel(model);
    setItemDelegate(m_delegate);
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    // Lets QListView measure one item and use that size for the rest, which keeps the layout of a
    // large folder cheap.
    setUniformItemSizes(true);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);

    m_hoverFade->setStartValue(0.0);
    m_hoverFade->setEndValue(1.0);
    connect(m_hoverFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_delegate->setHover(m_hoverRow, v.toReal());
        repaintRow(m_hoverRow);
    });
    // Row numbers and cached tile names belong to the outgoing entries, so they go before the new
    // ones arrive. The fade stops first, or a later tick would go on driving the hover.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_hoverFade->stop();
        m_hoverRow = -1;
        m_pressRow = -1;
        m_delegate->setHover(-1, 0);
        m_delegate->clearCaches();
    });
    connect(QVTheme::instance(), &QVTheme::changed, this, [this] { viewport()->update(); });
    // The initialiser only stores the mode; this call applies the flow, margins and delegate state
    // that belong to it.
    setMode(QVFileListMode::list);
}

void QVFileListView::setClock(std::shared_ptr<const Clock> clock)
{
    // A null clock falls back to the system one, so paintEvent can use m_clock unchecked.
    m_clock = clock ? std::move(clock) : std::make_shared<SystemClock>();
    viewport()->update();
}

void QVFileListView::setMode(QVFileListMode mode)
{
    m_mode = mode;
    m_delegate->setMode(mode);
    m_delegate->clearCaches();
    if (mode == QVFileListMode::grid) {
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        // A cell is gridSpacing larger than its tile, so the margin gives up half of that: 16 - 12
        // / 2 = 10. A tile centred in its cell then stands 10 + 6 = 16 pixels from the edge.
        setViewportMargins(m::gridPadding - m::gridSpacing / 2, m::gridPadding - m::gridSpacing / 2,
                           m::gridPadding - m::gridSpacing / 2, m::gridPadding - m::gridSpacing / 2);
        updateGrid();
    } else {
        setFlow(QListView::TopToBottom);
        setWrapping(false);
        // An empty grid size turns QListView's grid layout off, so the rows take their size from
        // the delegate again.
        setGridSize(QSize());
        setViewportMargins(0, m::listVerticalSpace, 0, m::listVerticalSpace);
    }
    verticalScrollBar()->setSingleStep(m::rowHeight);
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void QVFileListView::setLayoutWidth(int width)
{
    m_layoutWidth = width;
    m_delegate->setLayoutWidth(width);
}

void QVFileListView::updateGrid()
{
    if (m_mode != QVFileListMode::grid)
        return;
    // The scroll bar's room is always kept, so its coming and going never
    // changes the number of columns.
    // QListView wraps a cell that ends exactly at the viewport's edge, hence the pixel.
    const int available = width() - 2 * m::gridPadding - verticalScrollBar()->sizeHint().width() - 1;
    // A view 800 pixels wide with a 14-pixel scroll bar has 800 - 32 - 14 - 1 = 753 to divide.
    const QVFileGridGeometry grid = fileGridGeometry(available);
    const QSize cell = grid.tile + QSize(m::gridSpacing, m::gridSpacing);
    m_columns = grid.columns;
    m_delegate->setTileSize(grid.tile);
    // Setting the grid size asks for a new layout, so an unchanged cell skips it.
    if (gridSize() != cell)
        setGridSize(cell);
    verticalScrollBar()->setSingleStep(cell.height() / 2);
}

void QVFileListView::resizeEvent(QResizeEvent* event)
{
    // The cell size has to be settled before the base class reacts to the new width.
    updateGrid();
    QListView::resizeEvent(event);
}

void QVFileListView::paintEvent(QPaintEvent* event)
{
    // Theme, language and time are read afresh for each paint event, so a change in them needs no
    // more than a repaint.
    QVFileListDelegate::Frame frame;
    frame.dark = QVColorsExtension::of(this).isDarkMode();
    frame.l10n = AppLocalizations::current();
    frame.locale = QLocale(ByteFormat::localeCode());
    frame.nowMicros = m_clock->nowMicros();
    m_delegate->beginFrame(frame);
    QListView::paintEvent(event);
}

int QVFileListView::rowAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return -1;
    if (m_mode == QVFileListMode::grid && !QVFileListDelegate::tileRect(visualRect(index)).contains(pos))
        return -1;
    return index.row();
}

void QVFileListView::repaintRow(int row)
{
    // The row may be -1, or beyond the current entries; both are ignored.
    if (row >= 0 && row < m_model->rowCount())
        viewport()->update(visualRect(m_model->index(row)));
}

// Only one row carries a hover strength, so the old row loses its highlight at once while the new
// one fades in from 0 to 1. With a duration of 0 the new row starts at full strength and no
// animation runs.
void QVFileListView::setHoverRow(int row)
{
    if (row == m_hoverRow)
        return;
    const int old = m_hoverRow;
    m_hoverRow = row;
    m_hoverFade->stop();
    repaintRow(old);
    const int fadeMs = QVMotion::duration(100);
    m_delegate->setHover(row, fadeMs > 0 ? 0.0 : 1.0);
    repaintRow(row);
    if (row >= 0 && fadeMs > 0) {
        m_hoverFade->setDuration(fadeMs);
        m_hoverFade->start();
    }
}

void QVFileListView::mousePressEvent(QMouseEvent* event)
{
    // The base class would move a current item and start selections.
    m_pressRow = rowAt(event->position().toPoint());
    m_pressButton = event->button();
    event->accept();
}

void QVFileListView::mouseReleaseEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    // A click needs press and release on the same entry with the same button; dragging off the
    // entry cancels it.
    const bool same = row >= 0 && row == m_pressRow && event->button() == m_pressButton;
    m_pressRow = -1;
    event->accept();
    if (!same)
        return;
    if (event->button() == Qt::LeftButton)
        Q_EMIT rowTapped(row);
    else if (event->button() == Qt::RightButton)
        Q_EMIT rowContextMenu(row, event->globalPosition().toPoint());
}

// Qt sends press, release, double click, release. The first release has already emitted rowTapped,
// so a listener gets a tap before the double tap.
void QVFileListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int row = rowAt(event->position().toPoint());
    // The release that ends a double click is no tap of its own.
    m_pressRow = -1;
    event->accept();
    if (row >= 0 && event->button() == Qt::LeftButton)
        Q_EMIT rowDoubleTapped(row);
}

void QVFileListView::mouseMoveEvent(QMouseEvent* event)
{
    setHoverRow(rowAt(event->position().toPoint()));
    event->accept();
}

void QVFileListView::contextMenuEvent(QContextMenuEvent* event)
{
    // Secondary clicks are reported on release; the platform's context
    // event would report the same click twice.
    event->accept();
}

void QVFileListView::keyPressEvent(QKeyEvent* event)
{
    // An ignored key event travels on to the parent widget.
    event->ignore();
}

bool QVFileListView::viewportEvent(QEvent* event)
{
    // No move event follows once the pointer has left the viewport, so the hover is cleared here.
    if (event->type() == QEvent::Leave)
        setHoverRow(-1);
    return QListView::viewportEvent(event);
}

} // namespace quorvanth
