/*
 * Shows file transfers as painted rows under a header whose controls follow the state of those
 * rows. New rows are parked in m_pending and reach the model when the frame coalescer fires or
 * flush() is called; the header is then recomputed from the model. TransferItem works out the
 * geometry, text and buttons of one row, and the view and the painting share those answers so that
 * clicks land on what is drawn. A click returns as a row index and an action number, which the
 * panel turns into a callback carrying the transfer id. Rows and callbacks are the panel's whole
 * input; it changes no transfer itself.
 */
#include "features/transfers/widgets/transfers_panel.h"

#include "core/theme/qv_colors.h"
#include "core/theme/qv_typography.h"
#include "core/utils/byte_format.h"
#include "features/transfers/widgets/frame_coalescer.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/qv_glyph.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvanth {

namespace {

// Row geometry: the card's inset in the list, its padding, the lines.
constexpr int kCardMarginX = 8;
// Applied above and below each card, so with the list spacing at 0 two neighbouring cards stand 6
// pixels apart.
constexpr int kCardMarginY = 3;
constexpr int kPadX = 10;
constexpr int kPadY = 6;
constexpr int kFirstLine = 28;
constexpr int kLineGap = 2;
constexpr int kBarLine = 16;
// Includes the kLineGap above the error text: 18 pixels are reserved, 2 of gap and 16 of text.
constexpr int kErrorLine = 18;
constexpr int kItemButtonGap = 2;
constexpr int kPercentWidth = 40;

// Shared by buttonRect() and paint(), so hit areas and drawing start from the same card. A row of
// 300 by 64 at the origin gives a card of 284 by 58 at (8, 3).
QRect cardOf(const QRect& rowRect)
{
    return rowRect.adjusted(kCardMarginX, kCardMarginY, -kCardMarginX, -kCardMarginY);
}

// Goes through variantOf(), so the direction icon is coloured by the same variant that the
// progress bar is drawn with.
QColor statusColorOf(TransferItemStatus status, const QVColorsExtension& colors)
{
    return transferPaint::statusColor(TransferItem::variantOf(status), colors);
}

// The accent pill with the number of running and waiting transfers.
class CountPill : public QWidget
{
public:
    CountPill()
    {
        setObjectName(QStringLiteral("transfersCountPill"));
        // Mouse events pass through the pill to the header beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setCount(int count)
    {
        m_text = QString::number(count);
        // sizeHint() depends on the text, so the layout must ask again when the count goes from 9
        // to 10. The update() after it covers a change that leaves the size alone, such as 3 to 4.
        updateGeometry();
        update();
    }
    const QString& text() const { return m_text; }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(transferPaint::fontOf(QVTypography::labelSmall()));
        const int height = metrics.height() + 2;
        // The width never drops below the height, so a single digit is not squeezed into a pill
        // narrower than it is tall. The 12 extra pixels are the horizontal room around the number.
        return {qMax(height, metrics.horizontalAdvance(m_text) + 12), height};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QVColorsExtension colors = QVColorsExtension::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(transferPaint::fontOf(QVTypography::labelSmall()));
        transferPaint::pill(p, 0, height() / 2, m_text, colors.accentColor(),
                            colors.pick(QVColors::onAccent));
    }

private:
    QString m_text;
};

// One line with a border along its bottom.
class HeaderBar : public QWidget
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(0, height() - 1, width(), 1),
                                QVColorsExtension::of(this).borderColor());
    }
};

} // namespace

// The view is also the QObject parent, so it deletes the delegate. m_view is kept separately
// because painting needs its hover state, spinner angle, theme colours and translations.
TransferItem::TransferItem(TransferListView* view) : TransferRowDelegate(view), m_view(view) {}

double TransferItem::fractionOf(const TransferItemData& row)
{
    // Both operands become double before the division, because dividing integers would give 0
    // until the last byte. 1 of 4 bytes gives 0.25.
    return row.totalBytes < 1 ? 0.0 : double(row.transferredBytes) / double(row.totalBytes);
}

int TransferItem::percentOf(const TransferItemData& row)
{
    // Truncates instead of rounding, so 999 of 1000 bytes reads 99 and not 100 while a byte is
    // still to come.
    return int(std::trunc(fractionOf(row) * 100.0));
}

QVProgressBarVariant TransferItem::variantOf(TransferItemStatus status)
{
    switch (status) {
    case TransferItemStatus::pending:
    case TransferItemStatus::active:
        // Leaves the switch for the normal variant below, which also serves as the result for a
        // value outside the enumerators.
        break;
    case TransferItemStatus::paused:
        return QVProgressBarVariant::warning;
    case TransferItemStatus::completed:
        return QVProgressBarVariant::success;
    case TransferItemStatus::failed:
        return QVProgressBarVariant::error;
    }
    return QVProgressBarVariant::normal;
}

