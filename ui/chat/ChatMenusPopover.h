#pragma once

#include "app/core/EndpointCommon.h"

#include <QList>
#include <QWidget>
#include <functional>

namespace zel {

// The chat page's "+" popover: the registered chat menus (icon and title),
// read once when it is made. Choosing an entry closes the popover (through
// onClose) and then runs the entry.
class ChatMenusPopover : public QWidget {
    Q_OBJECT

public:
    static constexpr int kItemHeight = 40;
    static constexpr int kWidth = 168;
    static constexpr int kShadow = 10;

    ChatMenusPopover(QList<ChatMenus> menus, std::function<void()> onClose,
                     QWidget* parent = nullptr);

    const QList<ChatMenus>& menus() const { return m_menus; }
    QRect itemRect(int index) const;
    void trigger(int index);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int itemAt(const QPoint& pos) const;

    QList<ChatMenus> m_menus;
    std::function<void()> m_onClose;
    int m_hover = -1;
};

} // namespace zel
