/*
 * Draws the transfer list with its bulk actions and passes the user's clicks to the queue. The
 * screen reads four lists through the callbacks of a Source, merges snapshots heard in between,
 * and flattens the result into header and tile rows for the model. The tile delegate measures and
 * paints those rows and supplies their buttons; it shares one context struct (time, server names,
 * retry limit) with the screen. Later changes go through a frame coalescer that ends in
 * applyRefresh, which rebuilds rows, empty state and toolbar together. Row clicks come back from
 * the list view as an action number and are mapped to a Source callback.
 */
#include "features/transfers/views/transfers_screen.h"

#include "core/layout/adaptive_context.h"
#include "core/layout/size_class_watcher.h"
#include "core/theme/qv_colors.h"
#include "core/theme/qv_typography.h"
#include "core/utils/byte_format.h"
#include "features/transfers/services/transfer_queue_service.h"
#include "features/transfers/widgets/frame_coalescer.h"
#include "l10n/app_localizations.h"
#include "shared/widgets/language_follower.h"
#include "shared/widgets/qv_confirm_dialog.h"
#include "shared/widgets/qv_empty_state.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QTextLayout>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// Pixel sizes shared by measuring and painting. tileHeight and paint add up the same pieces
// separately, so a change to a value or a gap in one has to be matched in the other.
constexpr int kMaxContentWidth = 880;
constexpr int kSideMargin = 16;
constexpr int kHeaderHeight = 44;
constexpr int kTileGapY = 4;
constexpr int kPad = 12;
constexpr int kBadge = 36;
constexpr int kProgressLine = 16;
constexpr int kTileButtonGap = 2;
// Error texts may take up to six lines because they carry the reason of a failure; other details
// are cut after two. Measuring and painting must pick the same limit for a status.
constexpr int kFailedDetailLines = 6;
constexpr int kOtherDetailLines = 2;

// Built on first use and kept for the life of the program, so that the many calls per paint share
// one style and the returned reference stays valid.
const QVTextStyle& nameStyle()
{
    static const QVTextStyle s = QVTypography::titleSmall();
    return s;
}
const QVTextStyle& smallStyle()
{
    static const QVTextStyle s = QVTypography::bodySmall();
    return s;
}

// History is handled after the switch, so every path returns a title. Without a default label, a
// compiler that warns about switches can point out a section added later.
QString sectionTitle(TransferSection section, const AppLocalizations& l10n)
{
    switch (section) {
    case TransferSection::active:
        return l10n.transfers_section_active();
    case TransferSection::queued:
        return l10n.transfers_section_queued();
    case TransferSection::paused:
        return l10n.transfers_section_paused();
    case TransferSection::history:
        break;
    }
    return l10n.transfers_section_history();
}

QVProgressBarVariant variantOf(TransferStatus status)
{
    switch (status) {
    case TransferStatus::paused:
        return QVProgressBarVariant::warning;
    case TransferStatus::completed:
        return QVProgressBarVariant::success;
    case TransferStatus::failed:
        return QVProgressBarVariant::error;
    default:
        return QVProgressBarVariant::normal;
    }
}

// Up to `maxLines` lines of `text` wrapped to `width`, the last one cut with
// an ellipsis when more would follow. Drawn when `p` is given; returns the
// number of lines either way.
int wrappedLines(QPainter* p, const QPoint& at, const QString& text, const QVTextStyle& style, int width,
                 int maxLines)
{
    // Nothing fits in a width of zero or less, which a very narrow window can produce; zero lines
    // then add no text height.
    if (text.isEmpty() || width <= 0)
        return 0;
    const QFont& font = transferPaint::fontOf(style);
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks at word boundaries where possible and inside a word otherwise, so a long path or URL
    // without spaces still stays within the width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> lines;
    // Stops at the line limit even when text is left over; the drawing part below detects the
    // remainder by comparing positions with the text length.
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines.append(line);
    }
    layout.endLayout();
    // Measuring ends here, after the same layout that drawing uses, so the height reserved for a
    // text and the lines drawn agree as long as width and limit are the same.
    if (!p)
        return int(lines.size());
    const int lineHeight = style.lineHeight();
    const QFontMetrics metrics(font);
    // Centres the font's own height in the line height of the style: a 20 pixel line with a 16
    // pixel font starts 2 pixels lower.
    const int baselineShift = (lineHeight - metrics.height()) / 2;
    for (int i = 0; i < lines.size(); ++i) {
        const QTextLine& line = lines[i];
        const QPoint origin(at.x(), at.y() + i * lineHeight + baselineShift);
        // Only the last line can be cut, and only if text follows it. With 100 characters and a
        // last line that starts at 80 and holds 15, it ends at 95, so everything from 80 on is
        // drawn again with an ellipsis.
        const bool cut = i == lines.size() - 1 && line.textStart() + line.textLength() < text.size();
        if (cut) {
            // Line breaks and runs of spaces become single spaces, because the remainder is drawn
            // as one line.
            const QString rest = text.mid(line.textStart()).simplified();
            p->drawText(QRect(origin, QSize(width, metrics.height())), Qt::AlignLeft | Qt::AlignTop,
                        metrics.elidedText(rest, Qt::ElideRight, width));
        } else {
            // A text line draws itself relative to its place in the layout; subtracting that place
            // puts it at the origin computed here.
            line.draw(p, QPointF(origin.x() - line.x(), origin.y() - line.y()));
        }
    }
    return int(lines.size());
}

} // namespace