// Decides both the extra height in sizeHint() and the third line in paint(), so the two cannot
// disagree. A message on a row that has not failed is ignored, and a failed row without a message
// keeps the normal height.
bool TransferItem::showsError(const TransferItemData& row)
{
    return row.status == TransferItemStatus::failed && row.errorMessage && !row.errorMessage->isEmpty();
}

// Takes the current time as a parameter, so the result depends on its arguments and the system's
// locale and time zone, not on a clock read in here. Without an end time the message stands alone.
QString TransferItem::errorTextOf(const TransferItemData& row, const QDateTime& now)
{
    const QString message = row.errorMessage.value_or(QString());
    if (!row.endedAt)
        return message;
    const QDateTime local = row.endedAt->toQDateTime().toLocalTime();
    const QLocale locale = QLocale::system();
    QString when = locale.toString(local.time(), QStringLiteral("HH:mm:ss"));
    // Compares calendar days in local time, not elapsed hours. A transfer that ended at 23:59:50
    // gets its date once the clock passes midnight, even if that is ten seconds later.
    if (local.date() != now.toLocalTime().date())
        when = locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') + when;
    return when + QStringLiteral(" · ") + message;
}

QString TransferItem::waitingTextOf(const TransferItemData& row, const QWidget* context)
{
    // An empty result makes paint() go on to the spinner for a pending row. The retryCount limit
    // matches the one in applyHeader(), which runs the repaint tick for pending rows below 1.
    if (row.status != TransferItemStatus::pending || row.retryCount < 1)
        return {};
    return AppLocalizations::of(context).transfers_status_retryWaiting(int(row.retryCount), row.maxRetries);
}

// The position in the returned list is the button index used by buttonRect() and by the hover test
// in paint(). Button 0 is the leftmost, and paint() relies on that to find where the text must
// stop.
QList<TransferRowButton> TransferItem::buttonsFor(TransferItemStatus status, const QWidget* context)
{
    const AppLocalizations& l10n = AppLocalizations::of(context);
    const TransferRowButton cancelButton{QVIconId::close, l10n.transfers_cancel(), cancel};
    switch (status) {
    case TransferItemStatus::pending:
    case TransferItemStatus::completed:
        return {};
    case TransferItemStatus::active:
        return {{QVIconId::pause, l10n.transfers_pause(), pause}, cancelButton};
    case TransferItemStatus::paused:
        return {{QVIconId::play, l10n.transfers_resume(), resume}, cancelButton};
    case TransferItemStatus::failed:
        return {{QVIconId::refresh, l10n.common_retry(), retry},
                {QVIconId::close, l10n.transfers_dismiss(), dismiss}};
    }
    return {};
}

const TransferItemData& TransferItem::rowOf(const QModelIndex& index) const
{
    // The cast is unchecked, so the index must come directly from a TransfersPanelModel. Putting a
    // proxy model between the model and the view would break this.
    return static_cast<const TransfersPanelModel*>(index.model())->rowAt(index.row());
}

QList<TransferRowButton> TransferItem::buttonsOf(const QModelIndex& index) const
{
    return buttonsFor(rowOf(index).status, m_view);
}

QRect TransferItem::buttonRect(const QRect& rowRect, const QModelIndex& index, int i) const
{
    const QRect card = cardOf(rowRect);
    const int count = int(buttonsOf(index).size());
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the outer edge
    // before the padding comes off. The vertical centre is that of the first line, which keeps the
    // buttons in place when an error line makes the card taller.
    return transferPaint::buttonTile(card.right() + 1 - kPadX, card.top() + kPadY + kFirstLine / 2,
                                     QVIconButton::tileSize(QVButtonSize::small), kItemButtonGap, count, i);
}

// A plain row is 6 + 28 + 2 + 16 + 6 = 58 for the card plus 6 of margins, 64 in all; an error line
// makes it 82. These terms must follow the line positions in paint(). The width is 0 because
// paint() fits its text to the width it is given.
QSize TransferItem::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int card =
        kPadY + kFirstLine + kLineGap + kBarLine + kPadY + (showsError(rowOf(index)) ? kErrorLine : 0);
    return {0, card + 2 * kCardMarginY};
}

