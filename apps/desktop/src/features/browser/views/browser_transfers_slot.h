#pragma once

#include "features/transfers/models/transfer_item_data.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace quorvanth {

class QVMainLayout;

// The transfers panel's place in the desktop browser: the slot under the
// listing, the panel someone else mounts there with the function that keeps it
// fed, and whether it is expanded. The slot's height follows the panel: its
// header alone when collapsed.
class BrowserTransfersSlot
{
public:
    using Update =
        std::function<void(QWidget* panel, const QList<TransferItemData>& transfers, bool expanded)>;

    static constexpr int kExpandedHeight = 200;

    BrowserTransfersSlot();

    // The widget the panel goes into; the main layout takes it.
    QWidget* widget() const { return m_slot; }
    void setLayout(QVMainLayout* layout) { m_layout = layout; }

    // A panel replaced by another is deleted.
    void mount(QWidget* panel, Update update);
    bool isExpanded() const { return m_expanded; }
    void toggle() { m_expanded = !m_expanded; }
    // Feeds the panel `transfers` and shows the slot when there are any.
    void apply(const QList<TransferItemData>& transfers);

private:
    QWidget* m_slot;
    QVMainLayout* m_layout = nullptr;
    QPointer<QWidget> m_panel;
    Update m_update;
    bool m_expanded = true;
};

} // namespace quorvanth
