#pragma once

// The longest single block of work on the UI thread while it runs: a 1 ms
// timer notes the thread's CPU time (and the wall time) at every turn of the
// event loop; the largest step between two turns is the longest stall. CPU
// time counts what the UI thread itself did, whatever else the machine runs.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace quorvanth::testing {

class UiStallMeter : public QObject
{
public:
    UiStallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_lastCpu = threadCpuNs();
        m_wall.start();
        m_timer.start();
    }
    // Notes a turn now (the last one, after the work of interest).
    void tick()
    {
        const qint64 cpu = threadCpuNs();
        const qint64 wall = m_wall.nsecsElapsed();
        longestCpuMs = std::max(longestCpuMs, (cpu - m_lastCpu) / 1e6);
        longestWallMs = std::max(longestWallMs, (wall - m_lastWall) / 1e6);
        m_lastCpu = cpu;
        m_lastWall = wall;
        ++ticks;
    }

    double longestCpuMs = 0;
    double longestWallMs = 0;
    int ticks = 0;

private:
    static qint64 threadCpuNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    }

    QTimer m_timer;
    QElapsedTimer m_wall;
    qint64 m_lastCpu = 0;
    qint64 m_lastWall = 0;
};

} // namespace quorvanth::testing
