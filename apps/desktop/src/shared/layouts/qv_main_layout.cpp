/*
 * Arranges the window as a row of sidebar, hinge strip and a column holding toolbar, content and
 * transfers panel. Each of the four widgets passed in may be null, and its place then stays empty;
 * the content and panel boxes are made regardless. Every resize runs applyHinge, which lines the
 * sidebar and the strip up with the fold of a foldable display.
 */
#include "shared/layouts/qv_main_layout.h"

#include "core/layout/adaptive_context.h"
#include "core/theme/qv_colors_extension.h"
#include "shared/layouts/qv_sidebar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvanth {

namespace {

// A box filled with a palette role, with an optional 1-pixel line on top.
class Fill : public QWidget
{
public:
    Fill(QVColorPair role, bool topLine, QWidget* parent) : QWidget(parent), m_role(role), m_topLine(topLine)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The colours are read at each paint, so a repaint is enough to follow a change of
        // palette.
        const QVColorsExtension colors = QVColorsExtension::of(this);
        QPainter p(this);
        p.fillRect(rect(), colors.pick(m_role));
        if (m_topLine)
            p.fillRect(QRect(0, 0, width(), 1), colors.borderColor());
    }

private:
    QVColorPair m_role;
    bool m_topLine;
};

} // namespace

QVMainLayout::QVMainLayout(QVSidebar* sidebar, QWidget* toolbar, QWidget* child, QWidget* transfersPanel,
                           bool showTransfers, int transfersPanelHeight, QWidget* parent)
    : QWidget(parent), m_sidebar(sidebar), m_showTransfers(showTransfers)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    if (sidebar)
        row->addWidget(sidebar);
    // Stands for the fold itself, between the sidebar and the column. It is hidden until
    // applyHinge finds a hinge, and a hidden widget takes no room in the row.
    m_hingeStrip = new QWidget(this);
    m_hingeStrip->hide();
    row->addWidget(m_hingeStrip);

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    if (toolbar)
        column->addWidget(toolbar);
    m_content = new Fill(QVColors::background, false, this);
    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    if (child)
        contentLayout->addWidget(child);
    // The content alone stretches, so it gives up the panel's height when the panel shows and gets
    // it back when it hides.
    column->addWidget(m_content, 1);

    m_panel = new Fill(QVColors::surface, true, this);
    m_panel->setFixedHeight(transfersPanelHeight);
    auto* panelLayout = new QVBoxLayout(m_panel);
    // One pixel at the top stays free for the line Fill draws there, which the panel's child would
    // otherwise cover.
    panelLayout->setContentsMargins(0, 1, 0, 0);
    if (transfersPanel)
        panelLayout->addWidget(transfersPanel);
    m_panel->setVisible(showTransfers);
    column->addWidget(m_panel);
    row->addLayout(column, 1);
}

// The flag is kept apart from the panel's own visibility, since isVisible is false for as long as
// the window itself is not shown.
void QVMainLayout::setShowTransfers(bool show)
{
    // The panel is of fixed height: it comes and goes at once.
    m_showTransfers = show;
    m_panel->setVisible(show);
}

void QVMainLayout::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyHinge();
}

void QVMainLayout::applyHinge()
{
    // On a foldable display the sidebar fills the left half exactly and the
    // content starts beyond the fold; elsewhere the sidebar keeps its width.
    const std::optional<HingeInfo> hinge = AdaptiveContext::verticalHinge(*this);
    if (!hinge || !m_sidebar) {
        m_hingeStrip->hide();
        return;
    }
    // The hinge is measured from the window's left edge and the sidebar from this layout's, so the
    // offset between them is taken off. A hinge at 720, 24 wide, with the layout at 0 gives a
    // sidebar of 720, a strip of 24 and content from 744. The lower bound of 0 covers a layout
    // that starts beyond the fold.
    const QPoint origin = mapTo(window(), QPoint(0, 0));
    m_sidebar->setFixedWidth(std::max(0, int(hinge->bounds.left()) - origin.x()));
    m_hingeStrip->setFixedWidth(int(hinge->width()));
    m_hingeStrip->show();
}

} // namespace quorvanth
