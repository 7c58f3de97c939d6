#pragma once

#include "features/transfers/models/transfer_item_data.h"
#include "features/transfers/widgets/keyed_list_model.h"
#include "features/transfers/widgets/transfer_list_view.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace quorvanth {

class FrameCoalescer;
class QVIconButton;
class QVText;
class TimerSource;

struct TransferItemKey
{
    QString operator()(const TransferItemData& row) const { return row.id; }
};

// The rows of the panel, in the order the browser gives them.
using TransfersPanelModel = KeyedListModel<TransferItemData, TransferItemKey>;

// One row of the panel (`TransferItem`): direction icon, name, speed while
// active, the actions of its status, a thin progress bar with the percentage,
// and the error of a failed row. Painted, so a panel of any length creates no
// widget per row.
class TransferItem : public TransferRowDelegate
{
    Q_OBJECT
public:
    enum Action
    {
        pause,
        resume,
        cancel,
        retry,
        dismiss
    };

    explicit TransferItem(TransferListView* view);

    // The fraction done: transferred ÷ total, 0 when the total is below 1.
    static double fractionOf(const TransferItemData& row);
    // The integer part of the fraction × 100 (2 of 3 bytes: 66).
    static int percentOf(const TransferItemData& row);
    static QVProgressBarVariant variantOf(TransferItemStatus status);
    static bool showsError(const TransferItemData& row);
    // The error line: the time the transfer ended (to the second, with the
    // date when not today) before its message.
    static QString errorTextOf(const TransferItemData& row, const QDateTime& now);
    // "Retrying (n/max)" for a row that waits for its automatic retry,
    // shown in place of the spinner; empty otherwise.
    static QString waitingTextOf(const TransferItemData& row, const QWidget* context);
    // The buttons of a status; pending and completed rows have none.
    static QList<TransferRowButton> buttonsFor(TransferItemStatus status, const QWidget* context);

    QList<TransferRowButton> buttonsOf(const QModelIndex& index) const override;
    QRect buttonRect(const QRect& rowRect, const QModelIndex& index, int i) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const TransferItemData& rowOf(const QModelIndex& index) const;

    TransferListView* m_view;
};

// The collapsible panel at the bottom of the browser: a header with the
// number of running and waiting transfers, pause-all, clear-completed and the
// expand toggle, and below it (when expanded) the rows or an empty state.
// It keeps no queue state; the browser feeds it rows and routes its actions.
//
// setTransfers() may be called for every queue update: the rows are matched
// by id and applied at most once per frame.
class TransfersPanel : public QWidget
{
    Q_OBJECT
public:
    struct Callbacks
    {
        std::function<void()> onToggleExpand;
        // None: no clear button, whatever the rows.
        std::function<void()> onClearCompleted;
        std::function<void(const QString& id)> onTransferPause;
        std::function<void(const QString& id)> onTransferResume;
        std::function<void(const QString& id)> onTransferCancel;
        // A failed or cancelled row: enqueue it again, or take it out of
        // the history.
        std::function<void(const QString& id)> onTransferRetry;
        std::function<void(const QString& id)> onTransferDismiss;
    };

    // `frames` paces the updates; none uses Qt timers.
    explicit TransfersPanel(Callbacks callbacks, QWidget* parent = nullptr,
                            std::shared_ptr<TimerSource> frames = nullptr);
    ~TransfersPanel() override;

    void setCallbacks(Callbacks callbacks);
    void setTransfers(QList<TransferItemData> transfers);
    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    // Applies rows given since the last frame now.
    void flush();

    // Rows whose status is active or pending.
    static int activeCountOf(const QList<TransferItemData>& rows);
    static int completedCountOf(const QList<TransferItemData>& rows);

    // As shown (after the last frame).
    int activeCount() const;
    bool showsCountPill() const;
    bool showsPauseAll() const;
    bool offersClearCompleted() const;
    bool showsEmptyState() const;
    bool showsRows() const;
    QVIconButton* pauseAllButton() const { return m_pauseAll; }
    QVIconButton* clearButton() const { return m_clear; }
    QVIconButton* toggleButton() const { return m_toggle; }
    TransfersPanelModel* model() const { return m_model; }
    TransferListView* listView() const { return m_list; }

private:
    void applyPending();
    void applyHeader();
    void onRowButton(const QModelIndex& index, int action);

    Callbacks m_callbacks;
    bool m_expanded = true;
    std::optional<QList<TransferItemData>> m_pending;
    std::unique_ptr<FrameCoalescer> m_frames;
    TransfersPanelModel* m_model;
    TransferListView* m_list;
    QWidget* m_pill;
    QVIconButton* m_pauseAll;
    QVIconButton* m_clear;
    QVIconButton* m_toggle;
    QWidget* m_body;
    QStackedLayout* m_stack;
    QWidget* m_empty;
};

} // namespace quorvanth
