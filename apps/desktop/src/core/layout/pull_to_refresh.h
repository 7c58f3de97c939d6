#pragma once

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;

namespace quorvanth {

// Pull-to-refresh on a scrolling list: at the top of the list, a finger
// dragged down past `kPullDistance` and let go, or the wheel turned further
// up by `kWheelPull`, asks for a refresh. Mouse drags are no pull (they
// select and press on a desktop); fingers arrive as mouse events made from
// touch.
class PullToRefresh : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPullDistance = 80;
    // Two notches of a wheel (or as far on a touchpad): one notch is the
    // momentum of a scroll that just reached the top.
    static constexpr int kWheelPull = 240;

    explicit PullToRefresh(QAbstractScrollArea* area);

    // How far the current pull has come, 0..1 (for an indicator).
    double progress() const;

Q_SIGNALS:
    void refreshRequested();
    void progressChanged(double progress);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool atTop() const;
    void setPull(int pull, int full);

    QPointer<QAbstractScrollArea> m_area;
    bool m_dragging = false;
    int m_startY = 0;
    int m_pull = 0;
    int m_full = kPullDistance;
};

} // namespace quorvanth
