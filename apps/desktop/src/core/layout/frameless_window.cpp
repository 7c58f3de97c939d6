/*
 * Builds a window without a system frame and gives it its own resize borders. Eight grip widgets
 * lie over the edges and corners, and a press on one asks the window system to take over the
 * resize. placeGrips must run after a change of size, window state or central widget, since the
 * grips are in no layout.
 */
#include "core/layout/frameless_window.h"

#include <QEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace quorvanth {

namespace {

// A strip with no background of its own, which knows the edges it drags and shows the matching
// cursor.
class ResizeGrip : public QWidget
{
public:
    ResizeGrip(Qt::Edges edges, QWidget* parent) : QWidget(parent), m_edges(edges)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(cursorFor(edges));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The native window exists only once the top-level widget has been created on the
        // platform, so the handle may still be null.
        if (event->button() == Qt::LeftButton && window()->windowHandle()) {
            window()->windowHandle()->startSystemResize(m_edges);
            event->accept();
        }
    }

private:
    static Qt::CursorShape cursorFor(Qt::Edges e)
    {
        if (e == (Qt::TopEdge | Qt::LeftEdge) || e == (Qt::BottomEdge | Qt::RightEdge))
            return Qt::SizeFDiagCursor;
        if (e == (Qt::TopEdge | Qt::RightEdge) || e == (Qt::BottomEdge | Qt::LeftEdge))
            return Qt::SizeBDiagCursor;
        if (e == Qt::LeftEdge || e == Qt::RightEdge)
            return Qt::SizeHorCursor;
        return Qt::SizeVerCursor;
    }
    Qt::Edges m_edges;
};

} // namespace

FramelessWindow::FramelessWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("MainWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The order must match the rectangles in placeGrips, as both are indexed like m_grips.
    const Qt::Edges edges[] = {Qt::TopEdge,
                               Qt::BottomEdge,
                               Qt::LeftEdge,
                               Qt::RightEdge,
                               Qt::TopEdge | Qt::LeftEdge,
                               Qt::TopEdge | Qt::RightEdge,
                               Qt::BottomEdge | Qt::LeftEdge,
                               Qt::BottomEdge | Qt::RightEdge};
    for (size_t i = 0; i < m_grips.size(); ++i)
        m_grips[i] = new ResizeGrip(edges[i], this);
}

void FramelessWindow::setCentralWidget(QWidget* widget)
{
    if (m_central)
        m_central->deleteLater();
    m_central = widget;
    layout()->addWidget(widget);
    // The added widget is stacked above its siblings, so the grips have to be raised over it
    // again.
    placeGrips();
}

void FramelessWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeGrips();
}

void FramelessWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        placeGrips();
}

void FramelessWindow::placeGrips()
{
    const int w = width();
    const int h = height();
    const int g = kGrip;
    // For a window of 800 by 600 and a grip of 5, the top strip is 790 by 5 at (5, 0), the right
    // strip 5 by 590 at (795, 5), and the bottom right corner 5 by 5 at (795, 595). Strips and
    // corners do not overlap.
    const QRect rects[] = {
        {g, 0, w - 2 * g, g}, {g, h - g, w - 2 * g, g}, {0, g, g, h - 2 * g}, {w - g, g, g, h - 2 * g},
        {0, 0, g, g},         {w - g, 0, g, g},         {0, h - g, g, g},     {w - g, h - g, g, g}};
    // A maximised or full-screen window has no edges to drag.
    const bool resizable = !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    for (size_t i = 0; i < m_grips.size(); ++i) {
        m_grips[i]->setGeometry(rects[i]);
        m_grips[i]->setVisible(resizable);
        m_grips[i]->raise();
    }
}

} // namespace quorvanth
