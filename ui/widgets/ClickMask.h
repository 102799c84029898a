#pragma once

#include <QWidget>
#include <functional>

namespace zel {

// Covers the window while a popover or menu is open: a press on it (and,
// when asked, a wheel turn) runs onPress, which closes what is open.
class ClickMask : public QWidget {
public:
    ClickMask(QWidget* window, const QString& name, std::function<void()> onPress,
              bool wheelToo = false);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void run();

    std::function<void()> m_onPress;
    bool m_wheelToo;
};

} // namespace zel
