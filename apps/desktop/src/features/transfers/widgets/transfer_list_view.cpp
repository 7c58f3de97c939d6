/*
 * Draws a scrolling list whose row buttons are painted rather than being widgets, and does the hit
 * testing, hover, click and tooltip work that widgets would otherwise do. The row delegate
 * supplies the buttons and their rectangles; mouse positions are turned into a row and a button
 * number, and a completed click leaves as a signal carrying that button's action. Hover and press
 * state is held in persistent indexes, so it follows its row when the model changes. A timer
 * repaints spinners only while they can be seen. The paint helpers at the end are free functions
 * that draw with the painter they are given.
 */
#include "features/transfers/widgets/transfer_list_view.h"

#include "core/theme/qv_colors.h"
#include "core/theme/qv_motion.h"
#include "core/theme/qv_spacing.h"
#include "core/theme/qv_text_style.h"
#include "core/theme/qv_theme.h"
#include "shared/widgets/qv_icon_button.h"

#include <QHash>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

namespace quorvanth {

namespace {

// A spinner turns once a second; 25 frames a second are smooth enough for
// a 20-pixel arc.
constexpr int kSpinnerTickMs = 40;

} // namespace

TransferListView::TransferListView(QWidget* parent) : QListView(parent), m_tick(new QTimer(this))
{
    // Without tracking, move events arrive only while a mouse button is held, and hover would not
    // follow the pointer.
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Counted in pixels, because vertical scrolling is per pixel.
    verticalScrollBar()->setSingleStep(24);
    // Long lists lay out in slices between events instead of in one stall.
    setLayoutMode(QListView::Batched);
    setBatchSize(500);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    m_tick->setInterval(kSpinnerTickMs);
    // The tick only asks for a repaint. The angle comes from the clock, so a late tick makes the
    // spinner jump ahead, not slow down.
    connect(m_tick, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    connect(QVTheme::instance(), &QVTheme::changed, viewport(), qOverload<>(&QWidget::update));
    m_spinClock.start();
}

void TransferListView::setRowDelegate(TransferRowDelegate* delegate)
{
    // Kept beside the base class's own pointer to reach the button methods. setItemDelegate() does
    // not take ownership, so the delegate must stay alive while it is set here.
    m_delegate = delegate;
    setItemDelegate(delegate);
}

int TransferListView::hoveredButton(const QModelIndex& index) const
{
    return index.isValid() && QModelIndex(m_hoverIndex) == index ? m_hoverButton : -1;
}

void TransferListView::setAnimating(bool animating)
{
    m_animating = animating;
    updateTick();
}

int TransferListView::spinnerAngle() const
{
    // Multiplying before dividing keeps the fractions of a second: 250 ms gives 90 degrees, and
    // 1250 ms gives 450, which wraps to 90 again.
    return int(m_spinClock.elapsed() * 360 / 1000 % 360);
}

void TransferListView::updateTick()
{
    // Depends on visibility, so the show and hide handlers call this as well as setAnimating().
    // The isActive() check matters: start() on a running timer begins its interval anew, and
    // frequent calls could keep putting off the tick.
    const bool run = m_animating && isVisible() && QVMotion::animationsEnabled();
    if (run && !m_tick->isActive())
        m_tick->start();
    else if (!run)
        m_tick->stop();
}

void TransferListView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    updateTick();
}

void TransferListView::hideEvent(QHideEvent* event)
{
    QListView::hideEvent(event);
    updateTick();
}

// Returns the button's position in the delegate's list, not its action, or -1 when there is no
// delegate, row or hit. Disabled buttons count as hits, so they can still show a tooltip.
int TransferListView::buttonAt(const QModelIndex& index, const QPoint& pos) const
{
    if (!m_delegate || !index.isValid())
        return -1;
    const QRect row = visualRect(index);
    const int count = int(m_delegate->buttonsOf(index).size());
    for (int i = 0; i < count; ++i) {
        if (m_delegate->buttonRect(row, index, i).contains(pos))
            return i;
    }
    return -1;
}

QList<TransferRowButton> TransferListView::buttonsOfRow(int row) const
{
    if (!m_delegate || !model())
        return {};
    return m_delegate->buttonsOf(model()->index(row, 0));
}

// Mouse clicks end here too, so the enabled check is made at the moment of the click. Returns true
// only when the signal was sent. The signal carries the action: a first button whose action is 2
// sends 2, not 0.
bool TransferListView::clickButton(int row, int button)
{
    if (!m_delegate || !model())
        return false;
    const QModelIndex index = model()->index(row, 0);
    const QList<TransferRowButton> buttons = m_delegate->buttonsOf(index);
    if (button < 0 || button >= buttons.size() || !buttons[button].enabled)
        return false;
    Q_EMIT buttonClicked(index, buttons[button].action);
    return true;
}

void TransferListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QList<int>& roles)
{
    // QListView lays every row out again on any change, which for thousands
    // of rows costs far more than the repaint. Rows that keep their height
    // (progress, speed, counts) only need the repaint.
    if (m_delegate && topLeft.isValid() && bottomRight.isValid()) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        bool sameHeights = true;
        // visualRect() gives the height from the last layout and sizeHint() the height the new
        // data needs. One differing row is enough to need a layout, so the loop stops there.
        for (int row = topLeft.row(); row <= bottomRight.row() && sameHeights; ++row) {
            const QModelIndex index = model()->index(row, 0);
            sameHeights = visualRect(index).height() == m_delegate->sizeHint(option, index).height();
        }
        if (sameHeights) {
            // Calls past QListView on purpose, since its override is what schedules the new
            // layout.
            QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
            return;
        }
    }
    QListView::dataChanged(topLeft, bottomRight, roles);
}

