#pragma once

#include <QObject>
#include <QRectF>

class QPainter;
class QWidget;

namespace quorvanth {

// The keyboard-focus look of the kit's tappable controls: a 2-pixel ring in
// the accent colour along the control's edge, with a 2-pixel gap between it
// and the control's own fill, so it stands out on an accent fill too. Shown
// on the focused control while the user works with the keyboard: from a key
// press until the next pointer press anywhere in the application, so focus
// that moves by itself (a page shown, a window activated) after a click
// shows no ring.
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
};

} // namespace quorvanth
