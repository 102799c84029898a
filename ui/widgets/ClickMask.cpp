/*
 * Overlay child of a window that takes its size once, swallows presses, and wheel turns too if
 * asked, and runs a given action.
 */
#include "ui/widgets/ClickMask.h"

#include <QMouseEvent>
#include <QWheelEvent>

namespace zel {

ClickMask::ClickMask(QWidget* window, const QString& name, std::function<void()> onPress,
                     bool wheelToo)
    : QWidget(window)
    , m_onPress(std::move(onPress))
    , m_wheelToo(wheelToo) {
    setObjectName(name);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(window->rect());
}

void ClickMask::mousePressEvent(QMouseEvent* event) {
    event->accept();
    run();
}

void ClickMask::wheelEvent(QWheelEvent* event) {
    // Without wheelToo the base handler ignores the event, so it goes on to the parent.
    if (!m_wheelToo) {
        QWidget::wheelEvent(event);
        return;
    }
    event->accept();
    run();
}

void ClickMask::run() {
    // A copy: the action may delete this mask.
    if (m_onPress) {
        const auto f = m_onPress;
        f();
    }
}

} // namespace zel
