/*
 * Stacks a title row, with an optional action button at its end, above a column of child widgets,
 * and shows or hides the whole group at once. The constructor builds the layout once and ends by
 * applying the collapsed state; later calls change only the title text or the visibility.
 */
#include "shared/layouts/qv_sidebar_section.h"

#include "core/theme/qv_typography.h"
#include "shared/widgets/qv_icon_button.h"
#include "shared/widgets/qv_text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quorvanth {

QVSidebarSection::QVSidebarSection(const QString& title, QVIconButton* action, QList<QWidget*> children,
                                   bool collapsed, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleRow = new QWidget(this);
    auto* row = new QHBoxLayout(titleRow);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(0);
    m_title = new QVText(
        title, QVTypography::labelSmall(), [](const QVColorsExtension& c) { return c.textTertiaryColor(); },
        titleRow);
    m_title->setUpperCase(true);
    m_title->setElide(true);
    row->addWidget(m_title, 1);
    // The title carries the stretch, so an action sits at the far end of the row; with a null
    // action the title has the full width.
    if (action)
        row->addWidget(action);
    column->addWidget(titleRow);
    for (QWidget* child : children)
        column->addWidget(child);
    setCollapsed(collapsed);
}

void QVSidebarSection::setCollapsed(bool collapsed)
{
    // Showing a widget without a parent would open it as a window.
    if (collapsed)
        hide();
    else if (parentWidget())
        show();
}

void QVSidebarSection::setTitle(const QString& title)
{
    m_title->setText(title);
}

} // namespace quorvanth
