#include "core/layout/sideways_strip.h"

#include "core/layout/touch_scroll.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace quorvanth {

namespace {

// A strip has no vertical bar to take the wheel's usual direction.
class SidewaysWheel : public QObject
{
public:
    explicit SidewaysWheel(QAbstractScrollArea* area) : QObject(area), m_area(area) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint pixels = wheel->pixelDelta();
        const QPoint angle = wheel->angleDelta();
        int delta = !pixels.isNull() ? (pixels.x() != 0 ? pixels.x() : pixels.y())
                                     : (angle.x() != 0 ? angle.x() : angle.y());
        // A notch (120) moves about two keys; pixel deltas move as they come.
        if (pixels.isNull())
            delta = delta * 96 / 120;
        QScrollBar* bar = m_area->horizontalScrollBar();
        bar->setValue(bar->value() - delta);
        event->accept();
        return true;
    }

private:
    QAbstractScrollArea* m_area;
};

} // namespace

void makeSidewaysStrip(QAbstractScrollArea* area)
{
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QScrollBar* bar = area->horizontalScrollBar();
    bar->setObjectName(QStringLiteral("sidewaysStripBar"));
    // A thin track: a cue of where the strip continues, not a control to
    // aim at (the finger and the wheel move the strip).
    bar->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal { height: 3px; background: transparent; border: none; margin: 0; }"
        "QScrollBar::handle:horizontal { background: rgba(148, 163, 184, 160); border-radius: 1px;"
        " min-width: 24px; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0; border: none; }"
        "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: none; }"));
    area->viewport()->installEventFilter(new SidewaysWheel(area));
    enableTouchScroll(area);
}

} // namespace quorvanth