void TransferItem::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    const TransferItemData& row = rowOf(index);
    const QVColorsExtension colors = QVColorsExtension::of(m_view);
    const QColor statusColor = statusColorOf(row.status, colors);
    QPainter& p = *painter;
    // The view goes on using this painter for other rows, so the font, pen and render hint set
    // here are undone by the restore() at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect card = cardOf(option.rect);
    transferPaint::card(p, card, colors);

    const QRect line1(card.left() + kPadX, card.top() + kPadY, card.width() - 2 * kPadX, kFirstLine);
    const QRect iconBox(line1.left(), line1.top() + (kFirstLine - 16) / 2, 16, 16);
    QVIcons::paint(p, iconBox,
                   row.direction == TransferDirection::upload ? QVIconId::arrowUpward
                                                              : QVIconId::arrowDownward,
                   16, statusColor);

    // The actions take the right end of the first line.
    int right = line1.right() + 1;
    const QList<TransferRowButton> buttons = buttonsOf(index);
    const int hovered = m_view->hoveredButton(index);
    for (int i = 0; i < buttons.size(); ++i)
        transferPaint::iconButton(p, buttonRect(option.rect, index, i), buttons[i], hovered == i, colors);
    if (!buttons.isEmpty()) {
        // From here on `right` is the outer edge of the space still free on the first line. Each
        // element placed at the right end moves it left, and the file name gets what remains.
        right = buttonRect(option.rect, index, 0).left() - 4;
    } else if (const QString waiting = waitingTextOf(row, m_view); !waiting.isEmpty()) {
        const QFont& font = transferPaint::fontOf(QVTypography::labelMedium());
        const int width = QFontMetrics(font).horizontalAdvance(waiting);
        p.setFont(font);
        p.setPen(colors.textSecondaryColor());
        // With `right` at 200 and a text 50 wide, the text covers 146 to 196 and `right` becomes
        // 142, which leaves 4 pixels free on either side.
        p.drawText(QRect(right - 4 - width, line1.top(), width, kFirstLine),
                   Qt::AlignVCenter | Qt::AlignRight, waiting);
        right -= width + 8;
    } else if (row.status == TransferItemStatus::pending) {
        const QRect spin(right - 20 - 4, line1.top() + (kFirstLine - 20) / 2, 20, 20);
        transferPaint::spinner(p, spin, m_view->spinnerAngle(), colors.accentColor());
        right = spin.left() - 4;
    } else if (row.status == TransferItemStatus::completed) {
        const QRect check(right - 20 - 4, line1.top() + (kFirstLine - 20) / 2, 20, 20);
        QVIcons::paint(p, check, QVIconId::checkCircleOutline, 20, colors.successColor());
        right = check.left() - 4;
    }
    // Stands apart from the chain above because an active row has buttons as well: the speed goes
    // to the left of them, using the `right` they left behind.
    if (row.status == TransferItemStatus::active) {
        const QFont& font = transferPaint::fontOf(QVTypography::labelMedium());
        const QString speed = ByteFormat::speed(row.speedBytesPerSecond);
        const int width = QFontMetrics(font).horizontalAdvance(speed);
        p.setFont(font);
        p.setPen(colors.textSecondaryColor());
        p.drawText(QRect(right - width, line1.top(), width, kFirstLine), Qt::AlignVCenter | Qt::AlignRight,
                   speed);
        right -= width + 8;
    }
    const QFont& nameFont = transferPaint::fontOf(QVTypography::bodyMedium());
    // The icon's right() is its last pixel, so adding 9 leaves a gap of 8. The width can turn
    // negative in a very narrow panel, hence the qMax() when the name is elided.
    const QRect nameBox(iconBox.right() + 9, line1.top(), right - iconBox.right() - 9, kFirstLine);
    p.setFont(nameFont);
    p.setPen(colors.textPrimaryColor());
    p.drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(nameFont).elidedText(row.fileName, Qt::ElideRight, qMax(0, nameBox.width())));

    const QRect line2(line1.left(), line1.bottom() + 1 + kLineGap, line1.width(), kBarLine);
    // The bar stops 48 pixels short of the line's end: 40 for the percentage and 8 between them.
    // The fixed percentage width keeps the bar's length steady as the digits change.
    const QRectF bar(line2.left(), line2.center().y() - 1.5, line2.width() - kPercentWidth - 8, 4);
    transferPaint::progressBar(p, bar, fractionOf(row), variantOf(row.status), colors);
    p.setFont(transferPaint::fontOf(QVTypography::labelSmall()));
    p.setPen(colors.textSecondaryColor());
    p.drawText(QRect(line2.right() + 1 - kPercentWidth, line2.top(), kPercentWidth, kBarLine),
               Qt::AlignVCenter | Qt::AlignRight, QString::number(percentOf(row)) + QLatin1Char('%'));

    if (showsError(row)) {
        const QFont& font = transferPaint::fontOf(QVTypography::bodySmall());
        const QRect line3(line1.left(), line2.bottom() + 1 + kLineGap, line1.width(), kErrorLine - kLineGap);
        p.setFont(font);
        p.setPen(colors.errorColor());
        p.drawText(line3, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font).elidedText(errorTextOf(row, QDateTime::currentDateTime()),
                                                 Qt::ElideRight, line3.width()));
    }
    p.restore();
}

