/*
 * Shows a folder's entries as touch rows and turns mouse events into taps, long presses,
 * more-button presses and refresh requests. The model holds the entries together with the
 * multi-select flag and the selected names, and the delegate reads them straight from it.
 * Painting, measuring and hit testing share the same height function and width constants, so what
 * is drawn and what is hit stay in step. A press remembers its row; moving too far, a long press
 * or a scroll forgets it, and a release reports something only when the remembered row is still
 * the one under it.
 */
#include "features/browser/views/compact/compact_file_list.h"

#include "core/layout/long_press.h"
#include "core/layout/pull_to_refresh.h"
#include "core/layout/touch_scroll.h"
#include "core/theme/qv_colors_extension.h"
#include "core/theme/qv_icons.h"
#include "core/theme/qv_theme.h"
#include "core/theme/qv_typography.h"
#include "core/utils/byte_format.h"
#include "core/utils/clock.h"
#include "core/utils/release_on_worker.h"
#include "features/browser/models/format_modified_date.h"
#include "features/browser/widgets/qv_file_list_delegate.h"
#include "l10n/app_localizations.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScroller>
#include <QStyledItemDelegate>

namespace quorvanth {

// The rows and the two things each row shows besides its entry.
class CompactFileRows : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    // A flat list: a valid parent is itself a row, and rows have no children.
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : m_rows.size();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The name alone goes out through the model's roles; the delegate takes the entry from
        // m_rows by row number.
        if (role == Qt::DisplayRole && index.isValid())
            return m_rows.at(index.row()).name;
        return {};
    }

    void setRows(const QList<QVFileItemData>& rows)
    {
        // An equal listing must not reset the model, since a reset makes the view throw away its
        // layout and measure the rows again.
        if (rows == m_rows)
            return;
        beginResetModel();
        // The exchange puts the new rows in place and hands the old list to releaseOnWorker
        // instead of letting the assignment destroy it here. It has to happen between the begin
        // and end of the reset, as the row count changes with it.
        releaseOnWorker(std::exchange(m_rows, rows));
        endResetModel();
    }
    void changedAll()
    {
        // With no rows the last index would be index(-1), which is invalid, so nothing is
        // announced. Neither the flag nor the selection affects a row's height, which is why a
        // change of data is enough and no reset is needed.
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(m_rows.size() - 1));
    }

    QList<QVFileItemData> m_rows;
    bool m_multiSelect = false;
    QSet<QString> m_selected;
};