TransferTile::TransferTile(TransferListView* view, const Context* context)
    : TransferRowDelegate(view), m_view(view), m_context(context)
{
}

// A waiting transfer reads as queued until its first retry; from then on the label carries the
// retry count and the limit, for instance 2 of 3. The widget is needed only to find the current
// language.
QString TransferTile::statusLabel(const TransferModel& t, int maxRetryAttempts, const QWidget* l10nContext)
{
    const AppLocalizations& l10n = AppLocalizations::of(l10nContext);
    switch (t.status) {
    case TransferStatus::pending:
    case TransferStatus::queued:
        return t.retryCount < 1 ? l10n.transfers_status_queued()
                                : l10n.transfers_status_retryWaiting(t.retryCount, maxRetryAttempts);
    case TransferStatus::connecting:
        return l10n.transfers_status_connecting();
    case TransferStatus::transferring:
        return l10n.transfers_status_transferring();
    case TransferStatus::paused:
        return l10n.transfers_status_paused();
    case TransferStatus::completed:
        return l10n.transfers_status_completed();
    case TransferStatus::failed:
        return l10n.transfers_status_failed();
    case TransferStatus::cancelled:
        break;
    }
    return l10n.transfers_status_cancelled();
}

// Waiting and running states share the accent colour through the default branch. The result tints
// both the badge and the icon on it.
QColor TransferTile::statusColor(TransferStatus status, const QVColorsExtension& colors)
{
    switch (status) {
    case TransferStatus::paused:
        return colors.warningColor();
    case TransferStatus::completed:
        return colors.successColor();
    case TransferStatus::failed:
        return colors.errorColor();
    case TransferStatus::cancelled:
        return colors.textTertiaryColor();
    default:
        return colors.accentColor();
    }
}

// A waiting transfer shows its bar only if bytes were already moved, as when it waits to be
// retried after a partial attempt. tileHeight and paint both ask here, so the reserved space and
// the drawn bar go together.
bool TransferTile::showsProgress(const TransferModel& t)
{
    switch (t.status) {
    case TransferStatus::connecting:
    case TransferStatus::transferring:
    case TransferStatus::paused:
        return true;
    case TransferStatus::pending:
    case TransferStatus::queued:
        return t.transferredBytes > 0;
    default:
        return false;
    }
}

// An unknown or empty size counts as 0 instead of dividing by zero. The value is not clamped: more
// bytes than the total give a fraction above 1.
double TransferTile::fractionOf(const TransferModel& t)
{
    return t.totalBytes == 0 ? 0.0 : double(t.transferredBytes) / double(t.totalBytes);
}

// Today's transfers show the time, others the day and month without a year. Both moments are
// converted to local time before their dates are compared, so "today" is the user's day and not
// the UTC one.
QString TransferTile::formatWhen(const Timestamp& when, const QDateTime& now)
{
    const QDateTime local = when.toQDateTime().toLocalTime();
    // The time follows the system's format, while the date below follows the language of the app;
    // the two may differ.
    if (local.date() == now.toLocalTime().date())
        return QLocale::system().toString(local.time(), QLocale::ShortFormat);
    const QString code = ByteFormat::localeCode();
    const QLocale language(code);
    // The order of day and month depends on the language: day 5 of month 3 has the month first in
    // English, becomes 3月5日 in Japanese and Chinese, and has the day first elsewhere.
    QString pattern = QStringLiteral("d MMM");
    if (code == QLatin1String("en"))
        pattern = QStringLiteral("MMM d");
    else if (code == QLatin1String("ja") || code == QLatin1String("zh"))
        pattern = QStringLiteral("M月d日");
    return language.toString(local.date(), pattern);
}

