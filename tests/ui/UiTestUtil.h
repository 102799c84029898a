#pragma once

// Helpers shared by the interface tests.

#include "ui/theme/Motion.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <functional>

namespace zel::test {

// Waits on the event loop until pred holds (true) or timeoutMs passes.
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
    return QTest::qWaitFor(pred, timeoutMs);
}

// Runs the event loop's pending work (deferred deletes included).
inline void drainEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Every movement instant for the life of the scope, restored afterwards.
class InstantMotion {
public:
    InstantMotion()
        : m_saved(Motion::current()) {
        Motion::setInstant();
    }
    ~InstantMotion() { Motion::current() = m_saved; }

private:
    Motion m_saved;
};

inline void click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

} // namespace zel::test
