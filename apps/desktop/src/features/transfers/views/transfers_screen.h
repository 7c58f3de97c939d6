#pragma once

#include "core/theme/qv_icons.h"
#include "features/transfers/models/transfer_model.h"
#include "features/transfers/widgets/keyed_list_model.h"
#include "features/transfers/widgets/transfer_list_view.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

class QMenu;

namespace quorvanth {

class FrameCoalescer;
class QVIconButton;
class TimerSource;
class TransferQueueService;

enum class TransferSection
{
    active,
    queued,
    paused,
    history
};

// One line of the transfers list: a section header with its count, or a
// transfer.
struct TransferEntry
{
    TransferSection section = TransferSection::active;
    bool isHeader = false;
    int count = 0;
    TransferModel transfer;
    bool operator==(const TransferEntry&) const = default;
};

struct TransferEntryKey
{
    // The section and the id: a transfer that changes section leaves one and
    // enters the other. Headers have no id.
    std::pair<int, QString> operator()(const TransferEntry& entry) const
    {
        return {int(entry.section) * 2 + (entry.isHeader ? 0 : 1),
                entry.isHeader ? QString() : entry.transfer.id};
    }
};

using TransfersScreenModel = KeyedListModel<TransferEntry, TransferEntryKey>;

// Paints section headers and transfer tiles: direction badge, name, server
// and status, progress, detail text and the actions of the status.
class TransferTile : public TransferRowDelegate
{
    Q_OBJECT
public:
    enum Action
    {
        pause,
        resume,
        cancel,
        retry,
        remove
    };

    struct Context
    {
        QHash<QString, QString> serverNames; // empty while unknown
        int maxRetryAttempts = 3;
        QDateTime now; // invalid: the current time
    };

    TransferTile(TransferListView* view, const Context* context);

    static QString statusLabel(const TransferModel& t, int maxRetryAttempts, const QWidget* l10nContext);
    static QColor statusColor(TransferStatus status, const QVColorsExtension& colors);
    static bool showsProgress(const TransferModel& t);
    // transferred ÷ total, 0 when the total is 0.
    static double fractionOf(const TransferModel& t);
    static std::optional<QString> detailOf(const TransferModel& t, const QDateTime& now);
    // The time of day when `when` falls on the day of `now`, otherwise the
    // short month and day, in the interface language.
    static QString formatWhen(const Timestamp& when, const QDateTime& now);
    static QList<TransferRowButton> buttonsFor(TransferStatus status, const QWidget* l10nContext);

    QList<TransferRowButton> buttonsOf(const QModelIndex& index) const override;
    QRect buttonRect(const QRect& rowRect, const QModelIndex& index, int i) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the content of a row sits: centred at most 880 wide in an
    // expanded window.
    QRect contentRect(const QRect& rowRect) const;

private:
    const TransferEntry& entryOf(const QModelIndex& index) const;
    int detailLines(const TransferModel& t, const QString& detail, int width) const;
    int tileHeight(const TransferEntry& entry) const;
    QDateTime now() const;

    TransferListView* m_view;
    const Context* m_context;
    mutable QHash<QString, int> m_lineCache;
};

// Every transfer of every server in four sections, Active, Queued, Paused and
// History, with per-row and bulk actions. Reads the queue once when built and
// again after each batch of queue updates, applying at most one refresh per
// frame; a refresh changes only the rows that changed.
class TransfersScreen : public QWidget
{
    Q_OBJECT
public:
    // What the screen needs of the queue.
    struct Source
    {
        std::function<QList<TransferModel>()> active;
        std::function<QList<TransferModel>()> queued; // the queue, then the retry waits
        std::function<QList<TransferModel>()> paused;
        std::function<QList<TransferModel>()> history;
        std::function<int()> maxRetryAttempts;
        std::function<void(const QString& id)> pause;
        std::function<void(const QString& id)> resume;
        std::function<void(const QString& id)> cancel;
        std::function<void(const QString& id)> retry;
        std::function<void(const QString& id)> removeFromHistory;
        std::function<void()> cancelAll;
        std::function<void()> clearHistory; // of every server
    };
    // The queue's own operations; holds it weakly.
    static Source sourceOf(const std::shared_ptr<TransferQueueService>& queue);

    using Confirm = std::function<QCoro::Task<bool>(QWidget* context, QVIconId icon, QString message,
                                                    QString title, QString confirmLabel)>;

    struct Params
    {
        Source source;
        std::function<void()> onBack;
        Confirm confirm;                     // none: the kit's confirmation dialog
        std::shared_ptr<TimerSource> frames; // none: Qt timers
        std::function<QDateTime()> now;      // none: the current time
    };

    explicit TransfersScreen(Params params, QWidget* parent = nullptr);
    ~TransfersScreen() override;

    // One delivery of the queue's update stream.
    void onTransferUpdates(const QList<TransferModel>& snapshots);
    // Server id to name; empty while the saved servers are loading or failed.
    void setServerNames(QHash<QString, QString> names);
    // Reads the queue again at the next frame.
    void refresh();
    // Applies a pending refresh now.
    void flush();

    // Bulk actions and the row actions, as the buttons run them.
    void pauseAll();
    void resumeAll();
    QCoro::Task<void> confirmCancelAll();
    QCoro::Task<void> confirmClearHistory();
    void runRowAction(const TransferModel& transfer, int action);

    const QList<TransferModel>& activeList() const { return m_active; }
    const QList<TransferModel>& queuedList() const { return m_queued; }
    const QList<TransferModel>& pausedList() const { return m_paused; }
    const QList<TransferModel>& historyList() const { return m_history; }
    bool showsEmptyState() const;
    const QHash<QString, QString>& serverNames() const { return m_context.serverNames; }
    bool hasPending() const { return !m_active.isEmpty() || !m_queued.isEmpty() || !m_paused.isEmpty(); }
    TransfersScreenModel* model() const { return m_model; }
    TransferListView* listView() const { return m_list; }
    TransferTile* tile() const { return m_tile; }
    QVIconButton* pauseAllButton() const { return m_pauseAllButton; }
    QVIconButton* resumeAllButton() const { return m_resumeAllButton; }
    QVIconButton* clearHistoryButton() const { return m_clearHistoryButton; }
    QVIconButton* cancelAllButton() const { return m_cancelAllButton; }
    // The compact window's "More actions" button and its menu (deleted once
    // closed): Clear history when there is history, Cancel all when
    // something is pending.
    QVIconButton* moreButton() const { return m_moreButton; }
    QMenu* createMoreMenu();
    bool isCompact() const { return m_compact; }

private:
    void applyRefresh();
    void applyBar();
    void onRowButton(const QModelIndex& index, int action);

    Params m_params;
    TransferTile::Context m_context;
    QList<TransferModel> m_active;
    QList<TransferModel> m_queued;
    QList<TransferModel> m_paused;
    QList<TransferModel> m_history;
    // The newest snapshot of each transfer heard since the last refresh.
    QHash<QString, TransferModel> m_heard;
    std::unique_ptr<FrameCoalescer> m_frames;
    TransfersScreenModel* m_model;
    TransferListView* m_list;
    TransferTile* m_tile;
    QStackedLayout* m_stack;
    QWidget* m_empty;
    QVIconButton* m_pauseAllButton;
    QVIconButton* m_resumeAllButton;
    QVIconButton* m_clearHistoryButton;
    QVIconButton* m_cancelAllButton;
    QVIconButton* m_moreButton;
    bool m_compact = false;
};

} // namespace quorvanth