// The third text of a tile, or none when there is nothing to tell. No value means that neither the
// text nor its gap takes up height, so tileHeight and paint must both go through this method.
std::optional<QString> TransferTile::detailOf(const TransferModel& t, const QDateTime& now)
{
    const QString dot = QStringLiteral(" · ");
    const QString done =
        ByteFormat::size(t.transferredBytes) + QStringLiteral(" / ") + ByteFormat::size(t.totalBytes);
    switch (t.status) {
    case TransferStatus::connecting:
    case TransferStatus::transferring:
        // A speed below one byte per second is left out, so a transfer that has just started or is
        // stalled shows only its byte counts.
        return t.speedBytesPerSecond >= 1 ? done + dot + t.speedDisplay() : done;
    case TransferStatus::paused:
        return done;
    case TransferStatus::completed:
        return t.completedAt ? ByteFormat::size(t.totalBytes) + dot + formatWhen(*t.completedAt, now)
                             : ByteFormat::size(t.totalBytes);
    case TransferStatus::failed: {
        // A message of nothing but white space counts as missing; otherwise the tile would reserve
        // an empty line for it.
        const QString message = t.errorMessage.value_or(QString()).trimmed();
        if (message.isEmpty())
            return std::nullopt;
        return message;
    }
    case TransferStatus::pending:
    case TransferStatus::queued:
    case TransferStatus::cancelled:
        break;
    }
    // Waiting and cancelled transfers show their total size, but only when it is known; a total of
    // 0 gives no detail.
    if (t.totalBytes >= 1)
        return ByteFormat::size(t.totalBytes);
    return std::nullopt;
}

// Buttons in the order they appear from left to right. Each carries the action number that
// runRowAction switches on; its position in the list is what buttonRect and the hover test use.
QList<TransferRowButton> TransferTile::buttonsFor(TransferStatus status, const QWidget* l10nContext)
{
    const AppLocalizations& l10n = AppLocalizations::of(l10nContext);
    const TransferRowButton cancelButton{QVIconId::close, l10n.transfers_cancel(), cancel};
    const TransferRowButton removeButton{QVIconId::close, l10n.transfers_removeFromHistory(), remove};
    switch (status) {
    case TransferStatus::pending:
    case TransferStatus::queued:
        return {cancelButton};
    case TransferStatus::connecting:
    case TransferStatus::transferring:
        return {{QVIconId::pause, l10n.transfers_pause(), pause}, cancelButton};
    case TransferStatus::paused:
        return {{QVIconId::play, l10n.transfers_resume(), resume}, cancelButton};
    case TransferStatus::completed:
        return {removeButton};
    case TransferStatus::failed:
    case TransferStatus::cancelled:
        break;
    }
    // Failed and cancelled transfers are the ones that can be retried; a completed one can only be
    // removed.
    return {{QVIconId::refresh, l10n.common_retry(), retry}, removeButton};
}

// The cast is unchecked, so the view has to use TransfersScreenModel directly: an index from a
// proxy model in between would be misread. Callers use the reference at once and do not hold it
// across a change of rows.
const TransferEntry& TransferTile::entryOf(const QModelIndex& index) const
{
    return static_cast<const TransfersScreenModel*>(index.model())->rowAt(index.row());
}

// A time set in the context takes precedence over the system clock. The screen renews it on each
// refresh, so with a supplied clock the details stand still between refreshes.
QDateTime TransferTile::now() const
{
    return m_context->now.isValid() ? m_context->now : QDateTime::currentDateTime();
}

// Section headers have no buttons; returning early also avoids reading the status of their empty
// transfer.
QList<TransferRowButton> TransferTile::buttonsOf(const QModelIndex& index) const
{
    const TransferEntry& entry = entryOf(index);
    if (entry.isHeader)
        return {};
    return buttonsFor(entry.transfer.status, m_view);
}

// The part of a row that is drawn on. In an expanded window it is capped and centred: a row of
// 1280 leaves 1248 after the margins, which is over 880, so the content starts at 200 and is 880
// wide.
QRect TransferTile::contentRect(const QRect& rowRect) const
{
    QRect content = rowRect.adjusted(kSideMargin, 0, -kSideMargin, 0);
    if (content.width() > kMaxContentWidth && AdaptiveContext::isExpanded(*m_view))
        content = QRect(rowRect.left() + (rowRect.width() - kMaxContentWidth) / 2, rowRect.top(),
                        kMaxContentWidth, rowRect.height());
    return content;
}

QRect TransferTile::buttonRect(const QRect& rowRect, const QModelIndex& index, int i) const
{
    // The same card rectangle as in paint, so the buttons are centred on the visible card and not
    // on the row with its gaps.
    const QRect card = contentRect(rowRect).adjusted(0, kTileGapY, 0, -kTileGapY);
    const int count = int(buttonsOf(index).size());
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 to get the edge before
    // the padding is taken off.
    return transferPaint::buttonTile(card.right() + 1 - kPad, card.center().y(),
                                     QVIconButton::tileSize(QVButtonSize::small), kTileButtonGap, count, i);
}

// Wrapping is costly and heights are asked for often, so the results are cached. The key holds
// everything that varies between calls: a failed text at width 740 is stored under "740/6/"
// followed by the text.
int TransferTile::detailLines(const TransferModel& t, const QString& detail, int width) const
{
    const int maxLines = t.status == TransferStatus::failed ? kFailedDetailLines : kOtherDetailLines;
    // Most details fit on one line; only those that do not are laid out.
    if (QFontMetrics(transferPaint::fontOf(smallStyle())).horizontalAdvance(detail) <= width)
        return 1;
    const QString key =
        QString::number(width) + QLatin1Char('/') + QString::number(maxLines) + QLatin1Char('/') + detail;
    if (const auto it = m_lineCache.constFind(key); it != m_lineCache.cend())
        return *it;
    // Progress and speed texts keep changing and would make the cache grow without end. Dropping
    // all of it is enough, since an entry can be computed again at any time.
    if (m_lineCache.size() > 4096)
        m_lineCache.clear();
    const int lines = wrappedLines(nullptr, {}, detail, smallStyle(), width, maxLines);
    m_lineCache.insert(key, lines);
    return lines;
}

