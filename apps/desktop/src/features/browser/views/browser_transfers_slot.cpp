#include "features/browser/views/browser_transfers_slot.h"

#include "shared/layouts/qv_main_layout.h"

#include <QLayout>
#include <QVBoxLayout>

namespace quorvanth {

BrowserTransfersSlot::BrowserTransfersSlot() : m_slot(new QWidget)
{
    m_slot->setObjectName(QStringLiteral("browserTransfersSlot"));
    auto* layout = new QVBoxLayout(m_slot);
    layout->setContentsMargins(0, 0, 0, 0);
}

void BrowserTransfersSlot::mount(QWidget* panel, Update update)
{
    if (m_panel && m_panel != panel)
        m_panel->deleteLater();
    m_panel = panel;
    m_update = std::move(update);
    if (panel)
        m_slot->layout()->addWidget(panel);
}

void BrowserTransfersSlot::apply(const QList<TransferItemData>& transfers)
{
    // Until a panel is mounted there is nothing to show in the slot.
    m_layout->setShowTransfers(m_panel && !transfers.isEmpty());
    if (m_panel && m_update)
        m_update(m_panel, transfers, m_expanded);
    // Collapsed, the panel is its header alone and the listing takes the
    // rest (the slot's one-pixel top line included).
    if (m_panel && m_panel->layout())
        m_panel->layout()->invalidate();
    const int height = m_panel && !m_expanded ? 1 + m_panel->sizeHint().height() : kExpandedHeight;
    m_layout->transfersPanelSlot()->setFixedHeight(height);
}

} // namespace quorvanth