void TransferListView::setHover(const QPersistentModelIndex& index, int button)
{
    if (m_hoverIndex == index && m_hoverButton == button)
        return;
    // The old row must be repainted before the index is overwritten, or its highlight would stay
    // on screen.
    if (m_hoverIndex.isValid())
        viewport()->update(visualRect(m_hoverIndex));
    m_hoverIndex = index;
    m_hoverButton = button;
    if (m_hoverIndex.isValid())
        viewport()->update(visualRect(m_hoverIndex));
    bool clickable = false;
    if (button >= 0 && m_delegate) {
        const QList<TransferRowButton> buttons = m_delegate->buttonsOf(index);
        clickable = button < buttons.size() && buttons[button].enabled;
    }
    viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TransferListView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const int button = buttonAt(index, pos);
    // A row hovered away from its buttons counts as no hover, so moving across its text triggers
    // no repaint here.
    setHover(button >= 0 ? QPersistentModelIndex(index) : QPersistentModelIndex(), button);
    QListView::mouseMoveEvent(event);
}

void TransferListView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    m_pressButton = event->button() == Qt::LeftButton ? buttonAt(index, pos) : -1;
    // Persistent, so it moves with the row if rows are inserted or removed before the release.
    m_pressIndex = m_pressButton >= 0 ? QPersistentModelIndex(index) : QPersistentModelIndex();
    QListView::mousePressEvent(event);
}

void TransferListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const int button = buttonAt(index, pos);
    // Suppose row 4 is pressed and a row is then inserted above it: the pressed index becomes 5, a
    // release at the same spot hits the row now at 4, and nothing is clicked.
    const bool same = event->button() == Qt::LeftButton && m_pressButton >= 0 && button == m_pressButton &&
                      QModelIndex(m_pressIndex) == index;
    // Cleared before the click is sent, so whatever the receiver does, no old press is left to
    // match a later release.
    m_pressButton = -1;
    m_pressIndex = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
    // A press that slid off its button, or onto a row that moved under it,
    // is no click.
    if (same)
        clickButton(index.row(), button);
}

void TransferListView::leaveEvent(QEvent* event)
{
    // No move event follows once the pointer is outside, so the highlight has to be removed here.
    setHover({}, -1);
    QListView::leaveEvent(event);
}

bool TransferListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && m_delegate) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const int button = buttonAt(index, help->pos());
        if (button >= 0) {
            const QList<TransferRowButton> buttons = m_delegate->buttonsOf(index);
            // Given the button's rectangle, Qt hides the tooltip when the pointer leaves it, even
            // within the same row.
            QToolTip::showText(help->globalPos(), buttons[button].tooltip, viewport(),
                               m_delegate->buttonRect(visualRect(index), index, button));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

namespace transferPaint {

// The normal variant, and any value without a case, ends at the accent colour.
QColor statusColor(QVProgressBarVariant variant, const QVColorsExtension& colors)
{
    switch (variant) {
    case QVProgressBarVariant::normal:
        break;
    case QVProgressBarVariant::success:
        return colors.successColor();
    case QVProgressBarVariant::warning:
        return colors.warningColor();
    case QVProgressBarVariant::error:
        return colors.errorColor();
    }
    return colors.accentColor();
}

void iconButton(QPainter& p, const QRect& tile, const TransferRowButton& button, bool hovered,
                const QVColorsExtension& colors)
{
    if (hovered && button.enabled) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(tile), QVSpacing::borderRadiusSm, QVSpacing::borderRadiusSm);
        p.fillPath(shape, QVColors::withOpacity(colors.surfaceOverlayColor(), 0.5));
    }
    const QColor color = QVIconButton::iconColor(QVButtonVariant::ghost, button.enabled, colors.isDarkMode());
    QVIcons::paint(p, QRectF(tile), button.icon, QVIconButton::glyphSize(QVButtonSize::small), color);
}

