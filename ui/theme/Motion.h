#pragma once

#include <QEasingCurve>

namespace zel {

// Durations (milliseconds) of the interface's movements. Widgets read them
// when a movement starts; tests set them to 0 (instant) or to short values.
struct Motion {
    int viewPush = 250;   // a view slides into a view queue
    int viewPop = 500;    // the top view slides out of a view queue
    int paneSlide = 300;  // the right pane of a small window
    int titleSlide = 200; // a route page's header title
    int scaleIn = 300;    // the QR code and popovers scaling in
    int toastLife = 3000; // a toast stays this long
    int toastFade = 160;  //
    int noticeFade = 200; //

    static Motion& current();
    // Everything instant (tests and screenshots).
    static void setInstant();

    // cubic-bezier(0.33, 1, 0.68, 1): eases out.
    static QEasingCurve paneCurve();
};

} // namespace zel
