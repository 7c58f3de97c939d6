#pragma once

#include <QWidget>

namespace quorvanth {

class QVSidebar;

// The desktop frame: the sidebar on the left; to its right the toolbar, the
// content on the background colour and, when shown, the transfers panel
// along the bottom.
class QVMainLayout : public QWidget
{
    Q_OBJECT
public:
    QVMainLayout(QVSidebar* sidebar, QWidget* toolbar, QWidget* child, QWidget* transfersPanel,
                 bool showTransfers, int transfersPanelHeight = 200, QWidget* parent = nullptr);

    void setShowTransfers(bool show);
    bool showsTransfers() const { return m_showTransfers; }
    QWidget* transfersPanelSlot() const { return m_panel; }
    QWidget* contentSlot() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyHinge();

    QVSidebar* m_sidebar;
    QWidget* m_hingeStrip;
    QWidget* m_content;
    QWidget* m_panel;
    bool m_showTransfers;
};

} // namespace quorvanth