namespace {

// Paints one row straight from the model.
class CompactRowDelegate : public QStyledItemDelegate
{
public:
    // The list becomes the delegate's QObject parent and so its owner, which needs a non-const
    // pointer; the delegate itself reads the list through a const one.
    CompactRowDelegate(const CompactFileRows* model, const CompactFileList* list)
        : QStyledItemDelegate(const_cast<CompactFileList*>(list)), m_model(model), m_list(list)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The blank room at the end is part of the last item: with an inset of 88, a last file
        // with details makes an item of 64 + 88 = 152 pixels.
        const bool last = index.row() == m_model->m_rows.size() - 1;
        return QSize(option.rect.width(), CompactFileList::rowHeight(m_model->m_rows.at(index.row())) +
                                              (last ? m_list->endInset() : 0));
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        using L = CompactFileList;
        const QVFileItemData& entry = m_model->m_rows.at(index.row());
        const QVColorsExtension colors = QVColorsExtension::of(qobject_cast<const QWidget*>(option.widget));
        // The row's own height is used rather than the item's, or the selection fill and the
        // centred text of the last row would spread into the inset below it.
        const QRect row(option.rect.topLeft(), QSize(option.rect.width(), L::rowHeight(entry)));
        // Selection goes by name, not by row number, so it still fits after the rows are reordered
        // or filtered.
        const bool selected = m_model->m_selected.contains(entry.name);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (selected) {
            QColor fill = colors.accentColor();
            fill.setAlphaF(0.13);
            p->fillRect(row, fill);
        }
        const QRect leading(row.left() + L::kMargin, row.top(), L::kLeadingWidth, row.height());
        if (m_model->m_multiSelect) {
            paintCheckbox(p, leading, selected, colors);
        } else {
            QColor color = fileTypeColor(entry.type);
            if (entry.isHidden)
                color.setAlphaF(0.4);
            QVIcons::paint(*p, QRectF(leading.left(), leading.top(), 24, leading.height()),
                           fileTypeIcon(entry.type), 24, color);
        }
        // In a 360 pixel row the right edge is 359, so the text ends at 359 - 16 - 48 = 295 beside
        // the more button, and at 343 in multi-select. It starts at 64, after the margin and the
        // leading slot. The minimum of 1 keeps the width positive in a very narrow list.
        const int right = row.right() - L::kMargin - (m_model->m_multiSelect ? 0 : L::kMoreWidth);
        const QRect text(leading.right() + 1, row.top(), std::max(right - leading.right(), 1), row.height());
        const QFont nameFont = QVTypography::bodyLarge().font();
        const QFont detailFont = QVTypography::bodySmall().font();
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics detailMetrics(detailFont);
        const QString details = detailsOf(entry);
        // Name and details are centred as one block. With line heights of 20 and 16 the block is
        // 38 pixels, which starts 13 pixels down a 64 pixel row; without details the name is
        // centred alone.
        const int block = nameMetrics.height() + (details.isEmpty() ? 0 : 2 + detailMetrics.height());
        const int top = text.top() + (text.height() - block) / 2;
        p->setFont(nameFont);
        p->setPen(entry.isHidden ? colors.textTertiaryColor() : colors.textPrimaryColor());
        p->drawText(QRect(text.left(), top, text.width(), nameMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(visibleFileName(entry.name), Qt::ElideRight, text.width()));
        if (!details.isEmpty()) {
            p->setFont(detailFont);
            p->setPen(colors.textTertiaryColor());
            p->drawText(
                QRect(text.left(), top + nameMetrics.height() + 2, text.width(), detailMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                detailMetrics.elidedText(details, Qt::ElideRight, text.width()));
        }
        if (!m_model->m_multiSelect) {
            // This must stay the same rectangle as moreButtonRect gives, because a release is
            // tested against that one.
            const QRect more(row.right() - L::kMargin - L::kMoreWidth + 1, row.top(), L::kMoreWidth,
                             row.height());
            QVIcons::paint(*p, more, QVIconId::moreVert, 20, colors.textSecondaryColor());
        }
        p->restore();
    }

private:
    static void paintCheckbox(QPainter* p, const QRect& slot, bool checked, const QVColorsExtension& colors)
    {
        // The 18 pixel box has 3 pixels on each side within the 24 that the type icon takes.
        // QRect's centre rounds down, to 31 in a 64 pixel row, so subtracting 8 spans 23 to 41,
        // centred on 32.
        const QRectF box(slot.left() + 3, slot.center().y() - 8, 18, 18);
        if (checked) {
            QPainterPath path;
            path.addRoundedRect(box, 3, 3);
            p->fillPath(path, colors.accentColor());
            QVIcons::paint(*p, box, QVIconId::check, 16, Qt::white);
        } else {
            // A 2 pixel pen draws half its width on each side of the outline, so pulling the
            // rectangle in by 1 keeps the empty box as large as the filled one.
            p->setPen(QPen(colors.textSecondaryColor(), 2));
            p->drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
        }
    }

    QString detailsOf(const QVFileItemData& entry) const
    {
        // The same test decides the row's height, so a folder gets neither the line nor the room
        // for it, even when it has a time.
        if (!CompactFileList::hasDetails(entry))
            return {};
        QStringList parts;
        if (entry.size)
            parts << ByteFormat::size(*entry.size);
        // Without localizations the date is left out. A file with a time but no size then has an
        // empty line, though its row stays 64 pixels high.
        if (entry.modified) {
            if (const AppLocalizations* l10n = AppLocalizations::current())
                parts << formatModifiedDate(*l10n, QLocale(ByteFormat::localeCode()), *entry.modified,
                                            m_list->clock()->nowMicros());
        }
        return parts.join(QStringLiteral(" · "));
    }

    const CompactFileRows* m_model;
    const CompactFileList* m_list;
};

} // namespace

CompactFileList::CompactFileList(const Clock* clock, TimerSource* timers, QWidget* parent)
    : QListView(parent), m_clock(clock), m_model(new CompactFileRows(this))
{
    setObjectName(QStringLiteral("compactFileList"));
    setModel(m_model);
    setItemDelegate(new CompactRowDelegate(m_model, this));
    // The view's own selection stays off because the selected names live in the model and are set
    // through setSelectedNames.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    // Rows have two heights, so the view measures each: in batches between
    // events, so that a large folder never holds the UI thread at once.
    setLayoutMode(QListView::Batched);
    // A listing of 2500 rows is measured in three passes.
    setBatchSize(1000);
    setMouseTracking(false);
    // A tap on a row leaves the focus where it is, so the keys keep going to the page around the
    // list.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // A finger scrolls the rows (before the pull, which reads the scroller).
    enableTouchScroll(this);
    // Pull first, so a finished pull's release never reaches the long press.
    m_longPress = new LongPress(viewport(), timers);
    m_pull = new PullToRefresh(this, clock);
    connect(m_pull, &PullToRefresh::refreshRequested, this, &CompactFileList::refreshRequested);
    connect(m_longPress, &LongPress::longPressed, this, [this](QPoint at) {
        const int row = rowAt(at);
        // Forgetting the row here keeps the release that ends a long press from counting as a tap
        // too. A press on the blank room finds no row and reports nothing.
        m_pressedRow = -1;
        if (row >= 0)
            Q_EMIT longPressed(m_model->m_rows.at(row));
    });
    // Colours are looked up while painting, so a repaint is enough to take on a new theme.
    connect(QVTheme::instance(), &QVTheme::changed, viewport(), qOverload<>(&QWidget::update));
    // Once a finger scrolls the rows, the scroller takes its moves: the
    // press it began with is neither a tap nor a long press any more.
    connect(QScroller::scroller(viewport()), &QScroller::stateChanged, this, [this](QScroller::State state) {
        if (state == QScroller::Dragging) {
            m_pressedRow = -1;
            m_longPress->abandon();
        }
    });
}

CompactFileList::~CompactFileList() = default;

void CompactFileList::setSources(const Clock* clock, TimerSource* timers)
{
    // A null clock keeps the one already held, while the timers are handed on as they come, null
    // included.
    if (clock)
        m_clock = clock;
    m_pull->setClock(m_clock);
    m_longPress->setTimerSource(timers);
    viewport()->update();
}

bool CompactFileList::hasDetails(const QVFileItemData& entry)
{
    // Presence counts, not the value: a file with a known size of 0 bytes still has a details
    // line.
    return entry.type != QVFileType::folder && (entry.size || entry.modified);
}

int CompactFileList::rowHeight(const QVFileItemData& entry)
{
    return hasDetails(entry) ? kRowHeight : kPlainRowHeight;
}

void CompactFileList::setRows(const QList<QVFileItemData>& rows)
{
    m_model->setRows(rows);
}

const QList<QVFileItemData>& CompactFileList::rows() const
{
    return m_model->m_rows;
}

void CompactFileList::setMultiSelect(bool on)
{
    if (on == m_model->m_multiSelect)
        return;
    m_model->m_multiSelect = on;
    m_model->changedAll();
}

void CompactFileList::setSelectedNames(const QSet<QString>& names)
{
    if (names == m_model->m_selected)
        return;
    m_model->m_selected = names;
    m_model->changedAll();
}

int CompactFileList::rowAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    // The view counts the inset as part of the last item, so the position is checked against the
    // row's own rectangle as well; a press below the last row gives -1.
    return index.isValid() && rowRect(index.row()).contains(pos) ? index.row() : -1;
}

