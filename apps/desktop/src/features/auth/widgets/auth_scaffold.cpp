/*
 * Frames an account screen as a scroll area whose page holds one centred column of limited width.
 * Width flows from the viewport to the column in fitColumn(), and the column's height then follows
 * from that width in fitHeight(). Resizes of the view or viewport start the whole chain, while a
 * layout request from the column repeats just the height step.
 */
#include "features/auth/widgets/auth_scaffold.h"

#include "core/layout/adaptive_context.h"
#include "core/theme/qv_colors_extension.h"
#include "shared/widgets/qv_scroll_area.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quorvanth {

namespace {
int insetFor(const QWidget& view)
{
    return AdaptiveContext::isCompact(view) ? 24 : 32;
}
} // namespace

AuthScaffold::AuthScaffold(int maxWidth, QWidget* parent) : QWidget(parent), m_maxWidth(maxWidth)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new QWidget;
    auto* pageLayout = new QVBoxLayout(m_page);
    pageLayout->setContentsMargins(24, 24, 24, 24);
    pageLayout->setSpacing(0);
    // This stretch and the equal one below the column share the spare height, which centres the
    // column; they shrink to nothing when the content is taller than the viewport.
    pageLayout->addStretch(1);
    m_column = new QWidget(m_page);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(0);
    pageLayout->addWidget(m_column, 0, Qt::AlignHCenter);
    pageLayout->addStretch(1);
    m_scroll = qvScrollArea(m_page, this);
    outer->addWidget(m_scroll);
    // The column follows the viewport's width, which settles after this
    // view's own resize.
    m_scroll->viewport()->installEventFilter(this);
    m_column->installEventFilter(this);
    // Focus changes arrive for the whole application, so those outside this column are skipped.
    // The 24 pixels keep some space above or below the focused widget.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && m_column->isAncestorOf(now))
            m_scroll->ensureWidgetVisible(now, 0, 24);
    });
}

void AuthScaffold::fitColumn()
{
    const int inset = insetFor(*this);
    m_page->layout()->setContentsMargins(inset, inset, inset, inset);
    // With a viewport of 400, a compact inset of 24 and a maximum of 480, the column gets min(480,
    // 352) = 352. The outer max keeps a very narrow viewport from giving a negative width.
    m_column->setFixedWidth(std::max(0, std::min(m_maxWidth, m_scroll->viewport()->width() - 2 * inset)));
    fitHeight();
}

void AuthScaffold::fitHeight()
{
    // The fixed width, which the column's geometry only takes at the next layout.
    const int needed = m_columnLayout->totalHeightForWidth(m_column->minimumWidth());
    // The layout answers -1 when nothing in it depends on the width, and the minimum then stays as
    // it is. Skipping an unchanged height keeps a layout request from causing the next one.
    if (needed > 0 && needed != m_column->minimumHeight())
        m_column->setMinimumHeight(needed);
}

void AuthScaffold::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitColumn();
}

bool AuthScaffold::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fitColumn();
    else if (watched == m_column && event->type() == QEvent::LayoutRequest)
        fitHeight();
    return QWidget::eventFilter(watched, event);
}

void AuthScaffold::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QVColorsExtension::of(this).pick(QVColors::background));
}

} // namespace quorvanth
