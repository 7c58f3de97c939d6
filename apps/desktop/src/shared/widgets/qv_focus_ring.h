#pragma once

#include <QObject>
#include <QRectF>

class QPainter;
class QWidget;

namespace quorvanth {

// The keyboard-focus look of the kit's tappable controls: a 2-pixel ring in
// the accent colour along the control's edge, with a 2-pixel gap between it
// and the control's own fill, so it stands out on an accent fill too. Shown
// only while the focus came from the keyboard (Tab, Shift+Tab, a program),
// not after a click, and repaints its control when that changes.
class QVFocusRing : public QObject
{
    Q_OBJECT
public:
    static constexpr qreal kWidth = 2;
    static constexpr qreal kGap = 2;

    explicit QVFocusRing(QWidget* control);

    bool isShown() const;
    // Where the control draws its fill and border: `box` while the ring is
    // hidden, inset by the ring and its gap while shown.
    QRectF contentBox(const QRectF& box) const;
    qreal contentRadius(qreal radius) const;
    // Draws the ring along `box` with corner `radius` when it is shown.
    void paint(QPainter& painter, const QRectF& box, qreal radius) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_control;
    bool m_fromKeyboard = false;
};

} // namespace quorvanth