QRect CompactFileList::rowRect(int row) const
{
    const QRect item = visualRect(m_model->index(row));
    return QRect(item.topLeft(), QSize(item.width(), rowHeight(m_model->m_rows.at(row))));
}

QRect CompactFileList::rowRect(const QString& name) const
{
    // A search from the top, where the first entry with the name wins.
    for (int row = 0; row < m_model->m_rows.size(); ++row) {
        if (m_model->m_rows.at(row).name == name)
            return rowRect(row);
    }
    return {};
}

void CompactFileList::setEndInset(int pixels)
{
    if (pixels == m_endInset)
        return;
    m_endInset = pixels;
    // The last item's height depends on the inset, so the view must measure again, not just
    // repaint.
    scheduleDelayedItemsLayout();
}

QRect CompactFileList::moreButtonRect(const QString& name) const
{
    const QRect row = rowRect(name);
    // With no button in multi-select the rectangle is empty and contains no point, so a release
    // there counts as a plain tap.
    if (row.isEmpty() || m_model->m_multiSelect)
        return {};
    return QRect(row.right() - kMargin - kMoreWidth + 1, row.top(), kMoreWidth, row.height());
}

// The list keeps no selection of its own and starts no drags: a press and
// release on the same row is a tap, and the screen decides what it means.
void CompactFileList::mousePressEvent(QMouseEvent* event)
{
    // Another mouse button stores -1, so its release can't match a row.
    m_pressedRow = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    m_pressedAt = event->position().toPoint();
    event->accept();
}

void CompactFileList::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a double click in place of the second press. Treating it as a press makes two quick
    // taps count as two.
    mousePressEvent(event);
}

void CompactFileList::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is measured from where the press began. Once it is exceeded the row is
    // forgotten for good, even if the finger comes back.
    if ((event->position().toPoint() - m_pressedAt).manhattanLength() > QApplication::startDragDistance())
        m_pressedRow = -1;
    event->accept();
}

void CompactFileList::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    const int row = rowAt(event->position().toPoint());
    // The exchange both compares and clears the remembered row. It runs last, so a release outside
    // the rows leaves the old value, which the next press overwrites.
    if (event->button() != Qt::LeftButton || row < 0 || row != std::exchange(m_pressedRow, -1))
        return;
    // A copy, because a slot may set new rows while the signal is delivered, and a reference into
    // the old list would not survive that.
    const QVFileItemData entry = m_model->m_rows.at(row);
    if (moreButtonRect(entry.name).contains(event->position().toPoint()))
        Q_EMIT moreRequested(entry);
    else
        Q_EMIT tapped(entry);
}

} // namespace quorvanth