void progressBar(QPainter& p, const QRectF& track, double fraction, QVProgressBarVariant variant,
                 const QVColorsExtension& colors)
{
    const qreal radius =
        QVSpacing::effectiveRadius(QVSpacing::borderRadiusFull, track.width(), track.height());
    QPainterPath shape;
    shape.addRoundedRect(track, radius, radius);
    p.fillPath(shape, colors.surfaceOverlayColor());
    const double fill = qvProgressFill(fraction);
    if (fill <= 0)
        return;
    // Saved because the clip must not outlast the fill. Intersecting keeps a clip the caller has
    // already set.
    p.save();
    // Cut by the track's pill, so a short fill keeps a round start.
    p.setClipPath(shape, Qt::IntersectClip);
    p.fillRect(QRectF(track.left(), track.top(), track.width() * fill, track.height()),
               statusColor(variant, colors));
    p.restore();
}

void card(QPainter& p, const QRectF& rect, const QVColorsExtension& colors)
{
    // A one-pixel pen is centred on its path, so the half-pixel inset puts the border on whole
    // pixels inside the rectangle.
    const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(colors.borderColor(), 1));
    p.setBrush(colors.pick(QVColors::cardSurface));
    p.drawRoundedRect(box, QVSpacing::borderRadiusMd, QVSpacing::borderRadiusMd);
    p.setBrush(Qt::NoBrush);
}

QRect pill(QPainter& p, int left, int centerY, const QString& text, const QColor& fill,
           const QColor& textColor)
{
    const QFontMetrics metrics(p.font());
    const int height = metrics.height() + 2;
    // Never narrower than it is high, so short text gets a circle: with a font height of 16 and
    // text 5 wide, the height is 18 and the width is max(18, 17) = 18. The painter's font must be
    // set before the call, as it decides both the size and the drawing.
    const int width = qMax(height, metrics.horizontalAdvance(text) + 12);
    const QRect box(left, centerY - height / 2, width, height);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(box), height / 2.0, height / 2.0);
    p.setBrush(Qt::NoBrush);
    p.setPen(textColor);
    p.drawText(box, Qt::AlignCenter, text);
    return box;
}

void spinner(QPainter& p, const QRectF& rect, int angle, const QColor& color)
{
    const qreal stroke = 2;
    // Inset by half the stroke so the line stays inside: a 20-pixel rectangle holds an 18-pixel
    // ring. drawArc() counts sixteenths of a degree counter-clockwise from three o'clock, so the
    // negated angle turns the arc clockwise.
    const QRectF ring = rect.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // A quarter-turn gap, like the kit's spinner.
    p.drawArc(ring, -angle * 16, 270 * 16);
}

const QFont& fontOf(const QVTextStyle& style)
{
    static QHash<QString, QFont> fonts;
    // Every style field that affects the font must be part of this key, or two styles would share
    // one font. The -1000 keeps an unset letter spacing apart from a spacing of 0.
    const QString key = style.family + QLatin1Char('/') + QString::number(style.size) + QLatin1Char('/') +
                        QString::number(style.weight) + QLatin1Char('/') +
                        QString::number(style.letterSpacing.value_or(-1000));
    auto it = fonts.find(key);
    if (it == fonts.end())
        it = fonts.insert(key, style.font());
    // Refers into the hash, and a later insertion may move its entries, so use or copy the font
    // before asking for another style.
    return *it;
}

// Lays tiles out so that the last one ends at `right`. With right 300, size 28, gap 4 and count 3,
// the left edges are 208, 240 and 272.
QRect buttonTile(int right, int centerY, int size, int gap, int count, int i)
{
    // Button 0 is the leftmost of `count`.
    const int left = right - count * size - (count - 1) * gap + i * (size + gap);
    return QRect(left, centerY - size / 2, size, size);
}

} // namespace transferPaint

} // namespace quorvanth