// The coalescer's function touches the model and the header widgets, so it must not run before the
// body below has created them. It is merely stored here; setTransfers() is what requests a frame.
TransfersPanel::TransfersPanel(Callbacks callbacks, QWidget* parent, std::shared_ptr<TimerSource> frames)
    : QWidget(parent), m_callbacks(std::move(callbacks)),
      m_frames(std::make_unique<FrameCoalescer>([this] { applyPending(); }, std::move(frames))),
      m_model(new TransfersPanelModel(this)), m_list(new TransferListView)
{
    setObjectName(QStringLiteral("transfersPanel"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new HeaderBar;
    header->setObjectName(QStringLiteral("transfersPanelHeader"));
    auto* row = new QHBoxLayout(header);
    // The bottom margin keeps the children clear of the border that HeaderBar paints on its last
    // pixel row.
    row->setContentsMargins(12, 4, 8, 5);
    row->setSpacing(4);
    auto* title = new QVText(l10n.transfers_title(), QVTypography::labelMedium(),
                             colorRole(&QVColorsExtension::textSecondaryColor));
    title->setUpperCase(true);
    row->addWidget(title);
    row->addSpacing(4);
    auto* pill = new CountPill;
    m_pill = pill;
    row->addWidget(pill, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_pauseAll = new QVIconButton(QVIconId::pause, {}, l10n.transfers_pauseAll(), QVButtonSize::small);
    m_pauseAll->setObjectName(QStringLiteral("pauseAllButton"));
    row->addWidget(m_pauseAll);
    m_clear = new QVIconButton(
        QVIconId::sweep,
        [this] {
            // Looked up at click time, so callbacks replaced through setCallbacks() take effect
            // without rebuilding the button.
            if (m_callbacks.onClearCompleted)
                m_callbacks.onClearCompleted();
        },
        l10n.transfers_clearCompleted(), QVButtonSize::small);
    m_clear->setObjectName(QStringLiteral("clearCompletedButton"));
    row->addWidget(m_clear);
    m_toggle = new QVIconButton(
        QVIconId::expandMore,
        [this] {
            if (m_callbacks.onToggleExpand)
                m_callbacks.onToggleExpand();
        },
        l10n.browser_collapse(), QVButtonSize::small);
    m_toggle->setObjectName(QStringLiteral("expandToggle"));
    row->addWidget(m_toggle);
    root->addWidget(header);

    m_body = new QWidget;
    m_stack = new QStackedLayout(m_body);
    m_list->setObjectName(QStringLiteral("transfersPanelList"));
    m_list->setModel(m_model);
    m_list->setRowDelegate(new TransferItem(m_list));
    m_list->setSpacing(0);
    connect(m_list, &TransferListView::buttonClicked, this,
            [this](const QModelIndex& index, int action) { onRowButton(index, action); });
    // The list was created without a parent; adding it to the layout of m_body gives it one, and
    // with it an owner.
    m_stack->addWidget(m_list);

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("transfersPanelEmpty"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(
        new QVGlyph(QVIconId::cloudUploadOutlined, 32, colorRole(&QVColorsExtension::textTertiaryColor)), 0,
        Qt::AlignHCenter);
    emptyColumn->addSpacing(8);
    auto* emptyText = new QVText(l10n.transfers_noActive(), QVTypography::bodyMedium(),
                                 colorRole(&QVColorsExtension::textSecondaryColor));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyText, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_stack->addWidget(m_empty);
    root->addWidget(m_body, 1);

    applyHeader();
    // Comes last because it uses the toggle, the body and, through applyHeader(), the pill, the
    // buttons and both pages of the stack.
    setExpanded(true);
}

// Defined here, where FrameCoalescer is a complete type; the header merely declares it, and the
// unique_ptr needs the full type to delete it.
TransfersPanel::~TransfersPanel() = default;

void TransfersPanel::setCallbacks(Callbacks callbacks)
{
    m_callbacks = std::move(callbacks);
    // Whether the clear button shows depends on onClearCompleted being set, so new callbacks can
    // change the header.
    applyHeader();
}

// Each call replaces the rows still waiting, so of several calls within one frame the last list
// wins. The model and the counts keep their old values until the frame or a flush().
void TransfersPanel::setTransfers(QList<TransferItemData> transfers)
{
    m_pending = std::move(transfers);
    m_frames->request();
}

void TransfersPanel::flush()
{
    m_frames->flush();
}

void TransfersPanel::applyPending()
{
    // The optional tells no update apart from an update to an empty list, which must still go
    // through and clear the rows.
    if (!m_pending)
        return;
    m_model->setRows(std::move(*m_pending));
    // Moving the list out leaves the optional engaged, so without the reset a later run would
    // apply the moved-from list.
    m_pending.reset();
    applyHeader();
}

void TransfersPanel::setExpanded(bool expanded)
{
    m_expanded = expanded;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    m_toggle->setIconId(expanded ? QVIconId::expandMore : QVIconId::expandLess);
    m_toggle->setToolTip(expanded ? l10n.browser_collapse() : l10n.browser_expand());
    m_body->setVisible(expanded);
    // The spinner tick depends on m_expanded: collapsing stops it, and expanding starts it again
    // if a row needs it.
    applyHeader();
}

int TransfersPanel::activeCountOf(const QList<TransferItemData>& rows)
{
    return int(std::count_if(rows.begin(), rows.end(), [](const TransferItemData& r) {
        return r.status == TransferItemStatus::active || r.status == TransferItemStatus::pending;
    }));
}

int TransfersPanel::completedCountOf(const QList<TransferItemData>& rows)
{
    return int(std::count_if(rows.begin(), rows.end(), [](const TransferItemData& r) {
        return r.status == TransferItemStatus::completed;
    }));
}

// Derives every header control, the visible page and the animation from the model's rows,
// m_callbacks and m_expanded. It must run after a change to any of the three.
void TransfersPanel::applyHeader()
{
    const QList<TransferItemData>& rows = m_model->rows();
    const int active = activeCountOf(rows);
    // m_pill is declared as a plain QWidget because CountPill is local to this file; the
    // constructor stores a CountPill there, which makes the cast valid.
    static_cast<CountPill*>(m_pill)->setCount(active);
    m_pill->setVisible(active > 0);
    m_pauseAll->setVisible(active > 0);
    m_clear->setVisible(bool(m_callbacks.onClearCompleted) && completedCountOf(rows) > 0);
    m_stack->setCurrentWidget(rows.isEmpty() ? m_empty : static_cast<QWidget*>(m_list));
    // Rows waiting for a retry draw text instead of a spinner, so they do not keep the tick
    // running. With no rows any_of() is false and the tick stops.
    m_list->setAnimating(m_expanded && std::any_of(rows.begin(), rows.end(), [](const TransferItemData& r) {
                             return r.status == TransferItemStatus::pending && r.retryCount < 1;
                         }));
}

int TransfersPanel::activeCount() const
{
    return activeCountOf(m_model->rows());
}

bool TransfersPanel::showsCountPill() const
{
    // isHidden() reports the widget's own flag, whereas isVisible() would also be false while the
    // panel or a parent is not on screen. The two queries below use it for the same reason.
    return !m_pill->isHidden();
}

bool TransfersPanel::showsPauseAll() const
{
    return !m_pauseAll->isHidden();
}

bool TransfersPanel::offersClearCompleted() const
{
    return !m_clear->isHidden();
}

bool TransfersPanel::showsEmptyState() const
{
    // The stack keeps its current page while the body is collapsed, so m_expanded has to be
    // checked too.
    return m_expanded && m_stack->currentWidget() == m_empty;
}

bool TransfersPanel::showsRows() const
{
    return m_expanded && m_stack->currentWidget() == m_list;
}

void TransfersPanel::onRowButton(const QModelIndex& index, int action)
{
    // The id is copied before any callback runs, because a callback may feed new rows and flush
    // them, after which the index and the row behind it may no longer be valid.
    const QString id = m_model->rowAt(index.row()).id;
    switch (action) {
    case TransferItem::pause:
        if (m_callbacks.onTransferPause)
            m_callbacks.onTransferPause(id);
        break;
    case TransferItem::resume:
        if (m_callbacks.onTransferResume)
            m_callbacks.onTransferResume(id);
        break;
    case TransferItem::cancel:
        if (m_callbacks.onTransferCancel)
            m_callbacks.onTransferCancel(id);
        break;
    case TransferItem::retry:
        if (m_callbacks.onTransferRetry)
            m_callbacks.onTransferRetry(id);
        break;
    case TransferItem::dismiss:
        if (m_callbacks.onTransferDismiss)
            m_callbacks.onTransferDismiss(id);
        break;
    }
}

} // namespace quorvanth
