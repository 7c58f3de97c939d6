/*
 * Builds the kit's easing curves from single Bezier segments and passes durations through one
 * process-wide switch, which starts out on.
 */
#include "core/theme/qv_motion.h"

#include <QPointF>

namespace quorvanth {

namespace {
bool g_enabled = true;

QEasingCurve cubic(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The curve starts at (0, 0) implicitly, so one segment ending at (1, 1) covers it.
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}
} // namespace

QEasingCurve QVMotion::easeInOut()
{
    return cubic({0.42, 0.0}, {0.58, 1.0});
}

QEasingCurve QVMotion::easeOut()
{
    return cubic({0.0, 0.0}, {0.58, 1.0});
}

int QVMotion::duration(int ms)
{
    return g_enabled ? ms : 0;
}

void QVMotion::setAnimationsEnabled(bool enabled)
{
    g_enabled = enabled;
}

bool QVMotion::animationsEnabled()
{
    return g_enabled;
}

} // namespace quorvanth