// Adds up the same pieces, in the same order, as paint walks down with y. Any gap or line added
// there must be added here too, or the text runs out of its card.
int TransferTile::tileHeight(const TransferEntry& entry) const
{
    const TransferModel& t = entry.transfer;
    int height = kPad + nameStyle().lineHeight() + 2 + smallStyle().lineHeight();
    if (showsProgress(t))
        height += 6 + kProgressLine;
    if (const auto detail = detailOf(t, now())) {
        const int rowWidth = m_view->viewport()->width();
        const QRect content = contentRect(QRect(0, 0, rowWidth, 1));
        // The check mark of a completed transfer takes as much room as a button: 28 pixels and a
        // gap of 2.
        const int buttons =
            int(buttonsFor(t.status, m_view).size()) + (t.status == TransferStatus::completed ? 1 : 0);
        // Must equal the text width that paint arrives at, or the wrapped lines would not match
        // the reserved height. A paused tile with 880 pixels of content and two buttons leaves 880
        // - 24 - 36 - 12 - 60 - 8 = 740.
        const int textWidth = content.width() - 2 * kPad - kBadge - 12 - buttons * 30 - 8;
        height += 4 + detailLines(t, *detail, textWidth) * smallStyle().lineHeight();
    }
    height += kPad;
    // The badge sets the lower limit: 36 + 24 for the card and 8 for the gaps around it, so no
    // tile is lower than 68 pixels.
    return qMax(height, kBadge + 2 * kPad) + 2 * kTileGapY;
}

// The height is worked out from the viewport's width, not from the style option, so it has to be
// asked for again when the list is resized.
QSize TransferTile::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const TransferEntry& entry = entryOf(index);
    return {0, entry.isHeader ? kHeaderHeight : tileHeight(entry)};
}

