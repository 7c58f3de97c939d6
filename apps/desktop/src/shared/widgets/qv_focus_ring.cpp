/*
 * Decides when a control shows its focus ring and how much room the ring takes. One event filter
 * on the application remembers whether a key or a press came last, and every ring reads that flag.
 * contentBox(), contentRadius() and paint() all ask isShown(), so a control that uses them shrinks
 * its fill exactly when the ring is drawn.
 */
#include "shared/widgets/qv_focus_ring.h"

#include "core/theme/qv_colors_extension.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace quorvanth {

namespace {

// Whether the user's last input was a key rather than a pointer press; it
// decides for every ring in the application. Read and written on the UI
// thread only.
class InputModality : public QObject
{
public:
    static bool keyboard()
    {
        // Runs once, on the first call, and needs qApp to exist by then; qApp owns the tracker.
        static InputModality* tracker = [] {
            auto* t = new InputModality;
            qApp->installEventFilter(t);
            return t;
        }();
        return tracker->m_keyboard;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            set(true);
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            set(false);
            break;
        default:
            break;
        }
        // The tracker only watches: returning true would keep the input from its receiver.
        return false;
    }

private:
    explicit InputModality() : QObject(qApp) {}

    void set(bool keyboard)
    {
        if (keyboard == m_keyboard)
            return;
        m_keyboard = keyboard;
        // Only the focused control can show a ring, so it alone needs a repaint.
        if (QWidget* focused = QApplication::focusWidget())
            focused->update();
    }

    bool m_keyboard = false;
};

} // namespace

QVFocusRing::QVFocusRing(QWidget* control) : QObject(control), m_control(control)
{
    // Called only to install the tracker now, so that keys pressed before the first paint count.
    InputModality::keyboard();
    control->installEventFilter(this);
}

bool QVFocusRing::isShown() const
{
    return m_control->hasFocus() && m_control->isEnabled() && InputModality::keyboard();
}

QRectF QVFocusRing::contentBox(const QRectF& box) const
{
    if (!isShown())
        return box;
    // 2 + 2 = 4 pixels on each side: a 100 × 40 box becomes 92 × 32.
    const qreal inset = kWidth + kGap;
    return box.adjusted(inset, inset, -inset, -inset);
}

qreal QVFocusRing::contentRadius(qreal radius) const
{
    return isShown() ? std::max<qreal>(0, radius - kWidth - kGap) : radius;
}

void QVFocusRing::paint(QPainter& painter, const QRectF& box, qreal radius) const
{
    if (!isShown())
        return;
    // The pen straddles its path, so a path 1 pixel inside keeps the whole stroke within the box.
    const qreal half = kWidth / 2;
    QPainterPath ring;
    ring.addRoundedRect(box.adjusted(half, half, -half, -half), radius - half, radius - half);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QVColorsExtension::of(m_control).accentColor(), kWidth));
    painter.drawPath(ring);
    painter.restore();
}

bool QVFocusRing::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_control && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        m_control->update();
    return QObject::eventFilter(watched, event);
}

} // namespace quorvanth
