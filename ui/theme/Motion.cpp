/*
 * Keeps one process-wide set of movement durations, a switch that zeroes them while keeping toast
 * life, and the pane easing curve.
 */
#include "ui/theme/Motion.h"

#include <QPointF>

namespace zel {

Motion& Motion::current() {
    static Motion motion;
    return motion;
}

void Motion::setInstant() {
    Motion& m = current();
    const int life = m.toastLife;
    // Positional order follows the field order, so life lands in toastLife.
    m = Motion{0, 0, 0, 0, 0, life, 0, 0};
}

QEasingCurve Motion::paneCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.33, 1.0), QPointF(0.68, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace zel
