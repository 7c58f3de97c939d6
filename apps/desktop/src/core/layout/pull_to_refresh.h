#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

class QAbstractScrollArea;

namespace quorvanth {

class Clock;

// Pull-to-refresh on a scrolling list: at the top of the list, a finger
// dragged down past `kPullDistance` and let go, or the wheel turned further
// up by `kWheelPull`, asks for a refresh. Mouse drags are no pull (they
// select and press on a desktop). A finger arrives as mouse events made from
// touch while the list has nothing to scroll; on a list that scrolls, the
// touch scroller takes the finger, and the pull is how far it drags the
// rows down past their top. The wheel's pull counts one continuous gesture only: a pause of
// `kWheelGap` between events starts it over.
class PullToRefresh : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPullDistance = 80;
    // Two notches of a wheel (or as far on a touchpad): one notch is the
    // momentum of a scroll that just reached the top.
    static constexpr int kWheelPull = 240;
    static constexpr qint64 kWheelGapMs = 300;

    // `clock` times the wheel's gesture (null: the system's).
    explicit PullToRefresh(QAbstractScrollArea* area, const Clock* clock = nullptr);
    void setClock(const Clock* clock);

    // How far the current pull has come, 0..1 (for an indicator).
    double progress() const;

Q_SIGNALS:
    void refreshRequested();
    void progressChanged(double progress);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool atTop() const;
    void scrollerChanged(int state);
    void setPull(int pull, int full);

    QPointer<QAbstractScrollArea> m_area;
    const Clock* m_clock;
    std::optional<qint64> m_lastWheelMicros;
    bool m_wheelFromBelow = false;
    bool m_dragging = false;
    bool m_touchPulling = false;
    int m_startY = 0;
    int m_pull = 0;
    int m_full = kPullDistance;
};

} // namespace quorvanth
