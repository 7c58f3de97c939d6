#pragma once

#include <QWidget>

#include <functional>

namespace quorvanth {

class QVFocusRing;
class QVHoverAnimation;

// A control drawn by hand that reacts to the pointer: a hover flag faded
// over 150 ms, the click cursor, and a tap when the left button is let go
// inside. A control with an action is reached with Tab and Shift+Tab, shows
// the focus ring then, and Enter or Space taps it. The controls differ only
// in what they draw and in `OtherClicks`.
class QVTappable : public QWidget
{
    Q_OBJECT
public:
    // What becomes of the presses, and of the releases that make no tap.
    enum class OtherClicks
    {
        // Every press and release stops at the control: nothing behind it
        // (a menu, say) sees clicks meant for it.
        kept,
        // Only left presses are taken, and only while the control reacts;
        // other presses, and releases that make no tap, go on to the parent.
        passedOn,
    };

    bool isHovered() const;

protected:
    QVTappable(std::function<void()> onTap, OtherClicks otherClicks, QWidget* parent);

    void setOnTap(std::function<void()> onTap);
    bool hasOnTap() const { return bool(m_onTap); }
    // 0 at rest, 1 hovered, in between while it fades.
    qreal hoverValue() const;
    // Called whenever hoverValue() moves, after the repaint is requested.
    virtual void hoverChanged() {}
    // Whether the pointer gets the hover look, the click cursor and, with
    // `passedOn`, the left presses. Call refreshCursor() when it changes.
    virtual bool reactsToPointer() const { return true; }
    void refreshCursor();
    // The left button let go inside a control with an action.
    bool isTap(const QMouseEvent* event) const;
    // Subclasses draw their look inside focusRing()->contentBox() and the
    // ring over it.
    const QVFocusRing* focusRing() const { return m_focusRing; }

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refreshFocusPolicy();

    std::function<void()> m_onTap;
    OtherClicks m_otherClicks;
    QVHoverAnimation* m_hover;
    QVFocusRing* m_focusRing;
};

} // namespace quorvanth