// Paints a header or a tile. The space at the right is shared out first, buttons and then check
// mark; what remains between it and the badge is the width of the texts.
void TransferTile::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    const TransferEntry& entry = entryOf(index);
    const QVColorsExtension colors = QVColorsExtension::of(m_view);
    const AppLocalizations& l10n = AppLocalizations::of(m_view);
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect content = contentRect(option.rect);

    if (entry.isHeader) {
        const QFont& font = transferPaint::fontOf(QVTypography::labelMedium());
        const QString title = sectionTitle(entry.section, l10n).toUpper();
        const int width = QFontMetrics(font).horizontalAdvance(title);
        // Headers sit at the bottom of their row, close to their tiles: in a 44 pixel row the
        // title covers pixels 15 to 38 and leaves 5 below it.
        const QRect text(content.left() + 4, content.bottom() - 28, width, 24);
        p.setFont(font);
        p.setPen(colors.textSecondaryColor());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, title);
        p.setFont(transferPaint::fontOf(QVTypography::labelSmall()));
        transferPaint::pill(p, text.right() + 9, text.center().y(), QString::number(entry.count),
                            colors.surfaceOverlayColor(), colors.textSecondaryColor());
        // The early return needs its own restore to balance the save above; otherwise the header's
        // font and pen would leak into what the painter draws next.
        p.restore();
        return;
    }

    const TransferModel& t = entry.transfer;
    const QColor statusColour = statusColor(t.status, colors);
    const QRect card = content.adjusted(0, kTileGapY, 0, -kTileGapY);
    transferPaint::card(p, card, colors);

    const QRect badge(card.left() + kPad, card.top() + kPad, kBadge, kBadge);
    p.setPen(Qt::NoPen);
    p.setBrush(QVColors::withOpacity(statusColour, 0.15));
    p.drawEllipse(badge);
    p.setBrush(Qt::NoBrush);
    QVIcons::paint(p, badge, t.direction == TransferDirection::upload ? QVIconId::upload : QVIconId::download,
                   18, statusColour);

    const QList<TransferRowButton> buttons = buttonsOf(index);
    const int hovered = m_view->hoveredButton(index);
    for (int i = 0; i < buttons.size(); ++i)
        transferPaint::iconButton(p, buttonRect(option.rect, index, i), buttons[i], hovered == i, colors);
    // The left edge of the first button limits the text. Without buttons the text may run up to
    // the card's padding.
    int right = buttons.isEmpty() ? card.right() + 1 - kPad : buttonRect(option.rect, index, 0).left() - 2;
    if (t.status == TransferStatus::completed) {
        const QRect check(right - 28, card.center().y() - 14, 28, 28);
        QVIcons::paint(p, check, QVIconId::checkCircleOutline, 18, colors.successColor());
        right = check.left() - 2;
    }
    right -= 8;

    const int left = badge.right() + 1 + 12;
    const int width = right - left;
    int y = card.top() + kPad;
    const QFont& nameFont = transferPaint::fontOf(nameStyle());
    p.setFont(nameFont);
    p.setPen(colors.textPrimaryColor());
    // In a very narrow window the remaining width can fall below zero, so it is raised to 0 before
    // the text is shortened.
    p.drawText(QRect(left, y, width, nameStyle().lineHeight()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(nameFont).elidedText(t.fileName, Qt::ElideRight, qMax(0, width)));
    y += nameStyle().lineHeight() + 2;

    const QString status = statusLabel(t, m_context->maxRetryAttempts, m_view);
    // A server that has no name in the context is left out together with its separator, and the
    // status stands alone.
    const QString server = m_context->serverNames.value(t.serverId);
    const QString subtitle = server.isEmpty() ? status : server + QStringLiteral(" · ") + status;
    const QFont& smallFont = transferPaint::fontOf(smallStyle());
    p.setFont(smallFont);
    p.setPen(colors.textSecondaryColor());
    p.drawText(QRect(left, y, width, smallStyle().lineHeight()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(smallFont).elidedText(subtitle, Qt::ElideRight, qMax(0, width)));
    y += smallStyle().lineHeight();

    if (showsProgress(t)) {
        y += 6;
        const int percentWidth = 44;
        // The bar is 4 pixels high and centred in its 16 pixel line: it starts at 8 - 2 = 6. The
        // 44 pixels kept at the right hold the percentage, so the bar's length does not jump as
        // digits are added.
        const QRectF bar(left, y + kProgressLine / 2 - 2, width - percentWidth - 8, 4);
        transferPaint::progressBar(p, bar, fractionOf(t), variantOf(t.status), colors);
        p.setFont(transferPaint::fontOf(QVTypography::labelSmall()));
        p.setPen(colors.textSecondaryColor());
        p.drawText(QRect(left + width - percentWidth, y, percentWidth, kProgressLine),
                   Qt::AlignVCenter | Qt::AlignRight,
                   QString::number(t.progressPercent()) + QLatin1Char('%'));
        y += kProgressLine;
    }

    if (const auto detail = detailOf(t, now())) {
        y += 4;
        const bool failed = t.status == TransferStatus::failed;
        p.setFont(smallFont);
        p.setPen(failed ? colors.errorColor() : colors.textSecondaryColor());
        wrappedLines(&p, QPoint(left, y), *detail, smallStyle(), width,
                     failed ? kFailedDetailLines : kOtherDetailLines);
    }
    p.restore();
}

// Binds the screen's callbacks to a queue without keeping it alive. Each call locks the weak
// pointer for its own duration; once the queue is gone, the lists read as empty and the actions do
// nothing.
TransfersScreen::Source TransfersScreen::sourceOf(const std::shared_ptr<TransferQueueService>& queue)
{
    std::weak_ptr<TransferQueueService> weak = queue;
    // Takes a member function of the queue and returns a callback that runs it. The callback
    // copies the weak pointer and the member pointer, so it may outlive this function.
    auto list = [weak](QList<TransferModel> (TransferQueueService::*read)() const) {
        return [weak, read] {
            const auto q = weak.lock();
            return q ? ((*q).*read)() : QList<TransferModel>{};
        };
    };
    auto byId = [weak](void (TransferQueueService::*run)(const QString&)) {
        return [weak, run](const QString& id) {
            if (const auto q = weak.lock())
                ((*q).*run)(id);
        };
    };
    Source s;
    s.active = list(&TransferQueueService::activeTransfers);
    s.queued = list(&TransferQueueService::queuedTransfers);
    s.paused = list(&TransferQueueService::pausedTransfers);
    s.history = list(&TransferQueueService::historyTransfers);
    s.maxRetryAttempts = [weak] {
        const auto q = weak.lock();
        return q ? q->maxRetryAttempts() : 0;
    };
    s.pause = byId(&TransferQueueService::pause);
    s.resume = byId(&TransferQueueService::resume);
    s.cancel = byId(&TransferQueueService::cancel);
    s.retry = byId(&TransferQueueService::retry);
    s.removeFromHistory = byId(&TransferQueueService::removeFromHistory);
    s.cancelAll = [weak] {
        if (const auto q = weak.lock())
            q->cancelAll();
    };
    s.clearHistory = [weak] {
        if (const auto q = weak.lock())
            q->clearHistory(std::nullopt);
    };
    return s;
}

TransfersScreen::TransfersScreen(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)),
      m_frames(std::make_unique<FrameCoalescer>([this] { applyRefresh(); }, m_params.frames)),
      m_model(new TransfersScreenModel(this)), m_list(new TransferListView)
{
    // confirmCancelAll and confirmClearHistory call this without checking it, so a default has to
    // be in place before any button can be pressed.
    if (!m_params.confirm) {
        m_params.confirm = [](QWidget* context, QVIconId icon, QString message, QString title,
                              QString label) {
            return QVConfirmDialog::show(context, icon, std::move(message), std::move(title),
                                         std::move(label));
        };
    }
    setObjectName(QStringLiteral("transfersScreen"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* bar = new QWidget;
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 8, 12, 8);
    barRow->setSpacing(4);
    auto* back = new QVIconButton(
        QVIconId::arrowBack,
        [this] {
            if (m_params.onBack)
                m_params.onBack();
        },
        l10n.common_back());
    back->setObjectName(QStringLiteral("backButton"));
    followLanguageTip(back, &AppLocalizations::common_back);
    barRow->addWidget(back);
    barRow->addSpacing(4);
    barRow->addWidget(followLanguage(new QVText(l10n.transfers_title(), QVTypography::titleLarge(),
                                                colorRole(&QVColorsExtension::textPrimaryColor)),
                                     &QVText::setText, &AppLocalizations::transfers_title),
                      1);
    m_pauseAllButton = new QVIconButton(
        QVIconId::pause, [this] { pauseAll(); }, l10n.transfers_pauseAll());
    m_pauseAllButton->setObjectName(QStringLiteral("pauseAllButton"));
    m_resumeAllButton = new QVIconButton(
        QVIconId::play, [this] { resumeAll(); }, l10n.transfers_resumeAll());
    m_resumeAllButton->setObjectName(QStringLiteral("resumeAllButton"));
    // Starts without a handler, as does the cancel-all button below; applyBar installs one when
    // there is something to act on.
    m_clearHistoryButton = new QVIconButton(QVIconId::sweep, {}, l10n.transfers_clearHistory());
    m_clearHistoryButton->setObjectName(QStringLiteral("clearHistoryButton"));
    m_cancelAllButton = new QVIconButton(QVIconId::cancel, {}, l10n.transfers_cancelAll());
    m_cancelAllButton->setObjectName(QStringLiteral("cancelAllButton"));
    m_moreButton = new QVIconButton(
        QVIconId::moreVert,
        [this] {
            QMenu* menu = createMoreMenu();
            // popup returns at once, so the menu lives on after this handler and deletes itself
            // when closed.
            menu->popup(m_moreButton->mapToGlobal(QPoint(0, m_moreButton->height())));
        },
        l10n.transfers_moreActions());
    m_moreButton->setObjectName(QStringLiteral("moreActionsButton"));
    followLanguageTip(m_pauseAllButton, &AppLocalizations::transfers_pauseAll);
    followLanguageTip(m_resumeAllButton, &AppLocalizations::transfers_resumeAll);
    followLanguageTip(m_clearHistoryButton, &AppLocalizations::transfers_clearHistory);
    followLanguageTip(m_cancelAllButton, &AppLocalizations::transfers_cancelAll);
    followLanguageTip(m_moreButton, &AppLocalizations::transfers_moreActions);
    for (QVIconButton* button :
         {m_pauseAllButton, m_resumeAllButton, m_clearHistoryButton, m_cancelAllButton, m_moreButton})
        barRow->addWidget(button);
    // A compact window folds the two bulk buttons into one menu.
    auto* watcher = new SizeClassWatcher(this, m_compact);
    // The lists do not depend on the size class, so only the toolbar is updated here and nothing
    // is read from the queue.
    connect(watcher, &SizeClassWatcher::compactChanged, this, [this](bool compact) {
        m_compact = compact;
        applyBar();
    });
    root->addWidget(bar);

    auto* body = new QWidget;
    m_stack = new QStackedLayout(body);
    m_list->setObjectName(QStringLiteral("transfersList"));
    // Tile heights follow the width (wrapped error texts).
    m_list->setResizeMode(QListView::Adjust);
    m_list->setModel(m_model);
    // The tile keeps a pointer to the screen's context, so later changes to the names, the time or
    // the retry limit reach it without a new delegate; a repaint is enough to show them.
    m_tile = new TransferTile(m_list, &m_context);
    m_list->setRowDelegate(m_tile);
    connect(m_list, &TransferListView::buttonClicked, this,
            [this](const QModelIndex& index, int action) { onRowButton(index, action); });
    m_stack->addWidget(m_list);
    auto* empty =
        new QVEmptyState(QVIconId::swapVert, l10n.transfers_empty_title(), l10n.transfers_empty_message());
    empty->setObjectName(QStringLiteral("transfersEmpty"));
    followLanguage(empty, &QVEmptyState::setTitle, &AppLocalizations::transfers_empty_title);
    followLanguage(empty, &QVEmptyState::setMessage, &AppLocalizations::transfers_empty_message);
    m_empty = empty;
    // The tiles read their texts as they paint; their heights follow the new
    // wording.
    new LanguageFollower(m_list, [list = m_list] {
        list->doItemsLayout();
        list->viewport()->update();
    });
    m_stack->addWidget(m_empty);
    root->addWidget(body, 1);

    if (m_params.now)
        m_context.now = m_params.now();
    // The first read is immediate: the screen opens on the queue's state.
    applyRefresh();
}

TransfersScreen::~TransfersScreen() = default;

// Snapshots are kept by id until the next read, the newest one replacing an earlier one. A burst
// of progress for one transfer therefore costs one entry and one pending refresh request.
void TransfersScreen::onTransferUpdates(const QList<TransferModel>& snapshots)
{
    for (const TransferModel& t : snapshots)
        m_heard.insert(t.id, t);
    refresh();
}

// Names appear only in the subtitle, which is always a single shortened line. Row heights cannot
// change, so a repaint does without a new layout, and equal names cost nothing.
void TransfersScreen::setServerNames(QHash<QString, QString> names)
{
    if (names == m_context.serverNames)
        return;
    m_context.serverNames = std::move(names);
    m_list->viewport()->update();
}

void TransfersScreen::refresh()
{
    m_frames->request();
}

void TransfersScreen::flush()
{
    m_frames->flush();
}

namespace {

// A Source callback that was not set reads as an empty list, so a screen can be built with only
// some of them.
QList<TransferModel> read(const std::function<QList<TransferModel>()>& list)
{
    return list ? list() : QList<TransferModel>{};
}

// Completed, failed and cancelled transfers all fall under history.
TransferSection sectionOf(TransferStatus status)
{
    switch (status) {
    case TransferStatus::connecting:
    case TransferStatus::transferring:
        return TransferSection::active;
    case TransferStatus::paused:
        return TransferSection::paused;
    case TransferStatus::pending:
    case TransferStatus::queued:
        return TransferSection::queued;
    default:
        return TransferSection::history;
    }
}

} // namespace

// Reads the queue and brings rows, empty state and toolbar in line with it. The lists stored here
// are also what the bulk actions and the menu work on until the next read.
void TransfersScreen::applyRefresh()
{
    const Source& s = m_params.source;
    // The order must match the numeric values of TransferSection, because the result of sectionOf
    // is used as an index into this array below.
    QList<TransferModel> lists[4] = {read(s.active), read(s.queued), read(s.paused), read(s.history)};
    // A snapshot heard since the last read replaces its transfer in the list
    // its status selects; a transfer not in that list is not added.
    if (!m_heard.isEmpty()) {
        for (QList<TransferModel>& list : lists) {
            for (TransferModel& t : list) {
                // A snapshot heard as transferring updates its row in lists[0]; if the read
                // already found that transfer in lists[3], the comparison fails and the history
                // version stays. An outdated snapshot thus cannot put a wrong status into a
                // section.
                const auto it = m_heard.constFind(t.id);
                if (it != m_heard.cend() && &list == &lists[int(sectionOf(it->status))])
                    t = *it;
            }
        }
        // Snapshots that matched no row are dropped too; kept, they could overwrite newer data at
        // a later read.
        m_heard.clear();
    }
    m_active = std::move(lists[0]);
    m_queued = std::move(lists[1]);
    m_paused = std::move(lists[2]);
    m_history = std::move(lists[3]);
    // The context is filled in before the rows are set, so that tiles measured or painted because
    // of the new rows already see the current limit and time.
    m_context.maxRetryAttempts = s.maxRetryAttempts ? s.maxRetryAttempts() : 0;
    if (m_params.now)
        m_context.now = m_params.now();

    QList<TransferEntry> entries;
    // Room for all transfers and at most one header per section.
    entries.reserve(m_active.size() + m_queued.size() + m_paused.size() + m_history.size() + 4);
    const std::pair<TransferSection, const QList<TransferModel>*> sections[] = {
        {TransferSection::active, &m_active},
        {TransferSection::queued, &m_queued},
        {TransferSection::paused, &m_paused},
        {TransferSection::history, &m_history},
    };
    for (const auto& [section, list] : sections) {
        // An empty section gets no header. Two active and three finished transfers make seven
        // rows: a header and two tiles, then a header and three tiles.
        if (list->isEmpty())
            continue;
        entries.append(TransferEntry{section, true, int(list->size()), {}});
        for (const TransferModel& t : *list)
            entries.append(TransferEntry{section, false, 0, t});
    }
    m_model->setRows(std::move(entries));
    // Every section with transfers adds a header, so zero rows means that all four lists are
    // empty.
    m_stack->setCurrentWidget(m_model->rowCount() == 0 ? m_empty : static_cast<QWidget*>(m_list));
    // Comes after the lists have been stored, since the toolbar's state is derived from them.
    applyBar();
}

// Built anew each time it opens, so its entries match the lists of that moment. The actions are
// bound to the screen and not to the menu, so a confirmation goes on after the menu has deleted
// itself.
QMenu* TransfersScreen::createMoreMenu()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QColor color = QVColorsExtension::of(this).textSecondaryColor();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("transfersMoreMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!m_history.isEmpty())
        menu->addAction(QVIcons::icon(QVIconId::sweep, 18, color), l10n.transfers_clearHistory(), this,
                        [this] { confirmClearHistory(); });
    if (hasPending())
        menu->addAction(QVIcons::icon(QVIconId::cancel, 18, color), l10n.transfers_cancelAll(), this,
                        [this] { confirmCancelAll(); });
    return menu;
}

// Pause and resume are hidden when they have nothing to act on. The other two stay visible but
// disabled in a wide window; in a compact one they move into the menu, whose button appears only
// if the menu would have an entry. These conditions must match those in createMoreMenu.
void TransfersScreen::applyBar()
{
    m_pauseAllButton->setVisible(!m_active.isEmpty());
    m_resumeAllButton->setVisible(!m_paused.isEmpty());
    m_clearHistoryButton->setVisible(!m_compact);
    m_cancelAllButton->setVisible(!m_compact);
    m_moreButton->setVisible(m_compact && (!m_history.isEmpty() || hasPending()));
    // Only on a change: most refreshes are progress.
    if (m_clearHistoryButton->isEnabled() != !m_history.isEmpty()) {
        m_clearHistoryButton->setOnPressed(m_history.isEmpty()
                                               ? std::function<void()>{}
                                               : std::function<void()>([this] { confirmClearHistory(); }));
    }
    // Compares the button's enabled state with the wanted one, so the handler is replaced only
    // when cancelling becomes possible or stops being so.
    if (m_cancelAllButton->isEnabled() != hasPending()) {
        m_cancelAllButton->setOnPressed(hasPending() ? std::function<void()>([this] { confirmCancelAll(); })
                                                     : std::function<void()>{});
    }
}

bool TransfersScreen::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

void TransfersScreen::pauseAll()
{
    // The section as last drawn: a transfer that takes a freed slot during
    // the loop keeps running.
    const QList<TransferModel> shown = m_active;
    for (const TransferModel& t : shown) {
        if (m_params.source.pause)
            m_params.source.pause(t.id);
    }
}

void TransfersScreen::resumeAll()
{
    // Works on a copy: if a resume leads to a refresh, m_paused is replaced while the loop is
    // still running.
    const QList<TransferModel> shown = m_paused;
    for (const TransferModel& t : shown) {
        if (m_params.source.resume)
            m_params.source.resume(t.id);
    }
}

// Waits for the user's answer without blocking the UI, then cancels and refreshes. The transfers
// affected are those the queue holds when the answer arrives, not those shown when the dialog
// opened.
QCoro::Task<void> TransfersScreen::confirmCancelAll()
{
    // The screen may be destroyed while the dialog is open. The guarded pointer is then null, and
    // it must be tested after the wait before any member is touched.
    QPointer<TransfersScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool confirmed =
        co_await m_params.confirm(this, QVIconId::cancel, l10n.transfers_cancelAll_confirmMessage(),
                                  l10n.transfers_cancelAll_confirmTitle(), l10n.transfers_cancelAll());
    if (!self || !confirmed)
        co_return;
    if (m_params.source.cancelAll)
        m_params.source.cancelAll();
    refresh();
}

QCoro::Task<void> TransfersScreen::confirmClearHistory()
{
    // Guards against the screen going away during the wait, as in confirmCancelAll; the local
    // pointer survives in the coroutine even when the screen does not.
    QPointer<TransfersScreen> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool confirmed =
        co_await m_params.confirm(this, QVIconId::sweep, l10n.transfers_clearHistory_confirmMessage(),
                                  l10n.transfers_clearHistory_confirmTitle(), l10n.transfers_clearHistory());
    if (!self || !confirmed)
        co_return;
    if (m_params.source.clearHistory)
        m_params.source.clearHistory();
    refresh();
}

// Maps a button's action number to its Source callback. A callback that was not set is skipped,
// and an unknown number does nothing.
void TransfersScreen::runRowAction(const TransferModel& transfer, int action)
{
    const Source& s = m_params.source;
    auto run = [&transfer](const std::function<void(const QString&)>& f) {
        if (f)
            f(transfer.id);
    };
    switch (action) {
    case TransferTile::pause:
        run(s.pause);
        break;
    case TransferTile::resume:
        run(s.resume);
        break;
    case TransferTile::cancel:
        run(s.cancel);
        break;
    case TransferTile::retry:
        // Enqueued afresh under the same id, from byte 0; the queue
        // publishes it, so the screen follows.
        run(s.retry);
        break;
    case TransferTile::remove:
        run(s.removeFromHistory);
        // Removing publishes nothing: read the lists again.
        refresh();
        break;
    }
}

void TransfersScreen::onRowButton(const QModelIndex& index, int action)
{
    // Copied rather than referenced: the action may lead to new rows, and the transfer and its id
    // have to stay valid until the callback returns.
    const TransferEntry entry = m_model->rowAt(index.row());
    if (!entry.isHeader)
        runRowAction(entry.transfer, action);
}

} // namespace quorvanth
