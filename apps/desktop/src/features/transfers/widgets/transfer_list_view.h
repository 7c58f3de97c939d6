#pragma once

#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"
#include "shared/widgets/qv_progress_bar.h"

#include <QElapsedTimer>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QTimer;

namespace quorvanth {

struct QVTextStyle;

// One small ghost icon button drawn inside a row. `action` is what the
// owner of the list does when it is clicked.
struct TransferRowButton
{
    QVIconId icon;
    QString tooltip;
    int action = 0;
    bool enabled = true;
};

// Paints the rows of a transfer list and places their buttons. Rows are
// painted, never widgets, so a list of any length costs only what is visible.
class TransferRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    virtual QList<TransferRowButton> buttonsOf(const QModelIndex& index) const = 0;
    // Where button `i` of the row drawn in `rowRect` sits.
    virtual QRect buttonRect(const QRect& rowRect, const QModelIndex& index, int i) const = 0;
};

// A list of painted transfer rows: hover, click and tooltip of the row
// buttons, and a repaint tick while a row shows a spinner.
class TransferListView : public QListView
{
    Q_OBJECT
public:
    explicit TransferListView(QWidget* parent = nullptr);

    void setRowDelegate(TransferRowDelegate* delegate);
    // The button under the pointer, or -1.
    int hoveredButton(const QModelIndex& index) const;
    // Runs a repaint tick while true (spinners), only while visible and
    // animations are on.
    void setAnimating(bool animating);
    bool isAnimating() const { return m_animating; }
    // Rotation of the spinners, in degrees.
    int spinnerAngle() const;

    // The button of `index` at `pos` (viewport coordinates), or -1.
    int buttonAt(const QModelIndex& index, const QPoint& pos) const;
    QList<TransferRowButton> buttonsOfRow(int row) const;
    // Clicks button `button` of `row` as a pointer would, when it is enabled.
    bool clickButton(int row, int button);

Q_SIGNALS:
    void buttonClicked(const QModelIndex& index, int action);

protected:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setHover(const QPersistentModelIndex& index, int button);
    void updateTick();

    TransferRowDelegate* m_delegate = nullptr;
    QPersistentModelIndex m_hoverIndex;
    int m_hoverButton = -1;
    QPersistentModelIndex m_pressIndex;
    int m_pressButton = -1;
    bool m_animating = false;
    QTimer* m_tick;
    QElapsedTimer m_spinClock;
};

// The kit's look, drawn with a painter for painted rows.
namespace transferPaint {

QColor statusColor(QVProgressBarVariant variant, const QVColorsExtension& colors);
// A small ghost icon button: 28-pixel tile, 16-pixel icon, hover overlay.
void iconButton(QPainter& p, const QRect& tile, const TransferRowButton& button, bool hovered,
                const QVColorsExtension& colors);
void progressBar(QPainter& p, const QRectF& track, double fraction, QVProgressBarVariant variant,
                 const QVColorsExtension& colors);
// A bordered card with radius 8.
void card(QPainter& p, const QRectF& rect, const QVColorsExtension& colors);
// A fully rounded pill holding `text`; returns its rectangle, placed with its
// left edge at `left` and centred on `centerY`.
QRect pill(QPainter& p, int left, int centerY, const QString& text, const QColor& fill,
           const QColor& textColor);
void spinner(QPainter& p, const QRectF& rect, int angle, const QColor& color);
// The font of a style, built once per style.
const QFont& fontOf(const QVTextStyle& style);
// Tiles of `size` laid out right to left from `right` with `gap` between.
QRect buttonTile(int right, int centerY, int size, int gap, int count, int i);

} // namespace transferPaint

} // namespace quorvanth
